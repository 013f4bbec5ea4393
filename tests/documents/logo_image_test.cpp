/*
 * Checks that loading a logo decodes the file again on every call. Each call returns its own cairo
 * image surface holding the same pixels, an unreadable or removed file gives no logo, and a file
 * overwritten in place yields its new dimensions.
 */
#include "documents/logo_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "support/images.h"
#include "support/temp_dir.h"

namespace {

using documents::load_logo;
using documents::LogoImage;

// Compares the raw pixel buffers byte for byte over stride times height. The strides must match
// first, since the stride decides how many bytes each row occupies.
bool same_pixels(const LogoImage& a, const LogoImage& b)
{
    cairo_surface_t* left = a.pixels.get();
    cairo_surface_t* right = b.pixels.get();
    const int height = cairo_image_surface_get_height(left);
    const int stride = cairo_image_surface_get_stride(left);
    return height == cairo_image_surface_get_height(right) && stride == cairo_image_surface_get_stride(right)
        && std::memcmp(cairo_image_surface_get_data(left), cairo_image_surface_get_data(right),
               static_cast<std::size_t>(stride) * height) == 0;
}

TEST(LogoImage, EachCallDrawsItsOwnCopyOfTheSamePicture)
{
    const support::TempDir folder;
    const std::filesystem::path file = folder / "1.png";
    support::write_file(file, support::sample_image("png", 400, 100));
    const std::optional<LogoImage> first = load_logo(file);
    const std::optional<LogoImage> second = load_logo(file);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->pixels.get(), second->pixels.get()) << "two documents never draw from one surface";
    EXPECT_TRUE(same_pixels(*first, *second));
    EXPECT_EQ(second->width, 400);
    EXPECT_EQ(second->height, 100);
}

TEST(LogoImage, AFileReplacedInPlaceIsReadAgain)
{
    const support::TempDir folder;
    const std::filesystem::path file = folder / "2.png";
    support::write_file(file, "not an image");
    EXPECT_FALSE(load_logo(file)) << "an unreadable upload draws no logo";

    // Each write replaces the file under the same path, so only a fresh decode can report the new
    // size.
    support::write_file(file, support::sample_image("png", 400, 100));
    ASSERT_TRUE(load_logo(file)) << "a good upload over a bad one";
    EXPECT_EQ(load_logo(file)->width, 400);

    support::write_file(file, support::sample_image("png", 300, 120));
    const std::optional<LogoImage> replaced = load_logo(file);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->width, 300) << "a new logo is printed at once, not the one decoded before";
    EXPECT_EQ(replaced->height, 120);

    std::filesystem::remove(file);
    EXPECT_FALSE(load_logo(file)) << "a removed logo is no longer drawn";
}

} // namespace
