/*
 * Shapes values for printed documents: cuts text to a character count ending in a dot, and strips
 * a typed "RCCM" prefix.
 */
#include "documents/text_format.h"

#include "core/text.h"

namespace documents {

std::string shorten(std::string_view text, std::size_t limit)
{
    if (core::utf8_length(text) <= limit)
        return std::string(text);
    // With limit 5, "Boutique" keeps "Bout" plus ".", five characters.
    return core::utf8_prefix(text, limit > 0 ? limit - 1 : 0) + ".";
}

std::string rccm_number(std::string_view stored)
{
    std::string number = core::trim(stored);
    if (core::to_upper_ascii(number.substr(0, 4)) != "RCCM")
        return number;
    const std::size_t start = number.find_first_not_of(" :.-", 4);
    return start == std::string::npos ? std::string() : number.substr(start);
}

} // namespace documents
