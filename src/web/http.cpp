#include "web/http.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include "core/text.h"

namespace web {

namespace {

bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = (b[i] >= 'A' && b[i] <= 'Z') ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

std::optional<std::string> find_header(const NameValues& headers, std::string_view name)
{
    for (const auto& [key, value] : headers)
        if (same_name(key, name))
            return value;
    return std::nullopt;
}

// RFC 6265 cookie-octets: printable ASCII but white space, DQUOTE, comma, semicolon and backslash.
bool is_cookie_octet(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x21 && byte <= 0x7E && c != '"' && c != ',' && c != ';' && c != '\\';
}

// A value holding other bytes is sent quoted, each of those bytes written as a backslash and three octal digits,
// which the cookie parser of the server core reverses.
std::string cookie_value_text(std::string_view value)
{
    bool plain = true;
    for (char c : value)
        plain = plain && is_cookie_octet(c);
    if (plain)
        return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        if (is_cookie_octet(c)) {
            out += c;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        out += '\\';
        out += static_cast<char>('0' + (byte >> 6));
        out += static_cast<char>('0' + ((byte >> 3) & 7));
        out += static_cast<char>('0' + (byte & 7));
    }
    out += '"';
    return out;
}

bool is_plain_filename(std::string_view filename)
{
    for (char c : filename) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\')
            return false;
    }
    return true;
}

/// A Content-Disposition value; a name that cannot travel as a quoted string travels in its RFC 5987 form.
std::string disposition(std::string_view kind, std::string_view filename)
{
    if (is_plain_filename(filename))
        return std::string(kind) + "; filename=\"" + std::string(filename) + "\"";
    return std::string(kind) + "; filename*=utf-8''" + percent_encode(filename);
}

} // namespace

std::optional<std::string> find_value(const NameValues& pairs, std::string_view name)
{
    for (const auto& [key, value] : pairs)
        if (key == name)
            return value;
    return std::nullopt;
}

std::optional<std::string> Request::header(std::string_view name) const
{
    return find_header(headers, name);
}

const UploadedFile* Request::file(std::string_view field) const
{
    for (const UploadedFile& uploaded : files)
        if (uploaded.field == field)
            return uploaded.filename.empty() && uploaded.content.empty() ? nullptr : &uploaded;
    return nullptr;
}

std::string Cookie::header_value() const
{
    std::string out = name + "=" + (expired ? std::string() : cookie_value_text(value));
    if (expired)
        out += "; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT";
    else if (max_age)
        out += "; Max-Age=" + std::to_string(*max_age);
    if (!path.empty())
        out += "; Path=" + path;
    if (http_only)
        out += "; HttpOnly";
    if (!same_site.empty())
        out += "; SameSite=" + same_site;
    if (secure)
        out += "; Secure";
    return out;
}

Response& Response::set_header(std::string name, std::string value)
{
    for (auto& [key, existing] : headers) {
        if (same_name(key, name)) {
            existing = std::move(value);
            return *this;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

Response& Response::set_cookie(const Cookie& cookie)
{
    headers.emplace_back("Set-Cookie", cookie.header_value());
    return *this;
}

Response& Response::delete_cookie(std::string name, std::string path)
{
    Cookie cookie{.name = std::move(name), .path = std::move(path), .expired = true};
    return set_cookie(cookie);
}

std::optional<std::string> Response::header(std::string_view name) const
{
    return find_header(headers, name);
}

Response text(std::string body, std::string content_type, int status)
{
    Response response;
    response.status = status;
    response.body = std::move(body);
    response.headers.emplace_back("Content-Type", std::move(content_type));
    return response;
}

Response html(std::string body, int status)
{
    return text(std::move(body), "text/html; charset=utf-8", status);
}

Response json_text(std::string body, int status)
{
    return text(std::move(body), "application/json", status);
}

namespace {

Response redirect(std::string location, int status)
{
    Response response;
    response.status = status;
    response.headers.emplace_back("Location", std::move(location));
    return response;
}

} // namespace

Response see_other(std::string location)
{
    return redirect(std::move(location), 303);
}

Response temporary_redirect(std::string location)
{
    return redirect(std::move(location), 307);
}

Response file(std::filesystem::path path, std::string content_type)
{
    Response response;
    response.file = std::move(path);
    response.headers.emplace_back("Content-Type", std::move(content_type));
    return response;
}

Response download(std::string bytes, std::string_view filename, std::string content_type)
{
    Response response = text(std::move(bytes), std::move(content_type));
    response.headers.emplace_back("Content-Disposition", disposition("attachment", filename));
    return response;
}

Response shown_inline(std::string bytes, std::string_view filename, std::string content_type)
{
    Response response = text(std::move(bytes), std::move(content_type));
    response.headers.emplace_back("Content-Disposition", disposition("inline", filename));
    return response;
}

Response download_file(std::filesystem::path path, std::string_view filename, std::string content_type)
{
    Response response = file(std::move(path), std::move(content_type));
    response.headers.emplace_back("Content-Disposition", disposition("attachment", filename));
    return response;
}

std::string content_type_for(const std::filesystem::path& path)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> TYPES{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".txt", "text/plain; charset=utf-8"},
        {".csv", "text/csv; charset=utf-8"},
        {".xml", "application/xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".svg", "image/svg+xml"},
        {".ico", "image/vnd.microsoft.icon"},
        {".pdf", "application/pdf"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {".zip", "application/zip"},
    }};
    const std::string extension = core::to_lower_ascii(path.extension().string());
    for (const auto& [known, type] : TYPES)
        if (extension == known)
            return std::string(type);
    return "application/octet-stream";
}

HttpError::HttpError(int status, std::string detail)
    : std::runtime_error(detail), m_status(status), m_detail(std::move(detail))
{
}

ValidationError::ValidationError(std::vector<InputProblem> problems)
    : std::runtime_error("request validation failed"), m_problems(std::move(problems))
{
}

void refuse_input(std::vector<std::string> location, std::string message, std::string type)
{
    throw ValidationError({InputProblem{
        .location = std::move(location),
        .message = std::move(message),
        .type = std::move(type),
    }});
}

std::optional<long long> parse_integer_input(std::string_view text)
{
    return core::parse_int(core::trim(text));
}

std::string percent_encode(std::string_view text)
{
    return boost::urls::encode(text, boost::urls::unreserved_chars);
}

} // namespace web
