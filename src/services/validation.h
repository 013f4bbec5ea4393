#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The checks that the services' forms and API bodies share: one problem per faulty field, written
// "{field} : {problem}" with lengths counted in characters (code points), and all of them joined with "; ".
namespace validation {

class Problems {
public:
    /// "{field} : {problem}".
    void add(std::string_view field, std::string_view problem);
    /// A problem whose text names its field in its own words.
    void add(std::string_view problem);

    /// "champ obligatoire" for a value blank once trimmed, else the maximum length.
    void required(std::string_view field, std::string_view value, std::size_t max);
    /// A field that may be left out, but not given blank.
    void not_blank(std::string_view field, const std::optional<std::string>& value, std::size_t max);
    /// "N caractères maximum" for a given value longer than `max`; an absent value passes.
    void at_most(std::string_view field, const std::optional<std::string>& value, std::size_t max);
    /// "N caractère(s) minimum" below `min`, then as at_most; an absent value passes.
    void length_between(std::string_view field, const std::optional<std::string>& value, std::size_t min,
        std::size_t max);

    /// Every problem joined with "; "; nothing when there is none.
    std::optional<std::string> text() const;

private:
    void longer_than(std::string_view field, std::string_view value, std::size_t max);

    std::string m_text;
};

/// Sets the field to the given value; an absent value leaves the field as it is.
template <class T>
void set_if_given(T& field, std::optional<T> value)
{
    if (value)
        field = std::move(*value);
}

template <class T>
void set_if_given(std::optional<T>& field, std::optional<T> value)
{
    if (value)
        field = std::move(value);
}

} // namespace validation
