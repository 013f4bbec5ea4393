/*
 * Tests the tracking assistant's lookup service on a real SQLite file. It covers how caller
 * numbers become digit keys and are compared, how the access token is chosen between the
 * environment and the agent file, and which repairs a caller sees with which details. The
 * SuiviService fixture gives each test a fresh database, a controllable environment and one
 * session. Its repair() backdates rows so the newest-first order can be set, and ask() runs
 * suivi_service::suivi through that session.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "db/session.h"
#include "db/values.h"
#include "services/boutique_service.h"
#include "services/portal_service.h"
#include "services/repair_service.h"
#include "services/suivi_service.h"
#include "services/suivi_whatsapp.h"
#include "support/captured_log.h"
#include "support/database.h"
#include "support/message_providers.h"
#include "support/workshop_rows.h"

// What the WhatsApp tracking assistant reads through its door, on a real SQLite file.
namespace {

using suivi_service::Door;

class SuiviService : public ::testing::Test {
protected:
    // Creates a repair, then overwrites created_at with the given day at a fixed time. The days
    // passed in, not the order of creation, therefore decide which repair counts as newest.
    std::int64_t repair(std::int64_t client_id, const std::string& reference, const std::string& created_at,
        const std::string& status = "en_cours", std::optional<std::int64_t> boutique_id = std::nullopt)
    {
        const std::int64_t id = support::add_repair(
            {.client_id = client_id, .reference = reference, .boutique_id = boutique_id, .status = status});
        SQLite::Statement update = m_session.prepare("UPDATE repairs SET created_at = :at WHERE id = :id");
        db::bind(update, ":at", created_at + " 09:00:00.000000");
        db::bind(update, ":id", id);
        update.exec();
        return id;
    }

    core::Outcome<suivi_service::Suivi> ask(const std::string& telephone,
        std::optional<std::string> reference = std::nullopt)
    {
        return suivi_service::suivi(m_session, telephone, reference);
    }

    // Keeps the references in the order the service returned them, which the ElementsAre checks
    // compare.
    static std::vector<std::string> references(const suivi_service::Suivi& found)
    {
        std::vector<std::string> list;
        for (const suivi_service::RepairState& state : found.reparations)
            list.push_back(state.reference);
        return list;
    }

    // Writes the agent file where the service reads it, under the configured data directory.
    static void write_agent_file(const std::string& content)
    {
        support::write_file(core::config().data_dir / suivi_whatsapp::AGENT_FILE, content);
    }

    // Members are built in declaration order, so the environment and database exist before the
    // session opens and outlive it.
    support::MessageEnvironment m_environment;
    support::TestDatabase m_database;
    db::Session m_session;
};

} // namespace

// ---- Phone keys.

TEST(SuiviPhoneKeys, KeyIsTheLastTenDigitsOfEightOrMore)
{
    // Digits are kept and everything else is dropped. Eight digits or more keep their last ten,
    // and fewer give an empty key. For instance "+33 6 12 34 56 78" yields the eleven digits
    // 33612345678, whose last ten are 3612345678, while "1234567" has seven and yields nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"+225 07 07 12 34 56", "0707123456"}, {"07-07-12-34-56", "0707123456"}, {"(225) 0707123456", "0707123456"},
        {"12345678", "12345678"}, {"1234567", ""}, {"", ""}, {"pas de numéro", ""},
        {"+33 6 12 34 56 78", "3612345678"},
    };
    for (const auto& [number, key] : cases) {
        SCOPED_TRACE(number);
        EXPECT_EQ(suivi_service::cle_telephone(number), key);
    }
}

TEST(SuiviPhoneKeys, SameSubscriberWhenTheShorterKeyEndsTheLonger)
{
    struct Case {
        const char* first;
        const char* second;
        bool same;
    };
    // Two keys match when the shorter ends the longer, so an eight-digit key matches the ten-digit
    // key it is the tail of. An empty key matches nothing, not even another empty one.
    const Case cases[] = {
        {"0707123456", "0707123456", true}, {"07123456", "0707123456", true}, {"0707123456", "1707123456", false},
        {"0707123456", "0707123457", false}, {"", "0707123456", false}, {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        EXPECT_EQ(suivi_service::meme_numero(c.first, c.second), c.same);
        // Each pair is also checked reversed, so the result cannot depend on argument order.
        EXPECT_EQ(suivi_service::meme_numero(c.second, c.first), c.same);
    }
}

// ---- The door's token.

TEST_F(SuiviService, DoorIsClosedWithoutTokenAndOpenOnlyToTheConfiguredOne)
{
    const support::CapturedLog log("orva.agent");
    // With no file and no variable, the door is Closed whatever is presented. Refused is
    // different: it means a token is configured and the one given is wrong or missing.
    EXPECT_EQ(suivi_service::check_token("n'importe"), Door::Closed);
    write_agent_file(R"({"numero": "2250700000001"})");
    EXPECT_EQ(suivi_service::check_token("n'importe"), Door::Closed) << "a number alone opens nothing";

    write_agent_file(R"({"token": " jeton-du-fichier "})");
    EXPECT_EQ(suivi_service::check_token("jeton-du-fichier"), Door::Open) << "values are trimmed";
    EXPECT_EQ(suivi_service::check_token(std::nullopt), Door::Refused);
    EXPECT_EQ(suivi_service::check_token(""), Door::Refused);
    EXPECT_EQ(suivi_service::check_token("jeton-du-fichie"), Door::Refused);
    EXPECT_EQ(suivi_service::check_token("jeton-du-fichierX"), Door::Refused);

    // Once ORVA_AGENT_TOKEN is set, only its value opens the door, and the file's token is
    // refused.
    m_environment.set("ORVA_AGENT_TOKEN", "jeton-de-l-environnement");
    EXPECT_EQ(suivi_service::check_token("jeton-de-l-environnement"), Door::Open) << "the environment wins";
    EXPECT_EQ(suivi_service::check_token("jeton-du-fichier"), Door::Refused);

    // An empty variable counts as unset, so the file decides again. Unreadable JSON closes the
    // door rather than refusing, and the reason is logged under orva.agent.
    m_environment.set("ORVA_AGENT_TOKEN", "");
    write_agent_file("{pas du json");
    EXPECT_EQ(suivi_service::check_token("jeton-du-fichier"), Door::Closed);
    EXPECT_TRUE(log.contains("agent_whatsapp.json illisible : accès agent fermé"));
}

// ---- The lookup.

TEST_F(SuiviService, CallerIsKnownByTheLastDigitsOfTheNumberAlone)
{
    const std::int64_t national = support::create_client("Koné", "07 07 12 34 56", std::nullopt, "Awa").id;
    const std::int64_t ninth_differs = support::create_client("Traoré", "0807123456").id;
    const std::int64_t written_with_text = support::create_client("Yao", "07 07 12 34 56 bureau").id;
    const std::int64_t separators = support::create_client("Diallo", "(+225) 07.07/12-34 56").id;
    repair(national, "ORV-AWA1", "2026-02-01");
    repair(ninth_differs, "ORV-TRA1", "2026-02-02");
    repair(written_with_text, "ORV-YAO1", "2026-02-03");
    repair(separators, "ORV-DIA1", "2026-02-04");

    const core::Outcome<suivi_service::Suivi> found = ask("+225 0707123456");
    ASSERT_TRUE(found.ok);
    EXPECT_TRUE(found.object->client_connu);
    EXPECT_EQ(found.object->prenom, "Awa");
    // Only the bare national number and the one written with separators match. The repair on the
    // later day comes first, and the first name is that of the record stored first.
    EXPECT_THAT(references(*found.object), ::testing::ElementsAre("ORV-DIA1", "ORV-AWA1"))
        << "separators aside the same number; a number followed by text does not end with the digits";

    // A number with enough digits that matches no client is still a success, with client_connu
    // false and nothing else filled.
    const core::Outcome<suivi_service::Suivi> stranger = ask("2250101010101");
    ASSERT_TRUE(stranger.ok);
    EXPECT_FALSE(stranger.object->client_connu);
    EXPECT_FALSE(stranger.object->prenom.has_value());
    EXPECT_TRUE(stranger.object->reparations.empty());

    // Seven digits give no key, so the call fails with a message instead of reporting an unknown
    // caller.
    const core::Outcome<suivi_service::Suivi> too_short = ask("0712345");
    EXPECT_FALSE(too_short.ok);
    EXPECT_EQ(too_short.message, "Numéro de téléphone inexploitable");
}

TEST_F(SuiviService, RecordsOfTheSameNumberShareTheirRepairsNewestFirst)
{
    const std::int64_t first = support::create_client("Bamba", "0505050505").id;
    const std::int64_t second = support::create_client("Bamba", "+225 05 05 05 05 05", std::nullopt, "Issa").id;
    // The older record is deactivated, yet its repairs still appear below, so inactive records
    // sharing the number are searched too.
    SQLite::Statement deactivate = m_session.prepare("UPDATE clients SET actif = 0 WHERE id = :id");
    db::bind(deactivate, ":id", first);
    deactivate.exec();
    for (int day = 1; day <= 4; ++day)
        repair(first, "ORV-OLD" + std::to_string(day), "2026-01-0" + std::to_string(day));
    for (int day = 5; day <= 7; ++day)
        repair(second, "ORV-NEW" + std::to_string(day), "2026-01-0" + std::to_string(day));

    const core::Outcome<suivi_service::Suivi> found = ask("0505050505");
    ASSERT_TRUE(found.ok);
    EXPECT_EQ(found.object->prenom, "Bamba") << "the record stored first has no first name";
    // Seven repairs across both records give five in the result: the three newer ones, then the
    // two latest of the older record. The list is therefore capped at five, newest first, over all
    // matching records.
    EXPECT_THAT(references(*found.object),
        ::testing::ElementsAre("ORV-NEW7", "ORV-NEW6", "ORV-NEW5", "ORV-OLD4", "ORV-OLD3"));
}

TEST_F(SuiviService, ReferenceNarrowsToTheCallersOwnRepair)
{
    const std::int64_t caller = support::create_client("Koné", "0707123456", std::nullopt, "Awa").id;
    const std::int64_t other = support::create_client("Yao", "0101010101").id;
    repair(caller, "ORV-AWA1", "2026-02-01");
    repair(caller, "ORV-AWA2", "2026-02-03");
    repair(other, "ORV-YAO1", "2026-02-02");

    // The reference is trimmed and matched regardless of case, narrowing the caller's two repairs
    // to one.
    const core::Outcome<suivi_service::Suivi> own = ask("0707123456", "  orv-awa1 ");
    ASSERT_TRUE(own.ok);
    EXPECT_THAT(references(*own.object), ::testing::ElementsAre("ORV-AWA1"));

    const core::Outcome<suivi_service::Suivi> foreign = ask("0707123456", "ORV-YAO1");
    ASSERT_TRUE(foreign.ok);
    EXPECT_TRUE(foreign.object->client_connu);
    EXPECT_TRUE(foreign.object->reparations.empty()) << "another number's repair is simply absent";

    EXPECT_EQ(ask("0707123456", " ").object->reparations.size(), 2U) << "a blank reference asks for none in particular";
}

TEST_F(SuiviService, StateCarriesTheQuoteWhileItIsOneAndNeverTheWorkshopsNotes)
{
    const records::Boutique shop = support::add_boutique(
        boutique_service::BoutiqueCreate{{.nom = "Kadrix Cocody", .telephone = "27 22 44 55 66"}});
    const std::int64_t client = support::create_client("Koné", "0707123456", std::nullopt, "Awa").id;
    const std::int64_t id = repair(client, "ORV-DEV1", "2026-02-01", "devis", shop.id);
    // Writes the device, complaint and quote columns straight into the row, so each field of the
    // state can be checked against a known value.
    m_session.execute("UPDATE repairs SET device_brand = 'Samsung', device_model = 'Galaxy A14', problem_desc = "
                      "'Écran cassé', estimated_cost = 25000, devis_valid_until = '2026-02-15', diagnostic = 'HS', "
                      "final_cost = 99000 WHERE id = " + std::to_string(id));

    suivi_service::RepairState state = ask("0707123456").object->reparations.at(0);
    EXPECT_EQ(state.statut, "devis");
    EXPECT_EQ(state.statut_libelle, "Devis en attente");
    EXPECT_EQ(state.appareil, "Samsung Galaxy A14");
    EXPECT_EQ(state.panne_declaree, "Écran cassé");
    // Stored days come back day first with slashes, both for the drop-off and for the quote's
    // validity.
    EXPECT_EQ(state.depose_le, "01/02/2026");
    EXPECT_EQ(state.devis_montant, 25000);
    EXPECT_EQ(state.devis_valable_jusqu_au, "15/02/2026");
    EXPECT_FALSE(state.devis_accepte_le.has_value());
    EXPECT_EQ(state.boutique, "Kadrix Cocody");
    EXPECT_EQ(state.boutique_telephone, "27 22 44 55 66");

    // After the quote is accepted through the portal service, the amount and validity are no
    // longer reported. Only the acceptance time is, and no completion time yet.
    ASSERT_TRUE(portal_service::accept_devis(m_session, *repair_service::find_repair(m_session, id), std::nullopt));
    state = ask("0707123456").object->reparations.at(0);
    EXPECT_EQ(state.statut_libelle, "Appareil reçu");
    EXPECT_FALSE(state.devis_montant.has_value());
    EXPECT_FALSE(state.devis_valable_jusqu_au.has_value());
    EXPECT_TRUE(state.devis_accepte_le.has_value());
    EXPECT_FALSE(state.terminee_le.has_value());

    repair(client, "ORV-BARE", "2026-03-01");
    // The reference pins the new repair. With no device or shop set, those fields come back empty
    // rather than as blank text.
    state = ask("0707123456", "ORV-BARE").object->reparations.at(0);
    EXPECT_EQ(state.reference, "ORV-BARE");
    EXPECT_FALSE(state.appareil.has_value());
    EXPECT_FALSE(state.boutique.has_value());
}
