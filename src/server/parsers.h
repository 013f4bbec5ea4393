#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/outcome.h"
#include "web/http.h"

// Pure parsers of the HTTP core: text in, values out. They never throw for bad input; a refusal carries a French
// message. They include no networking code, so they are fuzzed alone.
namespace server {

/// Bounds on what one request may declare, whatever its byte size.
inline constexpr std::size_t MAX_FIELDS = 1000;                 // query parameters, form fields or parts
inline constexpr std::size_t MAX_NAME_BYTES = 1024;             // one parameter or field name
inline constexpr std::size_t MAX_TEXT_PART_BYTES = 1024 * 1024;  // one text field of a multipart body
inline constexpr std::size_t MAX_PART_HEADER_BYTES = 16 * 1024;  // the headers of one multipart part

struct Target {
    std::string path;          // percent-decoded, valid UTF-8, no NUL, no "." or ".." segment
    std::string query_string;  // raw, after "?"
};

/// Splits a request target ("/path?query", or the absolute form "http://host/path?query") into its decoded path
/// and raw query. Refuses a target that is not a path, a malformed percent escape in the path, and a path that
/// decodes to invalid UTF-8, to a NUL byte or to a "." or ".." segment.
core::Outcome<Target> split_target(std::string_view target);

/// Name-value pairs of a query string or an application/x-www-form-urlencoded body, in order: "&" separates
/// pairs, "+" is a space, percent escapes are decoded (a malformed one stays as written), a pair without "="
/// has an empty value, empty pairs are skipped, invalid UTF-8 becomes U+FFFD. Refuses more than MAX_FIELDS pairs
/// or a name longer than MAX_NAME_BYTES once decoded.
core::Outcome<web::NameValues> parse_urlencoded(std::string_view text);

/// The cookies of a Cookie header, in order: "; " separates them, a quoted value is unquoted (backslash escapes,
/// octal ones included). Never refuses: a malformed piece is kept as well as it can be read.
web::NameValues parse_cookies(std::string_view header);

/// Text fields and files of a request body.
struct FormBody {
    web::NameValues fields;
    std::vector<web::UploadedFile> files;
};

/// A multipart/form-data body, given the request's Content-Type (which carries the boundary). A part with a
/// "filename" parameter is a file (its name without any folder part), any other part a text field. Refuses a
/// missing or invalid boundary, a body that does not follow the multipart layout, a part without a name, more than
/// MAX_FIELDS parts, a name longer than MAX_NAME_BYTES, a text field longer than MAX_TEXT_PART_BYTES and part
/// headers longer than MAX_PART_HEADER_BYTES.
core::Outcome<FormBody> parse_multipart(std::string_view content_type, std::string_view body);

/// The form of a request body by its Content-Type: urlencoded or multipart; an empty form for any other type.
core::Outcome<FormBody> parse_form_body(std::string_view content_type, std::string_view body);

/// The media type of a Content-Type value, lower case, without parameters ("multipart/form-data").
std::string media_type(std::string_view content_type);

bool is_valid_utf8(std::string_view text);
/// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string text);

} // namespace server
