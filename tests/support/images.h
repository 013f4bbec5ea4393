#pragma once

#include <string>
#include <string_view>

namespace support {

/// A real little image (a colour gradient) encoded by libvips in that format: "png", "jpeg" or "webp".
std::string sample_image(std::string_view format, int width = 16, int height = 16);

} // namespace support
