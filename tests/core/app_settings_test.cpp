#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/app_settings.h"
#include "core/config.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class AppSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::Config c;
        c.data_dir = m_dir.path();
        core::install_config(c);
    }

    void write_file(const std::string& content) { std::ofstream(core::settings_file()) << content; }

    nlohmann::ordered_json read_file() const
    {
        std::ifstream in(core::settings_file());
        return nlohmann::ordered_json::parse(in);
    }

    support::TempDir m_dir;
    support::ScopedEnv m_code{"ORVA_DEFAULT_COUNTRY_CODE", nullptr};
    support::ScopedEnv m_currency{"ORVA_DEFAULT_CURRENCY", nullptr};
    support::ScopedEnv m_country{"ORVA_DEFAULT_COUNTRY", nullptr};
    support::ScopedEnv m_public_url{"ORVA_PUBLIC_URL", nullptr};
};

} // namespace

TEST_F(AppSettings, WithoutEnvironmentOrFileTheFallbacksApply)
{
    const core::GeneralSettings s = core::get_settings();
    EXPECT_EQ(s.default_country_code, "+225");
    EXPECT_EQ(s.default_currency, "FCFA");
    EXPECT_EQ(s.default_country, "CI");
}

TEST_F(AppSettings, EnvironmentWinsOverTheFileUnlessEmpty)
{
    write_file(R"({"default_currency": "EUR", "default_country": "SN"})");
    support::ScopedEnv currency("ORVA_DEFAULT_CURRENCY", "USD");
    support::ScopedEnv country("ORVA_DEFAULT_COUNTRY", "");
    EXPECT_EQ(core::get_default_currency(), "USD");
    EXPECT_EQ(core::get_default_country(), "SN");
}

TEST_F(AppSettings, CorruptFileReadsAsEmpty)
{
    write_file("{not json");
    EXPECT_EQ(core::get_default_country(), "CI");
    write_file("[1, 2]");
    EXPECT_EQ(core::get_default_country_code(), "+225");
}

TEST_F(AppSettings, SaveNormalisesAndKeepsUnknownKeys)
{
    write_file(R"({"theme": "sombre", "default_country": "SN"})");
    const core::Outcome<> saved = core::save_settings("00 221", " xof ", std::nullopt);
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(saved.message, "Paramètres enregistrés");
    const nlohmann::ordered_json file = read_file();
    EXPECT_EQ(file["theme"], "sombre");
    EXPECT_EQ(file["default_country"], "SN");
    EXPECT_EQ(file["default_country_code"], "+221");
    EXPECT_EQ(file["default_currency"], "XOF");
    EXPECT_EQ(fs::status(core::settings_file()).permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(AppSettings, SaveStoresLongCurrencyAsTypedAndUpperCasesCountry)
{
    ASSERT_TRUE(core::save_settings(std::nullopt, "Dollars", "ci").ok);
    EXPECT_EQ(read_file()["default_currency"], "Dollars");
    EXPECT_EQ(read_file()["default_country"], "CI");
    ASSERT_TRUE(core::save_settings(std::nullopt, "fcfa", "").ok);
    EXPECT_EQ(read_file()["default_currency"], "FCFA");
    EXPECT_EQ(read_file()["default_country"], "");
    EXPECT_EQ(core::get_default_country(), "CI");
}

TEST_F(AppSettings, RefusalsLeaveTheFileUnchanged)
{
    struct Case {
        std::optional<std::string> code, currency, country;
        const char* message;
    };
    const Case cases[] = {
        {"22512", std::nullopt, std::nullopt,
            "Code pays invalide. Format attendu : '+225', '225' ou '00225'. Maximum 4 chiffres."},
        {std::nullopt, "  ", std::nullopt, "La devise par défaut ne peut pas être vide."},
        {"+33", "EUR", "zz", "Code pays ISO2 inconnu : 'ZZ'. Utilisez la liste déroulante."},
    };
    write_file(R"({"default_country": "SN"})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const core::Outcome<> refused = core::save_settings(c.code, c.currency, c.country);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.message, c.message);
        EXPECT_EQ(read_file().dump(), R"({"default_country":"SN"})");
    }
}

TEST_F(AppSettings, PublicAddressIsAnHttpAddressOfAHostAndMayBeCleared)
{
    EXPECT_EQ(core::get_public_url(), "") << "none: the request's own address applies";
    struct Case {
        const char* typed;
        std::optional<std::string> stored;
    };
    const Case cases[] = {
        {" https://atelier.exemple.ci/ ", "https://atelier.exemple.ci"},
        {"HTTP://192.168.1.10:8765", "http://192.168.1.10:8765"},
        {"https://exemple.ci/atelier//", "https://exemple.ci/atelier"},
        {"atelier.exemple.ci", std::nullopt},
        {"ftp://atelier.exemple.ci", std::nullopt},
        {"https://", std::nullopt},
        {"https:///chemin", std::nullopt},
        {"https://atelier exemple.ci", std::nullopt},
        {"https://atelier.exemple.ci/?x=1", std::nullopt},
        {"https://atelier.exemple.ci/#haut", std::nullopt},
        {"https://moi@atelier.exemple.ci", std::nullopt},
        {"https://atelier.exemple.ci/\"><script>", std::nullopt},
        {"https://atélier.ci", std::nullopt},
        {"  ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(core::save_settings(std::nullopt, std::nullopt, std::nullopt, "http://avant.ci").ok);
        const core::Outcome<> saved = core::save_settings(std::nullopt, std::nullopt, std::nullopt, c.typed);
        EXPECT_EQ(saved.ok, c.stored.has_value());
        if (!saved.ok) {
            EXPECT_EQ(saved.message, "L'adresse publique doit commencer par http:// ou https:// suivi du nom de "
                                     "l'hôte, sans espace, « ? » ni « # ».");
        }
        EXPECT_EQ(core::get_public_url(), c.stored.value_or("http://avant.ci"));
    }
    const support::ScopedEnv from_environment("ORVA_PUBLIC_URL", "https://hebergement.ci");
    EXPECT_EQ(core::get_public_url(), "https://hebergement.ci");
}

TEST_F(AppSettings, WriteFailureIsReported)
{
    fs::create_directory(core::settings_file());  // a folder where the file should be
    const core::Outcome<> refused = core::save_settings("+225", std::nullopt, std::nullopt);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message.rfind("Impossible d'écrire le fichier : ", 0), 0u);
}

TEST_F(AppSettings, KeptInMemoryUntilSavedOrChangedOnDisk)
{
    write_file(R"({"default_country": "SN"})");
    EXPECT_EQ(core::get_default_country(), "SN");
    ASSERT_TRUE(core::save_settings(std::nullopt, std::nullopt, "ML").ok);
    EXPECT_EQ(core::get_default_country(), "ML");

    // Another program rewrites the file, then again with a text of the same size: the modification time tells.
    write_file(R"({"default_country": "BF"})");
    EXPECT_EQ(core::get_default_country(), "BF");
    const fs::file_time_type written_at = fs::last_write_time(core::settings_file());
    write_file(R"({"default_country": "TG"})");
    fs::last_write_time(core::settings_file(), written_at + std::chrono::seconds(1));
    EXPECT_EQ(core::get_default_country(), "TG");
    fs::remove(core::settings_file());
    EXPECT_EQ(core::get_default_country(), "CI");
}
