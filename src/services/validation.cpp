/*
 * Collects field problems into one message: each check appends "field : problem", entries are
 * joined by "; ", and text() yields nothing until a problem was added. Blankness is judged after
 * trimming, lengths count UTF-8 characters, and optional values are checked only when present.
 */
#include "services/validation.h"

#include "core/text.h"

namespace validation {

void Problems::add(std::string_view field, std::string_view problem)
{
    add(std::string(field) + " : " + std::string(problem));
}

void Problems::add(std::string_view problem)
{
    // The separator goes only between entries, so a single problem reads without a leading "; ".
    if (!m_text.empty())
        m_text += "; ";
    m_text += problem;
}

void Problems::required(std::string_view field, std::string_view value, std::size_t max)
{
    if (core::trim(value).empty())
        add(field, "champ obligatoire");
    else
        longer_than(field, value, max);
}

void Problems::not_blank(std::string_view field, const std::optional<std::string>& value, std::size_t max)
{
    if (value)
        required(field, *value, max);
}

void Problems::at_most(std::string_view field, const std::optional<std::string>& value, std::size_t max)
{
    if (value)
        longer_than(field, *value, max);
}

void Problems::length_between(std::string_view field, const std::optional<std::string>& value, std::size_t min,
    std::size_t max)
{
    // A too-short value stops here, so it never also reports the maximum; an absent value passes
    // both checks.
    if (value && core::utf8_length(*value) < min)
        add(field, std::to_string(min) + " caractère(s) minimum");
    else
        at_most(field, value, max);
}

std::optional<std::string> Problems::text() const
{
    if (m_text.empty())
        return std::nullopt;
    return m_text;
}

void Problems::longer_than(std::string_view field, std::string_view value, std::size_t max)
{
    if (core::utf8_length(value) > max)
        add(field, std::to_string(max) + " caractères maximum");
}

} // namespace validation
