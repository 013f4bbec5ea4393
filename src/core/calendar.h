#pragma once

#include <chrono>

// The calendar of the machine the server runs on, for the rules that speak of "today" where the server is.
namespace core {

/// The date where the server runs.
std::chrono::sys_days local_today();

} // namespace core
