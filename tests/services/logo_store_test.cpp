#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/config.h"
#include "services/logo_store.h"
#include "support/database.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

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
    const auto saved = logo_store::save_logo(7, "PNG-BYTES", "image/png");
    ASSERT_TRUE(saved.ok) << saved.message;
    EXPECT_EQ(saved.message, "Logo enregistré.");
    EXPECT_EQ(*saved.object, core::config().data_dir / "logos" / "7.png");
    EXPECT_EQ(support::read_file(*saved.object), "PNG-BYTES");
    EXPECT_EQ(logo_store::logo_path_for(7), saved.object);
    EXPECT_EQ(logo_store::logo_url(7), "/boutique-logo/7");
}

TEST(LogoStore, AcceptsExactlyTwoMebibytes)
{
    support::TestDatabase database;
    EXPECT_TRUE(logo_store::save_logo(1, std::string(2097152, 'x'), "image/png").ok);
    const auto refused = logo_store::save_logo(2, std::string(2097153, 'x'), "image/png");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "Fichier trop lourd (2048 Ko). Maximum : 2 Mo.");
    EXPECT_EQ(logo_store::logo_path_for(2), std::nullopt);
}

TEST(LogoStore, RefusesOtherTypesWithTheDeclaredType)
{
    support::TestDatabase database;
    const auto refused = logo_store::save_logo(1, "<svg/>", "image/svg+xml");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "Format non supporté (image/svg+xml). Utilisez PNG ou JPEG.");
    EXPECT_EQ(logo_store::logo_path_for(1), std::nullopt);
}

TEST(LogoStore, JpegTypesBothGiveTheJpgExtension)
{
    support::TestDatabase database;
    EXPECT_EQ(logo_store::save_logo(1, "a", "image/jpeg").object->extension(), ".jpg");
    EXPECT_EQ(logo_store::save_logo(2, "b", "image/jpg").object->extension(), ".jpg");
    EXPECT_EQ(logo_store::save_logo(3, "c", "image/webp").object->extension(), ".webp");
}

TEST(LogoStore, PngAfterJpegLeavesOnlyThePng)
{
    support::TestDatabase database;
    ASSERT_TRUE(logo_store::save_logo(4, "JPEG", "image/jpeg").ok);
    ASSERT_TRUE(logo_store::save_logo(4, "PNG", "image/png").ok);
    EXPECT_EQ(logo_files_of(4), 1);
    EXPECT_EQ(logo_store::logo_path_for(4)->extension(), ".png");
    EXPECT_EQ(support::read_file(*logo_store::logo_path_for(4)), "PNG");
}

TEST(LogoStore, ARefusedUploadKeepsThePreviousLogo)
{
    support::TestDatabase database;
    ASSERT_TRUE(logo_store::save_logo(5, "OLD", "image/png").ok);
    EXPECT_FALSE(logo_store::save_logo(5, "GIF", "image/gif").ok);
    EXPECT_EQ(support::read_file(*logo_store::logo_path_for(5)), "OLD");
}

TEST(LogoStore, DeletesTheLogo)
{
    support::TestDatabase database;
    ASSERT_TRUE(logo_store::save_logo(6, "X", "image/webp").ok);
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
    EXPECT_EQ(logo_store::media_type_of("1.gif"), "image/png");
}
