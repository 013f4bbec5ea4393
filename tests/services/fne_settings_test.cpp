/*
 * Tests how get_fne_config builds the FNE settings from a JSON file in the data directory and from
 * FNE_ environment variables, a variable winning over the file key by key. Each test starts with
 * every FNE variable cleared and checks normalisation of modes, codes and addresses, fallbacks for
 * unknown modes, exemption codes and rates, and the rule that a mode aimed at the other platform's
 * address turns the feature off.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config.h"
#include "core/json_file.h"
#include "services/fne_settings.h"
#include "support/captured_log.h"
#include "support/database.h"
#include "support/temp_dir.h"

using fne_settings::FneConfig;

namespace {

// Every variable the settings read, cleared for each test.
constexpr const char* FNE_VARIABLES[] = {"FNE_MODE", "FNE_API_KEY", "FNE_BASE_URL", "FNE_NCC",
    "FNE_CODE_EXONERATION", "FNE_TAUX_TAXE", "FNE_CHEMIN_CERTIFICATION"};

/// A fresh data directory and no FNE variable in the environment, whatever the machine running the tests has.
class FneSettings : public ::testing::Test {
protected:
    FneSettings()
    {
        // A null value clears the variable while the guard lives.
        for (const char* name : FNE_VARIABLES)
            m_cleared.push_back(std::make_unique<support::ScopedEnv>(name, nullptr));
    }

    void write_file(const nlohmann::ordered_json& content)
    {
        // Writes the settings file at the path get_fne_config reads from.
        core::write_json_object(core::config().data_dir / fne_settings::FNE_FILE, content);
    }

    void set_env(const char* name, const char* value)
    {
        // The guard is kept until the end of the test, so the variable stays set for every call in
        // it.
        m_set.push_back(std::make_unique<support::ScopedEnv>(name, value));
    }

    support::TestDatabase m_database;

private:
    std::vector<std::unique_ptr<support::ScopedEnv>> m_cleared;
    // Members are destroyed in reverse order, so the set variables are released before the
    // clearing guards.
    std::vector<std::unique_ptr<support::ScopedEnv>> m_set;
};

struct RateCase {
    std::string_view name;
    const char* value;
    int expected;
};

// Rates are rounded half to even, with a decimal comma accepted: 17.5 and 18.5 both give 18, 8,6
// gives 9, and 8.5 gives 8, which is not a known rate and falls to 0 like 12 and unreadable or
// blank text.
constexpr RateCase RATES[] = {
    {"standard rate", "18", 18},
    {"reduced rate", "9", 9},
    {"half rounds to even, up", "17.5", 18},
    {"half rounds to even, down", "18.5", 18},
    {"decimal comma", "8,6", 9},
    {"unknown rate", "12", 0},
    {"rounds to an unknown rate", "8.5", 0},
    {"unreadable", "dix-huit", 0},
    {"blank", "  ", 0},
};

} // namespace

TEST_F(FneSettings, DefaultsLeaveTheFeatureOff)
{
    const FneConfig config = fne_settings::get_fne_config();
    EXPECT_EQ(config.mode, "off");
    EXPECT_EQ(config.api_key, "");
    EXPECT_EQ(config.base_url, "http://54.247.95.108/ws");
    EXPECT_EQ(config.ncc_emetteur, "");
    EXPECT_EQ(config.code_exoneration, "TVAD");
    EXPECT_EQ(config.taux_taxe, 0);
    EXPECT_EQ(config.chemin_certification, "/external/invoices/sign");
    EXPECT_FALSE(config.actif());
    EXPECT_FALSE(config.officielle());
    EXPECT_FALSE(fne_settings::fne_active());
}

TEST_F(FneSettings, ReadsTheFileWhenNoVariableIsSet)
{
    // The mode is padded and mixed case, the code is lowercase and the address has a trailing
    // slash, to show each is normalised.
    write_file({{"mode", " Test "}, {"api_key", "cle-fichier"}, {"ncc_emetteur", "5102344M"},
        {"code_exoneration", "tvac"}, {"taux_taxe", 18}, {"base_url", "http://localhost:9000/ws/"}});
    const FneConfig config = fne_settings::get_fne_config();
    EXPECT_EQ(config.mode, "test");
    EXPECT_EQ(config.api_key, "cle-fichier");
    EXPECT_EQ(config.ncc_emetteur, "5102344M");
    EXPECT_EQ(config.code_exoneration, "TVAC");
    EXPECT_EQ(config.taux_taxe, 18);
    EXPECT_EQ(config.base_url, "http://localhost:9000/ws");
    EXPECT_TRUE(config.actif());
    EXPECT_FALSE(config.officielle());
}

TEST_F(FneSettings, EnvironmentWinsOverTheFile)
{
    // Only the key and rate come from the environment; the mode still comes from the file.
    write_file({{"mode", "test"}, {"api_key", "cle-fichier"}, {"taux_taxe", 9}});
    set_env("FNE_API_KEY", "cle-env");
    set_env("FNE_TAUX_TAXE", "18");
    const FneConfig config = fne_settings::get_fne_config();
    EXPECT_EQ(config.mode, "test");
    EXPECT_EQ(config.api_key, "cle-env");
    EXPECT_EQ(config.taux_taxe, 18);
}

TEST_F(FneSettings, AnEmptyVariableCountsAsUnset)
{
    write_file({{"api_key", "cle-fichier"}});
    // An empty variable does not hide the file's key.
    set_env("FNE_API_KEY", "");
    EXPECT_EQ(fne_settings::get_fne_config().api_key, "cle-fichier");
}

TEST_F(FneSettings, ProductionDefaultsToTheProductionAddress)
{
    // The mode is matched regardless of case.
    set_env("FNE_MODE", "PRODUCTION");
    set_env("FNE_API_KEY", "cle");
    const FneConfig config = fne_settings::get_fne_config();
    EXPECT_EQ(config.mode, "production");
    EXPECT_EQ(config.base_url, "https://www.services.fne.dgi.gouv.ci/ws");
    EXPECT_TRUE(config.actif());
    EXPECT_TRUE(config.officielle());
    EXPECT_TRUE(fne_settings::fne_officielle());
}

TEST_F(FneSettings, AnUnknownModeIsOffWithAWarning)
{
    const support::CapturedLog log("orva.fne");
    // An unknown mode is not read as a shortened production.
    set_env("FNE_MODE", "prod");
    set_env("FNE_API_KEY", "cle");
    EXPECT_EQ(fne_settings::get_fne_config().mode, "off");
    EXPECT_FALSE(fne_settings::fne_active());
    EXPECT_TRUE(log.contains("Mode FNE inconnu ('prod') : le dispositif reste désactivé."));
}

TEST_F(FneSettings, WithoutAnApiKeyCertificationIsInactive)
{
    set_env("FNE_MODE", "test");
    EXPECT_FALSE(fne_settings::get_fne_config().actif());
}

TEST_F(FneSettings, ProductionAimedAtTheTestPlatformIsOff)
{
    const support::CapturedLog log("orva.fne");
    set_env("FNE_MODE", "production");
    set_env("FNE_API_KEY", "cle");
    set_env("FNE_BASE_URL", "http://54.247.95.108/ws");
    const FneConfig config = fne_settings::get_fne_config();
    EXPECT_EQ(config.mode, "off");
    EXPECT_FALSE(config.actif());
    EXPECT_TRUE(log.contains(
        "FNE : mode 'production' incohérent avec l'URL 'http://54.247.95.108/ws' — dispositif désactivé."));
}

TEST_F(FneSettings, TestAimedAtTheProductionPlatformIsOff)
{
    set_env("FNE_MODE", "test");
    set_env("FNE_API_KEY", "cle");
    // The address comparison ignores case, so an uppercased production address still counts as
    // production.
    set_env("FNE_BASE_URL", "HTTPS://WWW.SERVICES.FNE.DGI.GOUV.CI/ws");
    EXPECT_EQ(fne_settings::get_fne_config().mode, "off");
}

TEST_F(FneSettings, UnknownExemptionCodeFallsBackToTvad)
{
    set_env("FNE_CODE_EXONERATION", "TVAX");
    EXPECT_EQ(fne_settings::get_fne_config().code_exoneration, "TVAD");
}

TEST_F(FneSettings, RatesAreRoundedAndLimitedToTheKnownOnes)
{
    for (const RateCase& c : RATES) {
        SCOPED_TRACE(c.name);
        // A guard local to the loop, so each case sets the rate alone and releases it before the
        // next.
        support::ScopedEnv rate("FNE_TAUX_TAXE", c.value);
        EXPECT_EQ(fne_settings::get_fne_config().taux_taxe, c.expected);
    }
}

TEST_F(FneSettings, AnUnknownRateLeavesAWarning)
{
    const support::CapturedLog log("orva.fne");
    set_env("FNE_TAUX_TAXE", "12");
    EXPECT_EQ(fne_settings::get_fne_config().taux_taxe, 0);
    EXPECT_TRUE(log.contains("Taux de TVA inconnu (12) : retour à 0 %."));
}

TEST_F(FneSettings, AnUnreadableFileCountsAsEmpty)
{
    // Text that is not valid JSON is written directly, bypassing the JSON writer.
    std::ofstream(core::config().data_dir / fne_settings::FNE_FILE) << "{ pas du json";
    EXPECT_EQ(fne_settings::get_fne_config().mode, "off");
}
