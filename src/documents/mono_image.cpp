/*
 * Holds a black-and-white picture as one byte per dot and turns it into printer or preview output.
 * Pictures are built with fill and paste and resized by scale_nearest. pack_rows packs eight dots
 * a byte, raster_command puts the GS v 0 header before those rows, and unpack_rows reads packed
 * rows back into a picture. png_from_image paints the same dots black on a white cairo surface.
 */
#include "documents/mono_image.h"

#include <algorithm>
#include <cstring>

#include "documents/cairo_handles.h"
#include "documents/escpos.h"

namespace documents {

namespace {

int row_bytes_of(int width)
{
    // Rounds up to whole bytes: a width of 10 needs (10 + 7) / 8 = 2 bytes, and a width of 8 needs
    // 1.
    return (width + 7) / 8;
}

// Low byte first, as the raster header wants it: 576 (0x240) appends 0x40 then 0x02.
void append_little_endian_16(std::string& bytes, int value)
{
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>((value >> 8) & 0xFF);
}

} // namespace

// Negative sizes clamp to 0, which gives an empty picture with no pixels.
MonoImage::MonoImage(int width, int height)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0)),
      m_pixels(static_cast<std::size_t>(m_width) * m_height, 0)
{
}

// Each row's span from left to right is contiguous in m_pixels, so one std::fill covers it. For
// example, fill(-2, 3, 5, 1) on a width of 10 blackens columns 0 to 2 of row 3. The left < right
// test skips rectangles that lie wholly beside the picture or have a width of 0 or less.
void MonoImage::fill(int x, int y, int width, int height)
{
    const int left = std::max(x, 0);
    const int right = std::min(x + width, m_width);
    const int bottom = std::min(y + height, m_height);
    for (int row = std::max(y, 0); row < bottom; ++row)
        if (left < right)
            std::fill(m_pixels.begin() + index(left, row), m_pixels.begin() + index(right, row), 1);
}

// Only sets dots black and never whitens one. Each target dot is bounds-checked, so the other
// picture may hang over any edge.
void MonoImage::paste(const MonoImage& other, int x, int y)
{
    for (int row = 0; row < other.height(); ++row)
        for (int column = 0; column < other.width(); ++column)
            if (other.black(column, row) && x + column >= 0 && x + column < m_width && y + row >= 0 && y + row < m_height)
                set_black(x + column, y + row);
}

MonoImage scale_nearest(const MonoImage& image, int width, int height)
{
    MonoImage scaled(width, height);
    // An empty source has nothing to sample, so the result stays white at the requested size.
    if (image.width() == 0 || image.height() == 0)
        return scaled;
    for (int y = 0; y < scaled.height(); ++y) {
        // Samples at the centre of each target row. Scaling a height of 2 up to 5 gives source
        // rows 0, 0, 1, 1, 1: for y = 2, 2.5 × 2 / 5 = 1.0. The std::min keeps rounding from ever
        // reaching row image.height().
        const int source_y = std::min(static_cast<int>((y + 0.5) * image.height() / height), image.height() - 1);
        for (int x = 0; x < scaled.width(); ++x) {
            const int source_x = std::min(static_cast<int>((x + 0.5) * image.width() / width), image.width() - 1);
            scaled.set_black(x, y, image.black(source_x, source_y));
        }
    }
    return scaled;
}

std::string pack_rows(const MonoImage& image)
{
    const int row_bytes = row_bytes_of(image.width());
    // Zero-filled, so white dots and the padding bits of each row's last byte stay 0.
    std::string rows(static_cast<std::size_t>(row_bytes) * image.height(), '\0');
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.black(x, y))
                rows[static_cast<std::size_t>(y) * row_bytes + x / 8] |= static_cast<char>(0x80 >> (x % 8));
    return rows;
}

MonoImage unpack_rows(std::string_view rows, int row_bytes, int height)
{
    // The width is always a multiple of 8, so the padding bits come back as white columns. A
    // 10-dot picture unpacks 16 dots wide.
    MonoImage image(row_bytes * 8, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * row_bytes + x / 8;
            // Bytes beyond the end of a short input read as white instead of being read out of
            // range.
            if (at < rows.size() && (static_cast<unsigned char>(rows[at]) & (0x80 >> (x % 8))) != 0)
                image.set_black(x, y);
        }
    return image;
}

std::string raster_command(const MonoImage& image)
{
    std::string bytes(escpos::RASTER_IMAGE);
    // The width field counts bytes, not dots: a 576-dot picture sends 72.
    append_little_endian_16(bytes, row_bytes_of(image.width()));
    append_little_endian_16(bytes, image.height());
    bytes += pack_rows(image);
    return bytes;
}

std::string png_from_image(const MonoImage& image)
{
    // An empty picture still yields a 1 × 1 surface, which is exported as a white PNG.
    const SurfaceHandle surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(image.width(), 1), std::max(image.height(), 1)));
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    // 0xFF in every byte makes each pixel white, including the unused high byte of RGB24.
    std::memset(data, 0xFF, static_cast<std::size_t>(stride) * cairo_image_surface_get_height(surface.get()));
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < image.width(); ++x)
            if (image.black(x, y))
                row[x] = 0x000000;
    }
    // Tells cairo its pixels were written directly, so write_png reads the new data.
    cairo_surface_mark_dirty(surface.get());
    return write_png(surface.get());
}

} // namespace documents
