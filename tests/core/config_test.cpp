#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/config.h"
#include "support/captured_log.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

TEST(Config, BooleanSettingsAcceptOneTrueYesInAnyCase)
{
    struct Case {
        const char* value;
        bool expected;
    };
    const Case cases[] = {{"1", true}, {"true", true}, {"TRUE", true}, {"Yes", true}, {"on", false},
        {"0", false}, {"", false}, {" true", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        support::ScopedEnv debug("ORVA_DEBUG", c.value);
        EXPECT_EQ(core::env_flag("ORVA_DEBUG"), c.expected);
    }
    support::ScopedEnv unset("ORVA_DEBUG", nullptr);
    EXPECT_FALSE(core::env_flag("ORVA_DEBUG"));
}

TEST(Config, FirstStartCreatesTheKeyFileAndLaterStartsReadIt)
{
    support::TempDir dir;
    support::ScopedEnv data("ORVA_DATA_DIR", (dir / "data").c_str());
    support::ScopedEnv key("ORVA_SECRET_KEY", nullptr);

    const core::Config first = core::load_config();
    EXPECT_TRUE(fs::is_directory(dir / "data"));
    EXPECT_TRUE(std::regex_match(first.secret_key, std::regex("[0-9a-f]{64}")));
    const fs::path key_file = dir / "data" / ".secret_key";
    EXPECT_EQ(support::read_file(key_file), first.secret_key);
    EXPECT_EQ(fs::status(key_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_EQ(core::load_config().secret_key, first.secret_key);
}

TEST(Config, KeyFileWithTrailingLineEndGivesTheKeyWithoutIt)
{
    support::TempDir dir;
    support::ScopedEnv data("ORVA_DATA_DIR", dir.path().c_str());
    support::ScopedEnv key("ORVA_SECRET_KEY", "");
    std::ofstream(dir / ".secret_key") << "abc123\n";
    EXPECT_EQ(core::load_config().secret_key, "abc123");
}

TEST(Config, EnvironmentKeyWinsAndIsUsedUnchanged)
{
    support::TempDir dir;
    support::ScopedEnv data("ORVA_DATA_DIR", dir.path().c_str());
    support::ScopedEnv key("ORVA_SECRET_KEY", " my key ");
    EXPECT_EQ(core::load_config().secret_key, " my key ");
    EXPECT_FALSE(fs::exists(dir / ".secret_key"));
}

TEST(Config, DefaultsFollowCoteDIvoireAndTheDataDirectory)
{
    support::TempDir dir;
    support::ScopedEnv data("ORVA_DATA_DIR", dir.path().c_str());
    support::ScopedEnv db("ORVA_DB_PATH", nullptr);
    support::ScopedEnv company("ORVA_COMPANY", nullptr);
    support::ScopedEnv core_url("ORVA_CORE_URL", "https://core.example//");
    const core::Config c = core::load_config("/opt/orva/web");
    EXPECT_EQ(c.db_path, dir / "orva.db");
    EXPECT_EQ(c.db_url, "sqlite:///" + (dir / "orva.db").string());
    EXPECT_EQ(c.static_dir, fs::path("/opt/orva/web/static"));
    EXPECT_EQ(c.templates_dir, fs::path("/opt/orva/web/templates"));
    EXPECT_EQ(c.company_name, "ORVA TECHNOLOGIE");
    EXPECT_EQ(c.company_city, "Abidjan");
    EXPECT_EQ(c.session_lifetime_seconds(), 43200);
    EXPECT_EQ(c.core_url, "https://core.example");
    EXPECT_TRUE(c.core_enabled);
    EXPECT_DOUBLE_EQ(c.core_http_timeout, 8.0);
    EXPECT_EQ(c.core_identity_file, dir / ".core_identity.json");
}

TEST(Config, UnsetDataDirectoryFallsBackToTheHomeFolder)
{
    support::TempDir home;
    support::ScopedEnv data("ORVA_DATA_DIR", "");
    support::ScopedEnv home_env("HOME", home.path().c_str());
    EXPECT_EQ(core::resolve_data_dir(), home / ".orva_technologie");
    EXPECT_TRUE(fs::is_directory(home / ".orva_technologie"));
}

TEST(Config, NonNumericCoreTimeoutStopsTheLoad)
{
    support::TempDir dir;
    support::ScopedEnv data("ORVA_DATA_DIR", dir.path().c_str());
    {
        support::ScopedEnv timeout("ORVA_CORE_TIMEOUT", "2.5");
        EXPECT_DOUBLE_EQ(core::load_config().core_http_timeout, 2.5);
    }
    support::ScopedEnv timeout("ORVA_CORE_TIMEOUT", "huit");
    try {
        core::load_config();
        FAIL() << "a non-numeric time-out must stop the load";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(std::string(e.what()), HasSubstr("ORVA_CORE_TIMEOUT"));
    }
}

// ---- The secret key signs every session: a key that cannot be used stops the start.

namespace {

std::string load_error()
{
    try {
        core::load_config();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(the configuration loaded)";
}

fs::perms permissions_of(const fs::path& path)
{
    return fs::status(path).permissions() & fs::perms::all;
}

constexpr fs::perms OWNER_READ_WRITE = fs::perms::owner_read | fs::perms::owner_write;

} // namespace

TEST(SecretKey, UnusableKeyStopsTheLoadNamingItsSource)
{
    struct Case {
        const char* name;
        const char* environment;  // ORVA_SECRET_KEY, unset when null
        std::optional<std::string> file_content;  // the key file, a folder in its place when absent
        const char* named;
    };
    const Case cases[] = {
        {"empty key file (a first start on a full disk left it)", nullptr, "", ".secret_key"},
        {"key file of blanks", nullptr, " \n\t", ".secret_key"},
        {"a folder in place of the key file", nullptr, std::nullopt, ".secret_key"},
        {"variable of blanks", "   ", "", "ORVA_SECRET_KEY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::TempDir dir;
        support::ScopedEnv data("ORVA_DATA_DIR", dir.path().c_str());
        support::ScopedEnv key("ORVA_SECRET_KEY", c.environment);
        if (c.file_content)
            support::write_file(dir / ".secret_key", *c.file_content);
        else
            fs::create_directory(dir / ".secret_key");
        EXPECT_THAT(load_error(), HasSubstr(c.named)) << load_error();
    }
}

TEST(SecretKey, NewKeyFileIsWrittenWholeAndOwnerOnly)
{
    support::TempDir dir;
    support::ScopedEnv data("ORVA_DATA_DIR", dir.path().c_str());
    support::ScopedEnv key("ORVA_SECRET_KEY", nullptr);
    const std::string created = core::load_config().secret_key;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(std::count(names.begin(), names.end(), ".secret_key"), 1);
    for (const std::string& name : names)
        EXPECT_THAT(name, Not(HasSubstr(".secret_key."))) << "a temporary file was left: " << name;
    EXPECT_EQ(permissions_of(dir / ".secret_key"), OWNER_READ_WRITE);
    EXPECT_EQ(support::read_file(dir / ".secret_key"), created);
}

TEST(SecretKey, KeyFileOnAFullDiskIsNeverLeftEmpty)
{
    support::SmallDisk disk(64 * 1024);
    if (disk.unavailable())
        GTEST_SKIP() << *disk.unavailable();
    disk.fill();
    support::ScopedEnv data("ORVA_DATA_DIR", disk.path().c_str());
    support::ScopedEnv key("ORVA_SECRET_KEY", nullptr);
    EXPECT_THAT(load_error(), HasSubstr("Impossible d'écrire la clé secrète")) << load_error();
    EXPECT_FALSE(fs::exists(disk.path() / ".secret_key"));
}

TEST(SecretKey, KeyFileReadableByOthersIsMadeOwnerOnlyWithAWarning)
{
    support::CapturedLog log("orva");
    support::TempDir dir;
    support::ScopedEnv data("ORVA_DATA_DIR", dir.path().c_str());
    support::ScopedEnv key("ORVA_SECRET_KEY", nullptr);
    const std::string stored(64, 'k');
    support::write_file(dir / ".secret_key", stored);
    fs::permissions(dir / ".secret_key", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
        fs::perms::others_read);
    EXPECT_EQ(core::load_config().secret_key, stored);
    EXPECT_EQ(permissions_of(dir / ".secret_key"), OWNER_READ_WRITE);
    EXPECT_TRUE(log.contains("lisible par d'autres comptes")) << log.text();
    EXPECT_FALSE(log.contains(stored));
}

TEST(SecretKey, ShortKeyIsAcceptedWithAWarning)
{
    support::CapturedLog log("orva");
    support::TempDir dir;
    support::ScopedEnv data("ORVA_DATA_DIR", dir.path().c_str());
    {
        support::ScopedEnv key("ORVA_SECRET_KEY", "court-mais-réel");
        EXPECT_EQ(core::load_config().secret_key, "court-mais-réel");
        EXPECT_TRUE(log.contains("Clé secrète courte (15 caractères)")) << log.text();
        EXPECT_FALSE(log.contains("court-mais-réel"));
    }
    support::ScopedEnv key("ORVA_SECRET_KEY", std::string(32, 'k').c_str());
    const std::size_t lines = log.lines().size();
    core::load_config();
    EXPECT_EQ(log.lines().size(), lines);
}

TEST(DataDirectory, FolderIsOwnerOnlyAndItsFilesToo)
{
    support::TempDir root;
    const fs::path dir = root / "data";
    fs::create_directories(dir / "logs");
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
        fs::perms::others_read | fs::perms::others_exec);
    const fs::path shared_files[] = {dir / "app_settings.json", dir / "orva.db", dir / "orva.db-wal",
        dir / "logs" / "orva_20260101.log"};
    for (const fs::path& file : shared_files) {
        support::write_file(file, "");
        fs::permissions(file, OWNER_READ_WRITE | fs::perms::group_read | fs::perms::others_read);
    }
    support::ScopedEnv data("ORVA_DATA_DIR", dir.c_str());
    support::ScopedEnv db("ORVA_DB_PATH", nullptr);
    core::load_config();
    EXPECT_EQ(permissions_of(dir), fs::perms::owner_all);
    for (const fs::path& file : shared_files)
        EXPECT_EQ(permissions_of(file), OWNER_READ_WRITE) << file;
}

TEST(DataDirectory, NewDatabaseFileIsOwnerOnly)
{
    support::TempDir dir;
    support::ScopedEnv data("ORVA_DATA_DIR", dir.path().c_str());
    support::ScopedEnv db("ORVA_DB_PATH", nullptr);
    const core::Config config = core::load_config();
    ASSERT_TRUE(fs::exists(config.db_path));
    EXPECT_EQ(fs::file_size(config.db_path), 0u);  // an empty file is an empty database to SQLite
    EXPECT_EQ(permissions_of(config.db_path), OWNER_READ_WRITE);
}
