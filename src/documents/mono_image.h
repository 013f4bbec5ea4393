#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace documents {

/// A black-and-white picture as a thermal printer prints it, one dot per pixel.
class MonoImage {
public:
    MonoImage() = default;
    /// A white picture of that size.
    MonoImage(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool black(int x, int y) const { return m_pixels[index(x, y)] != 0; }
    void set_black(int x, int y, bool black = true) { m_pixels[index(x, y)] = black ? 1 : 0; }
    /// Blackens the rectangle, clipped to the picture.
    void fill(int x, int y, int width, int height);
    /// Blackens the black dots of the other picture, placed with its top-left corner at (x, y) and clipped.
    void paste(const MonoImage& other, int x, int y);

    friend bool operator==(const MonoImage&, const MonoImage&) = default;

private:
    std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * m_width + x; }

    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint8_t> m_pixels;  // Row by row, 1 for black.
};

/// The picture resampled to the size by nearest-neighbour sampling (each dot takes the source dot under its centre).
MonoImage scale_nearest(const MonoImage& image, int width, int height);

/// The raster rows: ⌈width ÷ 8⌉ bytes a row, top to bottom, the leftmost dot in the high bit, black = 1, unused low
/// bits of a row's last byte white.
std::string pack_rows(const MonoImage& image);
/// The inverse of pack_rows for rows of that many bytes.
MonoImage unpack_rows(std::string_view rows, int row_bytes, int height);

/// GS v 0 for the whole picture: 1D 76 30 00, the row bytes and the height as 16-bit little-endian numbers, the rows.
std::string raster_command(const MonoImage& image);

/// The picture as a PNG file, for a preview on a page.
std::string png_from_image(const MonoImage& image);

} // namespace documents
