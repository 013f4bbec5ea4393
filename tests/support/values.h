#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace support {

/// The instant written as the database stores it ("2026-12-15 03:00:00"); the text must be valid.
core::DateTime at(const char* text);

/// The piece written count times in a row, for texts at a length limit.
std::string repeated(std::string_view piece, std::size_t count);

} // namespace support
