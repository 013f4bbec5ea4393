#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace documents {

enum class FontWeight { Regular, Bold };

/// The first of the families of which fontconfig knows an outline font in that weight (upright), taken as written
/// (no alias: "Arial" is found only where Arial itself is installed); nothing when none is installed.
std::optional<std::string> first_installed_family(std::span<const std::string_view> families, FontWeight weight);

} // namespace documents
