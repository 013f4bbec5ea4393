/*
 * Checks how the tracking assistant's number is offered to clients: its digits-only form, its
 * displayed form and the prefilled chat link. All three are read from the environment or the agent
 * file, and all stay empty unless an access token is configured.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "services/suivi_whatsapp.h"
#include "support/captured_log.h"
#include "support/database.h"
#include "support/message_providers.h"
#include "support/temp_dir.h"

// The tracking assistant's number as clients are shown it.
namespace {

class SuiviWhatsapp : public ::testing::Test {
protected:
    void set_env(const char* name, const char* value) { m_environment.set(name, value); }

    static void write_agent_file(const std::string& content)
    {
        support::write_file(core::config().data_dir / suivi_whatsapp::AGENT_FILE, content);
    }

    support::MessageEnvironment m_environment;
    support::TestDatabase m_database;
};

} // namespace

TEST_F(SuiviWhatsapp, IvorianNumberShowsInPairsOthersWithPlus)
{
    set_env("ORVA_AGENT_TOKEN", "agent-token");
    set_env("ORVA_AGENT_NUMERO", "+225 07 00 00 00 01");
    // A number starting with 225 is shown without that prefix, in pairs of digits. Any other
    // number is shown as a plus followed by its digits, as the second one below shows.
    EXPECT_EQ(suivi_whatsapp::numero_international(), "2250700000001");
    EXPECT_EQ(suivi_whatsapp::numero_affiche(), "07 00 00 00 01");
    EXPECT_EQ(suivi_whatsapp::lien("ORV-AB12"),
        "https://wa.me/2250700000001?text=Bonjour%2C%20je%20voudrais%20des%20nouvelles%20de%20ma%20r%C3%A9paration%"
        "20ORV-AB12.");
    set_env("ORVA_AGENT_NUMERO", "+33 6 12 34 56 78");
    EXPECT_EQ(suivi_whatsapp::numero_affiche(), "+33612345678");
}

TEST_F(SuiviWhatsapp, NothingWithoutTokenOrWithTooFewDigits)
{
    write_agent_file(R"({"numero": "+225 07 00 00 00 01"})");
    EXPECT_EQ(suivi_whatsapp::numero_affiche(), "");
    EXPECT_EQ(suivi_whatsapp::lien(), "");
    write_agent_file(R"({"token": "agent-token", "numero": "0700 01"})");
    // "0700 01" has only six digits, too few, so nothing is shown.
    EXPECT_EQ(suivi_whatsapp::numero_affiche(), "");
    write_agent_file(R"({"token": "agent-token", "numero": "0700000001"})");
    // Ten digits without the 225 prefix take the plus form.
    EXPECT_EQ(suivi_whatsapp::numero_affiche(), "+0700000001");
}

TEST_F(SuiviWhatsapp, UnreadableFileCountsAsAbsent)
{
    const support::CapturedLog log("orva.agent");
    // A JSON array is well formed but not an object, so the file is treated as missing. With no
    // token, even the number in the environment is not shown.
    write_agent_file("[1, 2]");
    set_env("ORVA_AGENT_NUMERO", "2250700000001");
    EXPECT_EQ(suivi_whatsapp::numero_affiche(), "");
    EXPECT_TRUE(log.contains("agent_whatsapp.json illisible : pas de mention du numéro de suivi"));
}
