/*
 * Checks the logo store, which keeps one logo file per boutique in the logos folder under the
 * configured data directory. save_logo takes the boutique id, the raw bytes and the declared
 * content type. It checks size, type and that the bytes really are that image, then writes a file
 * named after the id. logo_path_for, logo_url, delete_logo and media_type_of read the stored file
 * back or remove it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/config.h"
#include "services/logo_store.h"
#include "support/database.h"
#include "support/images.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using support::sample_image;

// Counts files in the logos folder whose name without extension is the boutique id, whatever the
// extension, to check that a new upload replaced any file of another format.
int logo_files_of(std::int64_t boutique_id)
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator(logo_store::logos_dir()))
        if (entry.path().stem() == std::to_string(boutique_id))
            ++count;
    return count;
}

} // namespace

TEST(LogoStore, StoresTheLogoInTheLogosFolder)
{
    support::TestDatabase database;
    const std::string png = sample_image("png");
    const auto saved = logo_store::save_logo(7, png, "image/png");
    ASSERT_TRUE(saved.ok) << saved.message;
    EXPECT_EQ(saved.message, "Logo enregistré.");
    EXPECT_EQ(*saved.object, core::config().data_dir / "logos" / "7.png");
    EXPECT_EQ(support::read_file(*saved.object), png);
    EXPECT_EQ(logo_store::logo_path_for(7), saved.object);
    // The URL carries only the id, not the extension.
    EXPECT_EQ(logo_store::logo_url(7), "/boutique-logo/7");
}

TEST(LogoStore, AcceptsExactlyTwoMebibytes)
{
    support::TestDatabase database;
    // Bytes after the end of a PNG are no part of the image: they bring this one to exactly 2 MiB.
    std::string largest = sample_image("png");
    largest.resize(2097152, '\0');
    const auto accepted = logo_store::save_logo(1, largest, "image/png");
    EXPECT_TRUE(accepted.ok) << accepted.message;
    // One byte over the limit is refused on size before its content is examined, since these 'x'
    // bytes are no image. The message gives the size in Ko, 2097153 / 1024, about 2048.
    const auto refused = logo_store::save_logo(2, std::string(2097153, 'x'), "image/png");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "Fichier trop lourd (2048 Ko). Maximum : 2 Mo.");
    // A refused upload leaves no file for that id.
    EXPECT_EQ(logo_store::logo_path_for(2), std::nullopt);
}

TEST(LogoStore, RefusesOtherTypesWithTheDeclaredType)
{
    support::TestDatabase database;
    const auto refused = logo_store::save_logo(1, "<svg/>", "image/svg+xml");
    EXPECT_FALSE(refused.ok);
    // A type the store does not take is refused, and the message repeats the declared type.
    EXPECT_EQ(refused.message, "Format non supporté (image/svg+xml). Utilisez PNG ou JPEG.");
    EXPECT_EQ(logo_store::logo_path_for(1), std::nullopt);
}

TEST(LogoStore, JpegTypesBothGiveTheJpgExtension)
{
    support::TestDatabase database;
    const std::string jpeg = sample_image("jpeg");
    // image/jpeg and image/jpg are both stored as .jpg; WebP keeps .webp.
    EXPECT_EQ(logo_store::save_logo(1, jpeg, "image/jpeg").object->extension(), ".jpg");
    EXPECT_EQ(logo_store::save_logo(2, jpeg, "image/jpg").object->extension(), ".jpg");
    EXPECT_EQ(logo_store::save_logo(3, sample_image("webp"), "image/webp").object->extension(), ".webp");
}

TEST(LogoStore, PngAfterJpegLeavesOnlyThePng)
{
    support::TestDatabase database;
    const std::string png = sample_image("png");
    ASSERT_TRUE(logo_store::save_logo(4, sample_image("jpeg"), "image/jpeg").ok);
    ASSERT_TRUE(logo_store::save_logo(4, png, "image/png").ok);
    // Saving a PNG for the same id removes the older .jpg, leaving one file.
    EXPECT_EQ(logo_files_of(4), 1);
    EXPECT_EQ(logo_store::logo_path_for(4)->extension(), ".png");
    EXPECT_EQ(support::read_file(*logo_store::logo_path_for(4)), png);
}

TEST(LogoStore, ARefusedUploadKeepsThePreviousLogo)
{
    support::TestDatabase database;
    const std::string old = sample_image("png");
    ASSERT_TRUE(logo_store::save_logo(5, old, "image/png").ok);
    // A type the store does not take, and a PNG type with non-PNG bytes, are both refused without
    // touching the saved logo.
    EXPECT_FALSE(logo_store::save_logo(5, "GIF", "image/gif").ok);
    EXPECT_FALSE(logo_store::save_logo(5, "PNG", "image/png").ok);
    EXPECT_EQ(support::read_file(*logo_store::logo_path_for(5)), old);
}

TEST(LogoStore, ContentMustBeTheImageItsTypeClaims)
{
    support::TestDatabase database;
    const std::string png = sample_image("png");
    const std::string jpeg = sample_image("jpeg", 64, 64);
    struct Case {
        const char* name;
        std::string content;
        const char* content_type;
        const char* message;
    };
    // The declared type picks the format the bytes are checked against. Text, another format, a
    // truncated file or empty content each fail with that format's message, and no file is kept.
    const Case cases[] = {
        {"text", "<script>alert(1)</script>", "image/png", "Le fichier n'est pas une image PNG valide."},
        {"a PNG declared as JPEG", png, "image/jpeg", "Le fichier n'est pas une image JPEG valide."},
        {"a JPEG declared as WebP", jpeg, "image/webp", "Le fichier n'est pas une image WebP valide."},
        {"a PNG cut in half", png.substr(0, png.size() / 2), "image/png", "Le fichier n'est pas une image PNG valide."},
        {"a JPEG cut short", jpeg.substr(0, jpeg.size() * 2 / 3), "image/jpg",
            "Le fichier n'est pas une image JPEG valide."},
        {"nothing", "", "image/png", "Le fichier n'est pas une image PNG valide."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = logo_store::save_logo(8, c.content, c.content_type);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.message, c.message);
        EXPECT_EQ(logo_store::logo_path_for(8), std::nullopt);
    }
}

TEST(LogoStore, DeletesTheLogo)
{
    support::TestDatabase database;
    ASSERT_TRUE(logo_store::save_logo(6, sample_image("webp"), "image/webp").ok);
    // Deleting reports whether a file existed: true the first time, false once it is gone, after
    // which the URL is empty too.
    EXPECT_TRUE(logo_store::delete_logo(6));
    EXPECT_EQ(logo_store::logo_path_for(6), std::nullopt);
    EXPECT_EQ(logo_store::logo_url(6), std::nullopt);
    EXPECT_FALSE(logo_store::delete_logo(6));
}

TEST(LogoStore, MediaTypeFollowsTheExtension)
{
    EXPECT_EQ(logo_store::media_type_of("1.jpg"), "image/jpeg");
    EXPECT_EQ(logo_store::media_type_of("1.jpeg"), "image/jpeg");
    EXPECT_EQ(logo_store::media_type_of("1.webp"), "image/webp");
    EXPECT_EQ(logo_store::media_type_of("1.png"), "image/png");
    // An unknown extension falls back to image/png.
    EXPECT_EQ(logo_store::media_type_of("1.gif"), "image/png");
}
