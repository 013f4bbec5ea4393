#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

using NameValues = std::vector<std::pair<std::string, std::string>>;

/// The value of the first pair with that name, nothing when there is none.
std::optional<std::string> find_value(const NameValues& pairs, std::string_view name);

struct UploadedFile {
    std::string field;
    std::string filename;
    std::string content_type;
    std::string content;
};

/// One HTTP request as routes see it: decoded, with its limits already enforced by the server core.
struct Request {
    std::string method;        // upper case; HEAD arrives here as GET
    std::string path;          // percent-decoded path
    std::string query_string;  // raw text after "?", empty when none
    NameValues query;          // decoded query parameters, in order
    NameValues headers;        // names in lower case, in order
    NameValues cookies;
    NameValues form;           // text fields of an urlencoded or multipart body, in order
    std::vector<UploadedFile> files;
    std::string body;          // the raw body (JSON endpoints read it)
    std::string peer_address;  // the direct peer's IP address, empty when unknown

    std::optional<std::string> header(std::string_view name) const;  // name compared case-insensitively
    std::optional<std::string> query_param(std::string_view name) const { return find_value(query, name); }
    std::optional<std::string> cookie(std::string_view name) const { return find_value(cookies, name); }
    std::optional<std::string> form_field(std::string_view name) const { return find_value(form, name); }
    /// The first file part of that field; nothing when there is none, or when it is the part without file name
    /// or content that a browser sends for a file input left empty.
    const UploadedFile* file(std::string_view field) const;
    bool is_api() const { return path.rfind("/api/", 0) == 0; }
};

struct Cookie {
    std::string name;
    std::string value;
    std::optional<long long> max_age;
    std::string path = "/";
    bool http_only = true;
    std::string same_site = "Lax";
    bool secure = false;
    bool expired = false;  // an already expired cookie, to delete it in the browser

    std::string header_value() const;
};

/// What a route answers. A body is either held in memory or read from a file by the server core.
struct Response {
    int status = 200;
    NameValues headers;
    std::string body;
    std::optional<std::filesystem::path> file;
    /// The file was written for this answer only: the server core removes it once it has opened it.
    bool temporary_file = false;

    Response& set_header(std::string name, std::string value);
    Response& set_cookie(const Cookie& cookie);
    /// Deletes the cookie in the browser: same name and path, empty value, already expired.
    Response& delete_cookie(std::string name, std::string path = "/");
    std::optional<std::string> header(std::string_view name) const;
};

Response html(std::string body, int status = 200);
/// A JSON text already serialised by the caller (the API layer owns nlohmann::json).
Response json_text(std::string body, int status = 200);
Response text(std::string body, std::string content_type, int status = 200);
Response see_other(std::string location);           // 303
Response temporary_redirect(std::string location);  // 307
/// A file answered from disk with the given media type (the server core streams it).
Response file(std::filesystem::path path, std::string content_type);
/// Bytes offered for download under a file name.
Response download(std::string bytes, std::string_view filename, std::string content_type);
/// Bytes the browser shows itself (a PDF in its viewer), under a file name for when the user saves them.
Response shown_inline(std::string bytes, std::string_view filename, std::string content_type);
/// A file from disk offered for download under a file name (the server core streams it).
Response download_file(std::filesystem::path path, std::string_view filename, std::string content_type);
/// The media type of a file name's extension ("application/octet-stream" when unknown).
std::string content_type_for(const std::filesystem::path& path);

/// An HTTP error raised by a guard or a route; the error policy turns it into the web or API answer.
class HttpError : public std::runtime_error {
public:
    HttpError(int status, std::string detail);
    int status() const { return m_status; }
    const std::string& detail() const { return m_detail; }

private:
    int m_status;
    std::string m_detail;
};

/// One problem of a request's declared input (a missing form field, a path id that is not an integer).
struct InputProblem {
    std::vector<std::string> location;  // for example {"path", "client_id"} or {"body", "username"}
    std::string message;
    std::string type;
};

/// Declared input that fails validation: answered 422 with the list of problems, before any work is done.
class ValidationError : public std::runtime_error {
public:
    explicit ValidationError(std::vector<InputProblem> problems);
    const std::vector<InputProblem>& problems() const { return m_problems; }

private:
    std::vector<InputProblem> m_problems;
};

/// Refuses one piece of declared input: throws the ValidationError (422) of that single problem.
[[noreturn]] void refuse_input(std::vector<std::string> location, std::string message, std::string type);

/// An integer as declared parameters accept it: an optional sign and decimal digits, white space around allowed.
std::optional<long long> parse_integer_input(std::string_view text);

/// Percent-encodes every byte but letters, digits, "_", ".", "-" and "~".
std::string percent_encode(std::string_view text);

} // namespace web
