#include "support/values.h"

#include <optional>
#include <stdexcept>

namespace support {

core::DateTime at(const char* text)
{
    const std::optional<core::DateTime> parsed = core::parse_datetime(text);
    if (!parsed)
        throw std::invalid_argument(text);
    return *parsed;
}

std::string repeated(std::string_view piece, std::size_t count)
{
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

} // namespace support
