#include "services/text_search.h"

#include "core/text.h"

namespace text_search {

std::optional<BoundProblem> bound_problem(std::string_view text)
{
    if (core::utf8_length(text) > MAX_SEARCH_CHARACTERS)
        return BoundProblem{"ensure this value has at most " + std::to_string(MAX_SEARCH_CHARACTERS) + " characters",
            "value_error.any_str.max_length"};
    if (core::split_words(text).size() > MAX_SEARCH_WORDS)
        return BoundProblem{"ensure this value has at most " + std::to_string(MAX_SEARCH_WORDS) + " words",
            "value_error.search.max_words"};
    return std::nullopt;
}

std::string contains_pattern(std::string_view text)
{
    std::string pattern = "%";
    for (const char c : core::to_lower_ascii(text)) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

} // namespace text_search
