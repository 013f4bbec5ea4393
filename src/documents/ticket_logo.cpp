#include "documents/ticket_logo.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <vips/vips8>

#include "core/logging.h"
#include "documents/logo_image.h"
#include "documents/ticket_builder.h"
#include "records/boutique.h"

namespace documents {

namespace {

/// A row or column is part of a printed frame when more than this share of its pixels (every second one) is dark.
constexpr double BAR_SHARE = 0.85;
/// A frame is at most this share of the picture's height or width: a thicker band belongs to the picture.
constexpr double FRAME_SHARE = 0.05;
constexpr int SMALLEST_SIDE = 8;
constexpr std::size_t CACHED_LOGOS = 16;

/// An 8-bit grey picture, row by row.
struct GreyPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    bool dark(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x] < LOGO_SEUIL; }
};

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom excluded
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

/// Upright, laid over white where it has transparency, in 8-bit grey.
vips::VImage grey_upright(const std::filesystem::path& file)
{
    vips::VImage image = vips::VImage::new_from_file(file.c_str()).autorot();
    if (image.has_alpha())
        image = image.flatten(vips::VImage::option()->set("background", std::vector<double>(image.bands() - 1, 255.0)));
    return image.colourspace(VIPS_INTERPRETATION_B_W).extract_band(0).cast(VIPS_FORMAT_UCHAR);
}

GreyPicture pixels_of(const vips::VImage& grey)
{
    std::size_t size = 0;
    void* memory = grey.write_to_memory(&size);
    const auto* bytes = static_cast<const std::uint8_t*>(memory);
    GreyPicture picture{.width = grey.width(), .height = grey.height(), .pixels = {bytes, bytes + size}};
    g_free(memory);
    return picture;
}

bool bar_row(const GreyPicture& picture, int y)
{
    int dark = 0;
    for (int x = 0; x < picture.width; x += 2)
        dark += picture.dark(x, y) ? 1 : 0;
    return dark > BAR_SHARE * picture.width / 2;
}

bool bar_column(const GreyPicture& picture, int x)
{
    int dark = 0;
    for (int y = 0; y < picture.height; y += 2)
        dark += picture.dark(x, y) ? 1 : 0;
    return dark > BAR_SHARE * picture.height / 2;
}

/// How many bars to skip from one side: at most `limit` - 1 of them, none when the band reaches the limit, never
/// beyond `room` lines.
template <typename IsBar>
int frame_band(int limit, int room, IsBar is_bar)
{
    int skipped = 0;
    while (skipped < limit && skipped < room && is_bar(skipped))
        ++skipped;
    return skipped >= limit ? 0 : skipped;
}

/// The picture without the thin frame a logo is often drawn in.
Box without_frame(const GreyPicture& picture)
{
    const int height_limit = std::max(1, static_cast<int>(picture.height * FRAME_SHARE));
    const int width_limit = std::max(1, static_cast<int>(picture.width * FRAME_SHARE));
    Box box{.left = 0, .top = 0, .right = picture.width, .bottom = picture.height};
    box.top = frame_band(height_limit, picture.height, [&](int i) { return bar_row(picture, i); });
    box.bottom -= frame_band(height_limit, picture.height - box.top,
        [&](int i) { return bar_row(picture, picture.height - 1 - i); });
    box.left = frame_band(width_limit, picture.width, [&](int i) { return bar_column(picture, i); });
    box.right -= frame_band(width_limit, picture.width - box.left,
        [&](int i) { return bar_column(picture, picture.width - 1 - i); });
    return box;
}

/// The smallest box holding every dark pixel of the area; nothing when it has none.
std::optional<Box> ink_of(const GreyPicture& picture, const Box& area)
{
    Box ink{.left = area.right, .top = area.bottom, .right = area.left, .bottom = area.top};
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (picture.dark(x, y)) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x + 1);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y + 1);
            }
    if (ink.width() <= 0 || ink.height() <= 0)
        return std::nullopt;
    return ink;
}

/// The ink scaled to fit the share of the printable width and the greatest height, in black and white.
MonoImage scaled(const vips::VImage& grey, const Box& ink, int printer_width)
{
    // The ratio is the target width over the ink's width, or the greatest height over its height when that is
    // smaller; the sides are computed in whole numbers so that a side meant to be 460 is not 459.99… rounded down.
    const long long target = std::max(SMALLEST_SIDE, static_cast<int>(printer_width * LOGO_PART_LARGEUR));
    const bool height_bound = static_cast<long long>(ink.height()) * target > static_cast<long long>(LOGO_HAUTEUR_MAX) * ink.width();
    const long long numerator = height_bound ? LOGO_HAUTEUR_MAX : target;
    const long long denominator = height_bound ? ink.height() : ink.width();
    const int width = std::max<long long>(SMALLEST_SIDE, ink.width() * numerator / denominator);
    const int height = std::max<long long>(SMALLEST_SIDE, ink.height() * numerator / denominator);
    const vips::VImage resized = grey.crop(ink.left, ink.top, ink.width(), ink.height())
        .resize(double(width) / ink.width(), vips::VImage::option()
            ->set("vscale", double(height) / ink.height())
            ->set("kernel", VIPS_KERNEL_LANCZOS3));
    const GreyPicture picture = pixels_of(resized);
    MonoImage image(width, height);
    // The resampler may round a side one pixel off: what it leaves out stays white.
    for (int y = 0; y < std::min(height, picture.height); ++y)
        for (int x = 0; x < std::min(width, picture.width); ++x)
            image.set_black(x, y, picture.dark(x, y));
    return image;
}

std::optional<MonoImage> prepare(const std::filesystem::path& file, int printer_width)
{
    start_vips();
    try {
        const vips::VImage grey = grey_upright(file);
        const GreyPicture picture = pixels_of(grey);
        const std::optional<Box> ink = ink_of(picture, without_frame(picture));
        if (!ink) {
            core::logger("orva.escpos")->warn("logo ticket ignore ({}) : {}", file.string(), "aucun pixel sombre");
            return std::nullopt;
        }
        return scaled(grey, *ink, printer_width);
    } catch (const vips::VError& error) {
        vips_error_clear();
        core::logger("orva.escpos")->warn("logo ticket ignore ({}) : {}", file.string(), error.what());
        return std::nullopt;
    }
}

/// The prepared logos, least recently used first out. Two tickets preparing one logo at once may both compute it.
class PreparedLogos {
public:
    struct Key {
        std::filesystem::path file;
        std::filesystem::file_time_type written;
        int width = 0;
        bool operator==(const Key&) const = default;
    };

    std::optional<MonoImage> get(const Key& key)
    {
        {
            const std::lock_guard lock(m_mutex);
            const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.first == key; });
            if (found != m_entries.end()) {
                m_entries.splice(m_entries.begin(), m_entries, found);
                return found->second;
            }
        }
        std::optional<MonoImage> prepared = prepare(key.file, key.width);
        const std::lock_guard lock(m_mutex);
        m_entries.emplace_front(key, prepared);
        if (m_entries.size() > CACHED_LOGOS)
            m_entries.pop_back();
        return prepared;
    }

private:
    std::mutex m_mutex;
    std::list<std::pair<Key, std::optional<MonoImage>>> m_entries;
};

} // namespace

std::optional<MonoImage> prepare_ticket_logo(const std::filesystem::path& file, int width)
{
    std::error_code error;
    const std::filesystem::file_time_type written = std::filesystem::last_write_time(file, error);
    if (error)
        return std::nullopt;
    static PreparedLogos logos;
    return logos.get({.file = file, .written = written, .width = width});
}

bool print_logo(TicketBuilder& builder, const records::Boutique* shop, const PrinterConfig& config)
{
    if (!shop || !shop->printer_logo || !shop->logo_path || shop->logo_path->empty())
        return false;
    const std::optional<MonoImage> logo = prepare_ticket_logo(*shop->logo_path, config.pixels_width());
    if (!logo)
        return false;
    builder.center().image_raster(*logo).center().newline();
    return true;
}

} // namespace documents
