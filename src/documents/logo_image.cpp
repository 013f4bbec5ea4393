#include "documents/logo_image.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include <vips/vips8>

namespace documents {

namespace {

/// A logo is printed 48 mm wide at most: 600 pixels are about 300 dots an inch there, and keep the PDF small.
constexpr int LARGEST_SIDE = 600;

/// Cairo's image format: one 32-bit word a pixel, alpha in the high byte, colours premultiplied by the alpha.
/// An opaque picture takes the format without alpha, so that the PDF holds no transparency mask for it.
SurfaceHandle cairo_pixels(const vips::VImage& rgba, bool opaque)
{
    std::size_t size = 0;
    void* memory = rgba.write_to_memory(&size);
    const auto* bytes = static_cast<const std::uint8_t*>(memory);
    const int width = rgba.width();
    const int height = rgba.height();
    SurfaceHandle surface(cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, width, height));
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* pixel = bytes + (static_cast<std::size_t>(y) * width + x) * 4;
            const std::uint32_t alpha = pixel[3];
            const auto premultiplied = [alpha](std::uint8_t value) { return (value * alpha + 127) / 255; };
            row[x] = alpha << 24 | premultiplied(pixel[0]) << 16 | premultiplied(pixel[1]) << 8 | premultiplied(pixel[2]);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    g_free(memory);
    return surface;
}

vips::VImage as_rgba(vips::VImage image)
{
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (!image.has_alpha())
        image = image.bandjoin_const({255});
    return image.cast(VIPS_FORMAT_UCHAR);
}

/// Decodes the file: its pixels at most LARGEST_SIDE on a side, and its size as stored.
std::optional<LogoImage> decode_logo(const std::filesystem::path& file)
{
    start_vips();
    try {
        const vips::VImage stored = vips::VImage::new_from_file(file.c_str());
        const vips::VImage small = vips::VImage::thumbnail(file.c_str(), LARGEST_SIDE,
            vips::VImage::option()->set("height", LARGEST_SIDE)->set("size", VIPS_SIZE_DOWN));
        return LogoImage{.pixels = cairo_pixels(as_rgba(small), !small.has_alpha()), .width = stored.width(), .height = stored.height()};
    } catch (const vips::VError&) {
        vips_error_clear();  // the document is drawn without the logo, as without a logo file
        return std::nullopt;
    }
}

/// A copy of the picture's pixels: each document draws its own surface, because cairo may attach data to a
/// surface it draws from, which two threads must not do to the same one.
LogoImage copy_of(const LogoImage& logo)
{
    cairo_surface_t* source = logo.pixels.get();
    const int height = cairo_image_surface_get_height(source);
    SurfaceHandle copy(cairo_image_surface_create(cairo_image_surface_get_format(source),
        cairo_image_surface_get_width(source), height));
    cairo_surface_flush(copy.get());
    std::memcpy(cairo_image_surface_get_data(copy.get()), cairo_image_surface_get_data(source),
        static_cast<std::size_t>(cairo_image_surface_get_stride(source)) * height);
    cairo_surface_mark_dirty(copy.get());
    return LogoImage{.pixels = std::move(copy), .width = logo.width, .height = logo.height};
}

/// What identifies a stored version of a logo file: a new upload changes its size or its time.
struct FileVersion {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written{};
    bool operator==(const FileVersion&) const = default;
};

/// The decoded logos of the shops and of the product: decoding one costs more than the rest of a document, and a
/// workshop prints the same few logos all day. Decoded outside the lock; a file that changed is decoded again.
class LogoCache {
public:
    std::optional<LogoImage> load(const std::filesystem::path& file, const FileVersion& version)
    {
        {
            const std::lock_guard lock(m_mutex);
            const auto cached = m_logos.find(file);
            if (cached != m_logos.end() && cached->second.first == version)
                return copy_of(cached->second.second);
        }
        std::optional<LogoImage> decoded = decode_logo(file);
        if (!decoded)
            return std::nullopt;
        LogoImage answer = copy_of(*decoded);
        const std::lock_guard lock(m_mutex);
        if (m_logos.size() >= MAX_LOGOS)
            m_logos.clear();  // many shops: start over rather than keep every logo ever printed
        m_logos.insert_or_assign(file, std::pair{version, std::move(*decoded)});
        return answer;
    }

private:
    static constexpr std::size_t MAX_LOGOS = 32;
    std::mutex m_mutex;
    std::map<std::filesystem::path, std::pair<FileVersion, LogoImage>> m_logos;
};

} // namespace

void start_vips()
{
    static std::once_flag started;
    std::call_once(started, [] {
        if (VIPS_INIT("orva") != 0)
            throw std::runtime_error(std::string("libvips ne démarre pas : ") + vips_error_buffer());
        // Uploads and logos are decoded once: caching their operations would only keep their pixels in memory.
        vips_cache_set_max(0);
        // Logos and uploads are small: starting worker threads for each one costs more than decoding it, and
        // requests already run side by side in the server's workers.
        vips_concurrency_set(1);
    });
}

std::optional<LogoImage> load_logo(const std::filesystem::path& file)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    const FileVersion version{.size = std::filesystem::file_size(file, error),
        .written = std::filesystem::last_write_time(file, error)};
    if (error)
        return std::nullopt;
    static LogoCache cache;
    return cache.load(file, version);
}

} // namespace documents
