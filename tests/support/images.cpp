/*
 * Encodes a small gradient image with libvips in the format that the file suffix ".{format}"
 * selects, and returns the encoded bytes.
 */
#include "support/images.h"

#include <stdexcept>

#include <vips/vips8>

namespace support {

std::string sample_image(std::string_view format, int width, int height)
{
    if (VIPS_INIT("orva-tests") != 0)
        throw std::runtime_error("libvips cannot start");
    // xyz gives each pixel its x and y. Band 0 keeps x, so brightness rises from left to right.
    const vips::VImage gradient = vips::VImage::xyz(width, height).extract_band(0).cast(VIPS_FORMAT_UCHAR);
    const vips::VImage colour = gradient.bandjoin({gradient, (gradient * 0.5).cast(VIPS_FORMAT_UCHAR)});
    void* bytes = nullptr;
    std::size_t size = 0;
    colour.write_to_buffer(("." + std::string(format)).c_str(), &bytes, &size);
    std::string encoded(static_cast<const char*>(bytes), size);
    // The buffer belongs to libvips and is freed once copied.
    g_free(bytes);
    return encoded;
}

} // namespace support
