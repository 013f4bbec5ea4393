#pragma once

#include <filesystem>
#include <optional>

#include "documents/cairo_handles.h"

namespace documents {

/// Starts libvips once for the process; throws when it cannot start.
void start_vips();

/// A logo ready to be drawn: its pixels, at most a print resolution's worth, and its size as stored.
struct LogoImage {
    SurfaceHandle pixels;
    int width = 0;
    int height = 0;
};

/// The picture of a PNG, JPEG or WebP file, its transparency kept; nothing when the file is missing or cannot be
/// decoded. Each stored version of a file is decoded once; every call answers its own copy of the pixels.
std::optional<LogoImage> load_logo(const std::filesystem::path& file);

} // namespace documents
