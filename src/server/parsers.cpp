#include "server/parsers.h"

#include <optional>
#include <utility>

#include <boost/url/pct_string_view.hpp>

#include "core/text.h"

namespace server {

namespace {

using core::refuse;

// ---- UTF-8 -----------------------------------------------------------------------------------------------------

struct Sequence {
    std::size_t length;  // bytes taken: the whole sequence, or the ill-formed part to replace
    bool valid;
};

// Reads one sequence at the start of a non-empty text. An ill-formed one takes its longest prefix that could
// still have begun a valid sequence, so one U+FFFD stands for it (the usual replacement practice).
Sequence next_sequence(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return {1, true};
    std::size_t needed = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        needed = 1;
    else if (lead >= 0xE0 && lead <= 0xEF)
        needed = 2;
    else if (lead >= 0xF0 && lead <= 0xF4)
        needed = 3;
    else
        return {1, false};
    // Overlong forms, surrogates and code points above U+10FFFF are excluded by the second byte's range.
    if (lead == 0xE0)
        low = 0xA0;
    else if (lead == 0xED)
        high = 0x9F;
    else if (lead == 0xF0)
        low = 0x90;
    else if (lead == 0xF4)
        high = 0x8F;
    for (std::size_t k = 1; k <= needed; ++k) {
        if (k >= text.size())
            return {k, false};
        const auto byte = static_cast<unsigned char>(text[k]);
        if (byte < low || byte > high)
            return {k, false};
        low = 0x80;
        high = 0xBF;
    }
    return {needed + 1, true};
}

// ---- percent-decoding ------------------------------------------------------------------------------------------

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Query and form components are decoded leniently, as browsers and most servers do: a "%" that does not start an
// escape stays as written, so "?remise=10%" still reads "10%".
std::string decode_component(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return replace_invalid_utf8(std::move(out));
}

// ---- header values and their parameters -----------------------------------------------------------------------

std::string_view trim_view(std::string_view text)
{
    while (!text.empty() && core::is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && core::is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// One "; key=value" parameter of a header value; a quoted value loses its quotes and backslashes.
struct Parameter {
    std::string name;  // lower case
    std::string value;
};

// Reads the parameters that follow the first ";" of a header value, quoted strings honoured.
std::vector<Parameter> header_parameters(std::string_view value)
{
    std::vector<Parameter> parameters;
    std::size_t i = value.find(';');
    while (i != std::string_view::npos && i < value.size()) {
        ++i;
        const std::size_t equals = value.find_first_of("=;", i);
        if (equals == std::string_view::npos || value[equals] == ';') {
            i = equals;
            continue;
        }
        Parameter parameter{.name = core::to_lower_ascii(trim_view(value.substr(i, equals - i)))};
        i = equals + 1;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
            ++i;
        if (i < value.size() && value[i] == '"') {
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                parameter.value += value[i];
            }
            i = value.find(';', i);
        } else {
            const std::size_t end = value.find(';', i);
            parameter.value = std::string(trim_view(value.substr(i, end == std::string_view::npos ? end : end - i)));
            i = end;
        }
        parameters.push_back(std::move(parameter));
    }
    return parameters;
}

std::optional<std::string> parameter_value(const std::vector<Parameter>& parameters, std::string_view name)
{
    for (const Parameter& parameter : parameters)
        if (parameter.name == name)
            return parameter.value;
    return std::nullopt;
}

// ---- paths --------------------------------------------------------------------------------------------------

// The path part of an absolute-form target ("http://host/path" gives "/path", "http://host" gives "/").
std::optional<std::string_view> origin_part(std::string_view target)
{
    if (!target.empty() && target.front() == '/')
        return target;
    const std::string scheme = core::to_lower_ascii(target.substr(0, 8));
    const std::size_t skip = scheme.starts_with("http://") ? 7 : scheme.starts_with("https://") ? 8 : 0;
    if (skip == 0)
        return std::nullopt;
    const std::size_t slash = target.find_first_of("/?", skip);
    if (slash == std::string_view::npos)
        return std::string_view("/");
    if (target[slash] == '?')
        return std::nullopt;
    return target.substr(slash);
}

bool has_dot_segment(std::string_view path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "." || segment == "..")
            return true;
        start = end + 1;
    }
    return false;
}

// ---- multipart ------------------------------------------------------------------------------------------------

// RFC 2046 boundary characters; none of them is CR, which keeps the delimiter search linear.
bool is_valid_boundary(std::string_view boundary)
{
    if (boundary.empty() || boundary.size() > 70 || boundary.back() == ' ')
        return false;
    for (char c : boundary) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
        if (!allowed)
            return false;
    }
    return true;
}

struct PartHeaders {
    std::string disposition;
    std::string content_type;
};

PartHeaders read_part_headers(std::string_view block)
{
    PartHeaders headers;
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t end = block.find("\r\n", start);
        if (end == std::string_view::npos)
            end = block.size();
        const std::string_view line = block.substr(start, end - start);
        start = end + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string name = core::to_lower_ascii(trim_view(line.substr(0, colon)));
        if (name == "content-disposition")
            headers.disposition = std::string(trim_view(line.substr(colon + 1)));
        else if (name == "content-type")
            headers.content_type = std::string(trim_view(line.substr(colon + 1)));
    }
    return headers;
}

// Browsers of old sent the whole client-side path; only the last component is the file's name.
std::string base_name(std::string_view filename)
{
    const std::size_t slash = filename.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? filename : filename.substr(slash + 1));
}

core::Outcome<> add_part(FormBody& form, std::string_view header_block, std::string_view content)
{
    const PartHeaders headers = read_part_headers(header_block);
    if (media_type(headers.disposition) != "form-data")
        return refuse("Corps multipart mal formé : partie sans en-tête Content-Disposition form-data");
    const std::vector<Parameter> parameters = header_parameters(headers.disposition);
    const std::optional<std::string> name = parameter_value(parameters, "name");
    if (!name)
        return refuse("Corps multipart mal formé : partie sans nom de champ");
    if (name->size() > MAX_NAME_BYTES)
        return refuse("Nom de champ trop long (1024 octets au plus)");
    if (form.fields.size() + form.files.size() >= MAX_FIELDS)
        return refuse("Trop de champs dans la requête (1000 au plus)");
    if (const std::optional<std::string> filename = parameter_value(parameters, "filename")) {
        form.files.push_back(web::UploadedFile{
            .field = replace_invalid_utf8(*name),
            .filename = replace_invalid_utf8(base_name(*filename)),
            .content_type = replace_invalid_utf8(headers.content_type),
            .content = std::string(content),
        });
        return core::accept();
    }
    if (content.size() > MAX_TEXT_PART_BYTES)
        return refuse("Champ de formulaire trop volumineux (1 Mio au plus)");
    form.fields.emplace_back(replace_invalid_utf8(*name), replace_invalid_utf8(std::string(content)));
    return core::accept();
}

// The position just after the first delimiter line's "--boundary", nothing when the body has none.
std::optional<std::size_t> first_delimiter_end(std::string_view body, std::string_view delimiter)
{
    if (body.starts_with(delimiter))
        return delimiter.size();
    const std::size_t found = body.find(std::string("\r\n").append(delimiter));
    if (found == std::string_view::npos)
        return std::nullopt;
    return found + 2 + delimiter.size();
}

// Reads the parts that follow the first delimiter, each ended by CRLF and the delimiter, until the closing "--".
core::Outcome<FormBody> read_parts(std::string_view body, std::size_t position, std::string_view delimiter)
{
    static constexpr std::string_view MALFORMED = "Corps multipart mal formé";
    const std::string separator = std::string("\r\n").append(delimiter);
    FormBody form;
    while (body.substr(position, 2) != "--") {
        while (position < body.size() && (body[position] == ' ' || body[position] == '\t'))
            ++position;  // transport padding
        if (body.substr(position, 2) != "\r\n")
            return refuse<FormBody>(std::string(MALFORMED));
        position += 2;
        const std::size_t headers_end
            = body.substr(position, 2) == "\r\n" ? position : body.find("\r\n\r\n", position);
        if (headers_end == std::string_view::npos)
            return refuse<FormBody>(std::string(MALFORMED));
        if (headers_end - position > MAX_PART_HEADER_BYTES)
            return refuse<FormBody>("En-têtes de partie multipart trop volumineux");
        const std::size_t content_start = headers_end + (headers_end == position ? 2 : 4);
        const std::size_t content_end = body.find(separator, content_start);
        if (content_end == std::string_view::npos)
            return refuse<FormBody>(std::string(MALFORMED));
        const core::Outcome<> added = add_part(
            form, body.substr(position, headers_end - position), body.substr(content_start, content_end - content_start));
        if (!added.ok)
            return refuse<FormBody>(added.message);
        position = content_end + separator.size();
    }
    return core::accept(std::move(form));
}

} // namespace

bool is_valid_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const Sequence sequence = next_sequence(text.substr(i));
        if (!sequence.valid)
            return false;
        i += sequence.length;
    }
    return true;
}

std::string replace_invalid_utf8(std::string text)
{
    if (is_valid_utf8(text))
        return text;
    std::string out;
    out.reserve(text.size() + 8);
    const std::string_view view = text;
    std::size_t i = 0;
    while (i < view.size()) {
        const Sequence sequence = next_sequence(view.substr(i));
        if (sequence.valid)
            out.append(view.substr(i, sequence.length));
        else
            out.append("\xEF\xBF\xBD");
        i += sequence.length;
    }
    return out;
}

std::string media_type(std::string_view content_type)
{
    return core::to_lower_ascii(trim_view(content_type.substr(0, content_type.find(';'))));
}

core::Outcome<Target> split_target(std::string_view target)
{
    const std::optional<std::string_view> origin = origin_part(target);
    if (!origin)
        return refuse<Target>("Cible de requête invalide");
    std::string_view rest = origin->substr(0, origin->find('#'));
    const std::size_t question = rest.find('?');
    const std::string_view raw_path = rest.substr(0, question);
    const auto encoded = boost::urls::make_pct_string_view(raw_path);
    if (!encoded)
        return refuse<Target>("Chemin de requête mal encodé");
    Target result;
    result.path = encoded->decode();
    if (!is_valid_utf8(result.path) || result.path.find('\0') != std::string::npos || has_dot_segment(result.path))
        return refuse<Target>("Chemin de requête invalide");
    if (question != std::string_view::npos)
        result.query_string = std::string(rest.substr(question + 1));
    return core::accept(std::move(result));
}

core::Outcome<web::NameValues> parse_urlencoded(std::string_view text)
{
    web::NameValues pairs;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty())
            continue;
        if (pairs.size() >= MAX_FIELDS)
            return refuse<web::NameValues>("Trop de champs dans la requête (1000 au plus)");
        const std::size_t equals = piece.find('=');
        std::string name = decode_component(piece.substr(0, equals));
        if (name.size() > MAX_NAME_BYTES)
            return refuse<web::NameValues>("Nom de champ trop long (1024 octets au plus)");
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
        pairs.emplace_back(std::move(name), decode_component(value));
    }
    return core::accept(std::move(pairs));
}

namespace {

// Reverses the quoting of a cookie value: surrounding quotes, "\ooo" octal escapes and "\x" for any other x.
std::string unquote_cookie_value(std::string_view value)
{
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return std::string(value);
    value = value.substr(1, value.size() - 2);
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
        } else if (i + 3 < value.size() && value[i + 1] >= '0' && value[i + 1] <= '3' && value[i + 2] >= '0'
            && value[i + 2] <= '7' && value[i + 3] >= '0' && value[i + 3] <= '7') {
            out += static_cast<char>((value[i + 1] - '0') * 64 + (value[i + 2] - '0') * 8 + (value[i + 3] - '0'));
            i += 3;
        } else {
            out += value[++i];
        }
    }
    return out;
}

} // namespace

web::NameValues parse_cookies(std::string_view header)
{
    web::NameValues cookies;
    std::size_t start = 0;
    while (start <= header.size()) {
        std::size_t end = header.find(';', start);
        if (end == std::string_view::npos)
            end = header.size();
        const std::string_view piece = header.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = piece.find('=');
        const std::string_view name = equals == std::string_view::npos ? std::string_view() : trim_view(piece.substr(0, equals));
        const std::string_view value = trim_view(equals == std::string_view::npos ? piece : piece.substr(equals + 1));
        if (name.empty() && value.empty())
            continue;
        cookies.emplace_back(replace_invalid_utf8(std::string(name)), replace_invalid_utf8(unquote_cookie_value(value)));
    }
    return cookies;
}

core::Outcome<FormBody> parse_multipart(std::string_view content_type, std::string_view body)
{
    const std::optional<std::string> boundary = parameter_value(header_parameters(content_type), "boundary");
    if (!boundary || !is_valid_boundary(*boundary))
        return refuse<FormBody>("Corps multipart sans délimiteur (boundary) valide");
    const std::string delimiter = "--" + *boundary;
    const std::optional<std::size_t> position = first_delimiter_end(body, delimiter);
    if (!position)
        return refuse<FormBody>("Corps multipart mal formé");
    return read_parts(body, *position, delimiter);
}

core::Outcome<FormBody> parse_form_body(std::string_view content_type, std::string_view body)
{
    const std::string type = media_type(content_type);
    if (type == "multipart/form-data")
        return parse_multipart(content_type, body);
    if (type != "application/x-www-form-urlencoded")
        return core::accept(FormBody{});
    core::Outcome<web::NameValues> fields = parse_urlencoded(body);
    if (!fields.ok)
        return refuse<FormBody>(std::move(fields.message));
    return core::accept(FormBody{.fields = std::move(*fields.object)});
}

} // namespace server
