#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/preparation.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct ParseCase {
    const char* name;
    std::string content;
    std::vector<launcher::EnvSetting> expected;
};

std::string value_of(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? "<unset>" : value;
}

} // namespace

TEST(EnvFile, ParsesSettingsLineByLine)
{
    const ParseCase cases[] = {
        {"outer spaces trimmed, inner kept", "ORVA_COMPANY = Mon Rivovod\n", {{"ORVA_COMPANY", "Mon Rivovod"}}},
        {"comment skipped", "# ORVA_COMPANY=Autre\n", {}},
        {"indented comment skipped", "   # ORVA_COMPANY=Autre\n", {}},
        {"line without equals skipped", "ORVA_COMPANY Mon Rivovod\n", {}},
        {"empty and blank lines skipped", "\n   \n\t\n", {}},
        {"split at the first equals", "ORVA_CORE_URL=http://core/?a=b\n", {{"ORVA_CORE_URL", "http://core/?a=b"}}},
        {"quotes kept", "ORVA_CITY=\"Bouaké\"\n", {{"ORVA_CITY", "\"Bouaké\""}}},
        {"no variable expansion", "ORVA_CURRENCY=$HOME\n", {{"ORVA_CURRENCY", "$HOME"}}},
        {"empty value kept", "ORVA_CITY=\n", {{"ORVA_CITY", ""}}},
        {"empty name skipped", " = valeur\n", {}},
        {"Windows line ends", "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
        {"last line without line end", "A=1\nB=2", {{"A", "1"}, {"B", "2"}}},
        {"byte order mark ignored", "\xEF\xBB\xBFORVA_COMPANY=X\n", {{"ORVA_COMPANY", "X"}}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(launcher::parse_env_file(c.content), c.expected);
    }
}

TEST(EnvFile, SetsOnlyWhatTheEnvironmentDoesNotHold)
{
    support::TempDir dir;
    support::ScopedEnv company("ORVA_COMPANY", nullptr);
    support::ScopedEnv city("ORVA_CITY", nullptr);
    support::ScopedEnv currency("ORVA_CURRENCY", nullptr);
    support::ScopedEnv data_dir("ORVA_DATA_DIR", "/dossier/du/lanceur");
    support::ScopedEnv debug("ORVA_DEBUG", "");
    support::write_file(dir / "orva.env",
        "# Réglages de la boutique\n"
        "ORVA_COMPANY = Mon Rivovod\n"
        "CETTE LIGNE N'A PAS DE SIGNE EGAL\n"
        "ORVA_DATA_DIR=/ailleurs\n"
        "ORVA_DEBUG=1\n"
        "ORVA_CITY=\"Bouaké\"\n"
        "ORVA_CURRENCY=$HOME\n");

    EXPECT_TRUE(launcher::load_env_file(dir / "orva.env"));

    EXPECT_EQ(value_of("ORVA_COMPANY"), "Mon Rivovod");
    EXPECT_EQ(value_of("ORVA_DATA_DIR"), "/dossier/du/lanceur");
    EXPECT_EQ(value_of("ORVA_DEBUG"), "");  // Set but empty still counts as set.
    EXPECT_EQ(value_of("ORVA_CITY"), "\"Bouaké\"");
    EXPECT_EQ(value_of("ORVA_CURRENCY"), "$HOME");
}

TEST(EnvFile, MissingFileChangesNothing)
{
    support::TempDir dir;
    support::ScopedEnv company("ORVA_COMPANY", nullptr);
    EXPECT_FALSE(launcher::load_env_file(dir / "orva.env"));
    EXPECT_EQ(value_of("ORVA_COMPANY"), "<unset>");
}

TEST(DayLog, IsNamedAfterTheLocalDate)
{
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;  // March
    local.tm_mday = 7;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
    EXPECT_EQ(launcher::day_log_file("/donnees", when), fs::path("/donnees/logs/orva_20240307.log"));
}
