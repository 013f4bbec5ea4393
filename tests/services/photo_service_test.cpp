/*
 * Exercises the photo store of a repair on a test database and its uploads folder. add_photo reads
 * a stream and checks the kind, MIME type, leading bytes, size and per-repair count; an accepted
 * upload is written under a random name and recorded with its digest. Each fixture test has one
 * client and one repair, uploads through the upload helper and counts the files in that repair's
 * folder, which shows that refused or failed uploads leave nothing behind. Further tests cover the
 * 20-photo limit under two concurrent sessions, a folder that cannot be created, listing order,
 * deletion and the name checks of photo_path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/session.h"
#include "services/photo_service.h"
#include "support/captured_log.h"
#include "support/database.h"
#include "support/images.h"
#include "support/temp_dir.h"
#include "support/workshop_rows.h"

namespace fs = std::filesystem;
using photo_service::PhotoUpload;
using records::RepairPhoto;

namespace {

/// Bytes that begin like a JPEG file, `size` in all.
std::string jpeg_bytes(std::size_t size)
{
    // Three leading bytes followed by 'j' padding, so only the start looks like an image. size is
    // the full length, which makes jpeg_bytes(MAX_BYTES_PER_PHOTO) exactly the limit.
    std::string bytes = "\xFF\xD8\xFF";
    bytes.resize(size, 'j');
    return bytes;
}

/// A WAV sound: a RIFF file, but not a WebP image.
std::string wav_bytes()
{
    // The explicit length 16 keeps the embedded zero bytes in the string. Because the data begins
    // with RIFF, only the format tag after the size field tells it apart from a WebP file.
    return std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + std::string(64, '\0');
}

class PhotoServiceTest : public ::testing::Test {
protected:
    PhotoServiceTest()
    {
        const std::int64_t client = support::create_client("Koné", "0707").id;
        m_repair_id = support::add_repair({.client_id = client, .reference = "ORV-PH0T"});
    }

    // With the default arguments, the upload is a valid JPEG "before" photo at the service's own
    // size limit. Each call wraps the content in a fresh stream.
    core::Outcome<RepairPhoto> upload(const std::string& content, const std::string& mime = "image/jpeg",
        const std::string& kind = "before", std::int64_t max_bytes = photo_service::MAX_BYTES_PER_PHOTO)
    {
        std::istringstream stream(content);
        return photo_service::add_photo(m_session,
            PhotoUpload{.repair_id = m_repair_id, .kind = kind, .mime_type = mime, .max_bytes = max_bytes}, stream);
    }

    // Returns 0 when the folder was never created, which is the expected state after a refusal
    // that happens before any write.
    std::size_t files_on_disk() const
    {
        const fs::path folder = photo_service::repair_dir(m_repair_id);
        if (!fs::exists(folder))
            return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    // Declared first, so the test database is built before m_session and before the constructor
    // body adds rows.
    support::TestDatabase m_database;
    db::Session m_session;
    std::int64_t m_repair_id = 0;
};

} // namespace

TEST_F(PhotoServiceTest, StoresEachUploadUnderANewRandomNameWithItsDigest)
{
    std::string content = "\xFF\xD8\xFF";
    // 3 leading bytes plus 10 × 4 characters gives 43 bytes, the size_bytes expected below.
    for (int i = 0; i < 10; ++i)
        content += "orva";
    const core::Outcome<RepairPhoto> first = upload(content);
    const core::Outcome<RepairPhoto> second = upload(content);
    ASSERT_TRUE(first.ok) << first.message;
    ASSERT_TRUE(second.ok) << second.message;

    EXPECT_TRUE(std::regex_match(first.object->filename, std::regex("[0-9a-f]{32}\\.jpg"))) << first.object->filename;
    // Identical bytes uploaded twice get two different names but the same digest, so the stored
    // name does not depend on the content.
    EXPECT_NE(first.object->filename, second.object->filename);
    EXPECT_EQ(first.object->sha256, "73e44a117aeada81e62fcfbba29c9529a2e8be9a0490f56b7071fc30b2eb1cfc");
    EXPECT_EQ(second.object->sha256, first.object->sha256);
    EXPECT_EQ(first.object->size_bytes, 43);
    EXPECT_EQ(first.object->mime_type, "image/jpeg");
    const std::optional<fs::path> path = photo_service::photo_path(*first.object);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, photo_service::repair_dir(m_repair_id) / first.object->filename);
    EXPECT_EQ(support::read_file(*path), content);
    // Only the owner's read and write bits remain on the stored file.
    EXPECT_EQ(fs::status(*path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    const std::optional<RepairPhoto> stored = photo_service::get_photo(m_session, first.object->id);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->sha256, first.object->sha256);
}

TEST_F(PhotoServiceTest, AcceptsEveryFormatUpToTheSizeLimit)
{
    EXPECT_TRUE(upload(support::sample_image("png"), "image/png").ok);
    EXPECT_TRUE(upload(support::sample_image("webp"), "image/webp", "after").ok);
    // Exactly MAX_BYTES_PER_PHOTO (5242880 bytes) is accepted; the "one byte over" case below is
    // refused.
    const core::Outcome<RepairPhoto> largest = upload(jpeg_bytes(photo_service::MAX_BYTES_PER_PHOTO));
    ASSERT_TRUE(largest.ok) << largest.message;
    EXPECT_EQ(largest.object->size_bytes, 5242880);
    EXPECT_EQ(files_on_disk(), 3U);
}

TEST_F(PhotoServiceTest, RefusalsLeaveNoFileAndNoRecord)
{
    struct Case {
        const char* name;
        std::string content;
        std::string mime;
        std::string kind;
        std::int64_t max_bytes;
        std::string message;
    };
    const std::int64_t max = photo_service::MAX_BYTES_PER_PHOTO;
    // Each case breaks one check. The "own limit" case shows that the per-upload max_bytes is used
    // and printed in megabytes, so 1048576 bytes appears as "1 Mo".
    const Case cases[] = {
        {"kind", jpeg_bytes(10), "image/jpeg", "avant", max, "Type invalide (avant). Attendu: ('before', 'after')"},
        {"gif", "GIF89a", "image/gif", "before", max, "Format non supporté (image/gif). Acceptés : JPEG, PNG, WebP."},
        {"no type", jpeg_bytes(10), "", "before", max, "Format non supporté (). Acceptés : JPEG, PNG, WebP."},
        {"png as jpeg", support::sample_image("png"), "image/jpeg", "before", max,
            "Ce fichier n'est pas une image JPG valide."},
        {"jpeg as png", jpeg_bytes(100), "image/png", "after", max, "Ce fichier n'est pas une image PNG valide."},
        {"wav as webp", wav_bytes(), "image/webp", "before", max, "Ce fichier n'est pas une image WEBP valide."},
        {"one byte over", jpeg_bytes(5242881), "image/jpeg", "before", max, "Fichier trop volumineux (> 5 Mo)."},
        {"own limit", jpeg_bytes(2 * 1048576), "image/jpeg", "before", 1048576, "Fichier trop volumineux (> 1 Mo)."},
        {"empty", "", "image/jpeg", "before", max, "Fichier vide."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const core::Outcome<RepairPhoto> outcome = upload(c.content, c.mime, c.kind, c.max_bytes);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.message, c.message);
        // Checked after every case, so a stray file left by an earlier refusal also fails the
        // later cases.
        EXPECT_EQ(files_on_disk(), 0U);
        EXPECT_EQ(photo_service::count_photos(m_session, m_repair_id), 0);
    }
}

TEST_F(PhotoServiceTest, TheTwentyFirstPhotoIsRefused)
{
    // The kinds alternate, which shows that before and after photos count toward the same limit.
    for (int i = 0; i < photo_service::MAX_PHOTOS_PER_REPAIR; ++i)
        ASSERT_TRUE(upload(jpeg_bytes(20), "image/jpeg", i % 2 ? "after" : "before").ok);
    EXPECT_EQ(upload(jpeg_bytes(20)).message, "Limite atteinte (20 photos max par réparation).");
    EXPECT_EQ(files_on_disk(), 20U);
}

TEST_F(PhotoServiceTest, TwoUploadsForTheLastPlaceOneWinsAndTheOtherLeavesNoFile)
{
    for (int i = 0; i < photo_service::MAX_PHOTOS_PER_REPAIR - 1; ++i)
        ASSERT_TRUE(upload(jpeg_bytes(20)).ok);
    // The latch releases both threads only after each has built its own session and 256 KiB of
    // content, so their add_photo calls overlap.
    std::latch start(2);
    std::vector<core::Outcome<RepairPhoto>> outcomes(2);
    const auto workstation = [&](int index) {
        db::Session session;
        std::istringstream content(jpeg_bytes(256 * 1024));
        start.arrive_and_wait();
        outcomes[index] = photo_service::add_photo(session,
            PhotoUpload{.repair_id = m_repair_id, .kind = "after", .mime_type = "image/jpeg"}, content);
    };
    std::thread one(workstation, 0);
    std::thread two(workstation, 1);
    one.join();
    two.join();

    // Exactly one of the two uploads succeeds; the other gets the limit message and leaves neither
    // a row nor a file.
    EXPECT_NE(outcomes[0].ok, outcomes[1].ok);
    EXPECT_EQ((outcomes[0].ok ? outcomes[1] : outcomes[0]).message, "Limite atteinte (20 photos max par réparation).");
    EXPECT_EQ(photo_service::count_photos(m_session, m_repair_id), 20);
    EXPECT_EQ(files_on_disk(), 20U);
}

TEST_F(PhotoServiceTest, AFileThatCannotBeWrittenIsReportedAndLeavesNoRecord)
{
    const support::CapturedLog log("orva.photos");
    fs::create_directories(photo_service::uploads_dir());
    // A plain file sitting where the repair's folder should be makes the write fail. The service
    // is expected to log the reason and add no record.
    std::ofstream(photo_service::repair_dir(m_repair_id)) << "a file where the folder should be";
    EXPECT_EQ(upload(jpeg_bytes(20)).message, "Erreur lors de l'enregistrement du fichier.");
    EXPECT_TRUE(log.contains("Échec écriture photo: "));
    EXPECT_EQ(photo_service::count_photos(m_session, m_repair_id), 0);
}

TEST_F(PhotoServiceTest, ListsAfterBeforeBeforeAndDeletesTheRecordThenTheFile)
{
    const RepairPhoto first_before = *upload(jpeg_bytes(20), "image/jpeg", "before").object;
    const RepairPhoto after = *upload(jpeg_bytes(20), "image/jpeg", "after").object;
    const RepairPhoto second_before = *upload(jpeg_bytes(20), "image/jpeg", "before").object;
    std::vector<std::int64_t> order;
    for (const RepairPhoto& photo : photo_service::list_photos_for_repair(m_session, m_repair_id))
        order.push_back(photo.id);
    // After photos come first, then before photos in upload order.
    EXPECT_EQ(order, (std::vector<std::int64_t>{after.id, first_before.id, second_before.id}));

    EXPECT_TRUE(photo_service::delete_photo(m_session, after.id));
    EXPECT_FALSE(photo_service::get_photo(m_session, after.id).has_value());
    // photo_path still resolves for the deleted record, but the file itself is gone.
    EXPECT_FALSE(fs::exists(*photo_service::photo_path(after)));
    EXPECT_EQ(files_on_disk(), 2U);
    // Deleting the same id a second time returns false.
    EXPECT_FALSE(photo_service::delete_photo(m_session, after.id));

    photo_service::purge_repair_dir(m_repair_id);
    EXPECT_FALSE(fs::exists(photo_service::repair_dir(m_repair_id)));
    // purge_repair_dir on a folder that no longer exists is expected to do nothing and not throw.
    photo_service::purge_repair_dir(m_repair_id);  // nothing left to purge: quiet
}

TEST(PhotoPaths, StayInsideTheRepairsFolder)
{
    const support::TestDatabase database;
    // These names are all rejected: names that climb out of the folder, absolute paths, a wrong
    // extension, upper-case hex, a slash inside the name, and a name with no stem. The accepted
    // shape is 32 lower-case hex digits plus an image extension.
    const char* unsafe[] = {"../../orva.db", "/etc/passwd", "0123456789abcdef0123456789abcdef.exe",
        "0123456789ABCDEF0123456789ABCDEF.jpg", "0123456789abcdef0123456789abcde/.jpg", ".jpg", ""};
    for (const char* name : unsafe) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(photo_service::photo_path(RepairPhoto{.repair_id = 1, .filename = name}).has_value());
    }
    const std::string stored = "0123456789abcdef0123456789abcdef.webp";
    // The folder is uploads_dir joined with the repair id written as text.
    EXPECT_EQ(photo_service::photo_path(RepairPhoto{.repair_id = 7, .filename = stored}),
        photo_service::uploads_dir() / "7" / stored);
}
