#include "services/text_search.h"

#include "core/text.h"

namespace text_search {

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
