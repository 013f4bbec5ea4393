#include "web/form.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "web/route_doc.h"

namespace web {

namespace {

enum class LineBreaks { Kept, Dropped };

bool is_line_break(char c)
{
    return c == '\n' || c == '\r';
}

/// The text without NUL, the other C0 controls, DEL and the C1 controls (U+0080 to U+009F, two bytes in UTF-8).
/// Such characters cannot be typed in a form; sent anyway, they would reach pages, logs, tickets and exports.
std::string without_controls(std::string_view text, LineBreaks breaks)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80) {
            ++i;
            continue;
        }
        const bool control = byte < 0x20 || byte == 0x7F;
        if (!control || (breaks == LineBreaks::Kept && is_line_break(text[i])))
            out += text[i];
    }
    return out;
}

bool is_blank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), core::is_space);
}

} // namespace

Form::Form(const NameValues& posted)
{
    for (const auto& [name, value] : posted)
        if (!find(name))
            m_fields.emplace_back(name, without_controls(value, LineBreaks::Kept));
}

const std::string* Form::find(std::string_view name) const
{
    const auto found = std::find_if(m_fields.begin(), m_fields.end(), [name](const auto& field) {
        return field.first == name;
    });
    return found == m_fields.end() ? nullptr : &found->second;
}

Posted Form::state(std::string_view name) const
{
    const std::string* value = find(name);
    if (!value)
        return Posted::Absent;
    return is_blank(*value) ? Posted::Blank : Posted::Value;
}

std::optional<std::string> Form::long_text(std::string_view name) const
{
    const std::string* value = find(name);
    if (!value || is_blank(*value))
        return std::nullopt;
    return *value;
}

std::optional<std::string> Form::text(std::string_view name) const
{
    std::optional<std::string> value = long_text(name);
    if (value)
        value = without_controls(*value, LineBreaks::Dropped);
    return value;
}

std::optional<std::int64_t> Form::integer(std::string_view name, Unparsable unparsable) const
{
    const std::optional<std::string> value = text(name);
    if (!value)
        return std::nullopt;
    const std::optional<long long> number = parse_integer_input(*value);
    if (!number && unparsable == Unparsable::Refused)
        refuse_input({"body", std::string(name)}, "value is not a valid integer", "type_error.integer");
    return number ? std::optional<std::int64_t>(*number) : std::nullopt;
}

std::optional<double> Form::number(std::string_view name, Unparsable unparsable) const
{
    const std::optional<std::string> value = text(name);
    if (!value)
        return std::nullopt;
    // from_chars also reads "inf" and "nan", which no amount can be.
    const std::optional<double> number = core::parse_double(core::trim(*value));
    if (number && std::isfinite(*number))
        return number;
    if (unparsable == Unparsable::Refused)
        refuse_input({"body", std::string(name)}, "value is not a valid float", "type_error.float");
    return std::nullopt;
}

std::optional<bool> Form::boolean(std::string_view name) const
{
    const std::optional<std::string> value = text(name);
    if (!value)
        return std::nullopt;
    return parse_boolean_input(*value);
}

bool Form::flag(std::string_view name) const
{
    return boolean(name).value_or(false);
}

std::string Form::required(std::string_view name, BlankField blank) const
{
    const std::string* value = find(name);
    if (!value || (blank == BlankField::Refused && is_blank(*value)))
        refuse_input({"body", std::string(name)}, "field required", "value_error.missing");
    return without_controls(*value, LineBreaks::Dropped);
}

std::int64_t Form::required_integer(std::string_view name) const
{
    const std::optional<std::int64_t> value = integer(name, Unparsable::Refused);
    if (!value)
        refuse_input({"body", std::string(name)}, "field required", "value_error.missing");
    return *value;
}

NameValues Form::values() const
{
    NameValues given;
    for (const auto& [name, value] : m_fields)
        if (!is_blank(value))
            given.emplace_back(name, value);
    return given;
}

} // namespace web
