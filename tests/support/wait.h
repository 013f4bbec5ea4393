#pragma once

#include <chrono>
#include <functional>

namespace support {

/// Checks the condition every few milliseconds until it holds (true) or the limit passes (false), for what another
/// thread or process does in its own time.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);

} // namespace support
