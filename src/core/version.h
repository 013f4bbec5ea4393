#pragma once

namespace core {

/// The program's version: application metadata, the static assets' cache-busting value and the update check.
inline constexpr const char* VERSION = "2.4.0";

} // namespace core
