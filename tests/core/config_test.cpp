#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "core/config.h"
#include "support/temp_dir.h"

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
        EXPECT_NE(std::string(e.what()).find("ORVA_CORE_TIMEOUT"), std::string::npos);
    }
}
