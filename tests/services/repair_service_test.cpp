/*
 * Tests the repair service against a test database. The areas covered are the status workflow and
 * its side effects, creation and update with their validation messages, references and the portal
 * token, component use against stock, deletion and listing. The fixture holds one active client
 * with no shop and one technician. created() goes through create_repair, so each repair starts
 * with its creation history row, and move() changes only the status through update_repair. Helpers
 * read back history notes, journal counts and stock quantities from the tables, so the tests check
 * stored effects rather than returned objects; two tests race two threads with their own sessions
 * over the last unit or photo place.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "db/session.h"
#include "db/values.h"
#include "services/audit.h"
#include "services/photo_service.h"
#include "services/references.h"
#include "services/repair_service.h"
#include "services/scoping.h"
#include "support/database.h"
#include "support/workshop_rows.h"

namespace fs = std::filesystem;
using repair_service::RepairCreate;
using repair_service::RepairUpdate;
using records::Repair;

namespace {

/// A fresh database with one active client of no shop and one technician.
class RepairServiceTest : public ::testing::Test {
protected:
    // m_database is declared first, so the database exists before the client and technician rows
    // are created in this initializer list.
    RepairServiceTest()
        : m_client(support::create_client("Koné", "0707070707", std::nullopt, "Awa")),
          m_technician(support::create_user("tech", "technicien"))
    {
    }

    /// A repair created through the service, in that status.
    Repair created(const std::string& status = "reçu", std::optional<std::int64_t> boutique_id = std::nullopt)
    {
        // Uses EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions returning
        // void. The technician is passed as the author of the creation row.
        core::Outcome<Repair> outcome = repair_service::create_repair(m_session,
            RepairCreate{.client_id = m_client.id, .device_brand = "Samsung", .device_model = "Galaxy A14",
                .status = status, .boutique_id = boutique_id},
            m_technician.id);
        EXPECT_TRUE(outcome.ok) << outcome.message;
        return *outcome.object;
    }

    // Only status is set in the update, and the technician becomes the author of the history and
    // journal rows it writes.
    core::Outcome<Repair> move(const Repair& repair, const std::string& status)
    {
        return repair_service::update_repair(m_session, repair.id, RepairUpdate{.status = status}, m_technician.id);
    }

    Repair reload(std::int64_t repair_id) { return *repair_service::find_repair(m_session, repair_id); }

    // Each note is flattened as "status | note", in the order get_repair returns the history.
    std::vector<std::string> history_notes(std::int64_t repair_id)
    {
        std::vector<std::string> notes;
        const std::optional<repair_service::RepairDetails> details = repair_service::get_repair(m_session, repair_id);
        for (const records::RepairHistory& entry : details->history)
            notes.push_back(entry.status + " | " + entry.note.value_or(""));
        return notes;
    }

    // Counts the journal rows whose action starts with the given text.
    std::int64_t journal_count(const std::string& action)
    {
        return audit::count_logs(m_session, audit::LogFilter{.action_prefix = action});
    }

    std::int64_t stock_of(std::int64_t component_id)
    {
        // Reads the quantity column straight from the table, bypassing any service cache or rule.
        SQLite::Statement query = m_session.prepare("SELECT quantity FROM components WHERE id = :id");
        db::bind(query, ":id", component_id);
        query.executeStep();
        return query.getColumn(0).getInt64();
    }

    support::TestDatabase m_database;
    records::Client m_client;
    records::User m_technician;
    db::Session m_session;
};

} // namespace

// ---- Workflow.

TEST(RepairWorkflow, FollowsTransitionTable)
{
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    // Moving to the current status is allowed from any status, even the final ones and the unknown
    // "perdu". livré and annulé lead nowhere else, an unknown status leads nowhere else, and an
    // empty target is refused.
    constexpr Case CASES[] = {
        {"devis", "reçu", true}, {"devis", "annulé", true}, {"devis", "diagnostic", false},
        {"reçu", "diagnostic", true}, {"reçu", "en_cours", false}, {"reçu", "prêt", false},
        {"diagnostic", "en_cours", true}, {"diagnostic", "en_attente_pièces", true}, {"diagnostic", "prêt", false},
        {"en_attente_pièces", "en_cours", true}, {"en_attente_pièces", "diagnostic", false},
        {"en_cours", "prêt", true}, {"en_cours", "annulé", true}, {"en_cours", "livré", false},
        {"prêt", "livré", true}, {"prêt", "en_cours", true}, {"prêt", "annulé", false},
        {"livré", "en_cours", false}, {"livré", "annulé", false}, {"annulé", "reçu", false},
        {"reçu", "reçu", true}, {"livré", "livré", true}, {"perdu", "reçu", false}, {"perdu", "perdu", true},
        {"prêt", "", false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.from) + " → " + c.to);
        EXPECT_EQ(repair_service::can_transition(c.from, c.to), c.allowed);
    }
    // next_statuses lists targets in a fixed order and leaves out the current status, so livré
    // gives an empty list.
    EXPECT_EQ(repair_service::next_statuses("diagnostic"),
        (std::vector<std::string_view>{"en_attente_pièces", "en_cours", "annulé"}));
    EXPECT_TRUE(repair_service::next_statuses("livré").empty());
}

TEST_F(RepairServiceTest, StatusChangesLeaveHistoryJournalAndCompletionAsTheTableSays)
{
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
        bool completes;
    };
    // completes marks the moves expected to set completed_at: those to livré and to annulé. A
    // refused move, or a move back to en_cours, leaves it unset.
    constexpr Case CASES[] = {
        {"reçu", "diagnostic", true, false},
        {"prêt", "livré", true, true},
        {"en_cours", "annulé", true, true},
        {"prêt", "en_cours", true, false},
        {"reçu", "en_cours", false, false},
        {"prêt", "annulé", false, false},
        {"livré", "en_cours", false, false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.from) + " → " + c.to);
        const Repair repair = created(c.from);
        const std::int64_t journal = journal_count("repair.status_changed");
        const core::Outcome<Repair> outcome = move(repair, c.to);
        EXPECT_EQ(outcome.ok, c.allowed);
        const Repair stored = reload(repair.id);
        if (c.allowed) {
            EXPECT_EQ(outcome.message, "Mis à jour");
            EXPECT_EQ(stored.status, c.to);
            // The automatic history row sits under the new status with the note "Statut : from →
            // to".
            EXPECT_EQ(history_notes(repair.id).back(), std::string(c.to) + " | Statut : " + c.from + " → " + c.to);
            EXPECT_EQ(journal_count("repair.status_changed"), journal + 1);
        } else {
            EXPECT_EQ(outcome.message, std::string("Transition non autorisée : '") + c.from + "' → '" + c.to + "'");
            EXPECT_EQ(stored.status, c.from);
            // A refused move writes no history beyond the creation row and no journal entry.
            EXPECT_EQ(history_notes(repair.id).size(), 1U);
            EXPECT_EQ(journal_count("repair.status_changed"), journal);
        }
        EXPECT_EQ(stored.completed_at.has_value(), c.completes);
    }
}

TEST_F(RepairServiceTest, TwoStepsToWorkLeaveTwoHistoryRowsAndAJournalOfEachMove)
{
    const Repair repair = created();
    ASSERT_TRUE(move(repair, "diagnostic").ok);
    ASSERT_TRUE(move(repair, "en_cours").ok);
    // Each move adds one automatic row after the creation row.
    EXPECT_EQ(history_notes(repair.id), (std::vector<std::string>{"reçu | Création",
                                            "diagnostic | Statut : reçu → diagnostic",
                                            "en_cours | Statut : diagnostic → en_cours"}));
    const std::vector<records::AuditLog> entries =
        audit::list_logs(m_session, audit::LogFilter{.action_prefix = "repair.status_changed"});
    ASSERT_EQ(entries.size(), 2U);
    // The newest journal entry comes first; its details are JSON text holding the reference and
    // both statuses.
    EXPECT_EQ(entries.front().details,
        R"({"reference": ")" + repair.reference + R"(", "from": "diagnostic", "to": "en_cours"})");
    EXPECT_EQ(entries.front().user_id, m_technician.id);
    EXPECT_EQ(entries.front().entity_id, repair.id);
}

TEST_F(RepairServiceTest, TheSameStatusAgainWritesNothingButCompletesARepairCreatedFinished)
{
    const Repair received = created();
    // Moving to the current status writes neither a history row nor a journal entry.
    ASSERT_TRUE(move(received, "reçu").ok);
    EXPECT_EQ(history_notes(received.id).size(), 1U);
    EXPECT_EQ(journal_count("repair.status_changed"), 0);

    const Repair delivered = created("livré");
    // A repair created directly as livré has no completion time yet. The first same-status move to
    // livré sets it, and the next one keeps that first value.
    EXPECT_FALSE(reload(delivered.id).completed_at.has_value());
    ASSERT_TRUE(move(delivered, "livré").ok);
    const std::optional<core::DateTime> completed = reload(delivered.id).completed_at;
    ASSERT_TRUE(completed.has_value());
    ASSERT_TRUE(move(delivered, "livré").ok);
    EXPECT_EQ(reload(delivered.id).completed_at, completed) << "set once, never moved";
    EXPECT_EQ(history_notes(delivered.id).size(), 1U);
}

TEST_F(RepairServiceTest, StatusFormAddsTheNoteAfterTheAutomaticRow)
{
    const Repair repair = created();
    const std::int64_t author = m_technician.id;
    // Notes are trimmed. Repeating the current status adds only the note row, not a second status
    // row, and a blank note adds nothing.
    ASSERT_TRUE(repair_service::change_status(m_session, repair.id, "diagnostic", "  écran fissuré  ", author).ok);
    ASSERT_TRUE(repair_service::change_status(m_session, repair.id, "diagnostic", "client rappelé", std::nullopt).ok);
    ASSERT_TRUE(repair_service::change_status(m_session, repair.id, "diagnostic", "   ", std::nullopt).ok);
    EXPECT_EQ(history_notes(repair.id),
        (std::vector<std::string>{"reçu | Création", "diagnostic | Statut : reçu → diagnostic",
            "diagnostic | écran fissuré", "diagnostic | client rappelé"}));

    // The transition is checked before the note is written.
    const core::Outcome<Repair> refused =
        repair_service::change_status(m_session, repair.id, "prêt", "vite", std::nullopt);
    EXPECT_EQ(refused.message, "Transition non autorisée : 'diagnostic' → 'prêt'");
    EXPECT_EQ(history_notes(repair.id).size(), 4U) << "a refused move keeps its note out too";
}

// ---- Creation and update.

TEST_F(RepairServiceTest, CreationDrawsAReferenceAndTakesTheDefaults)
{
    const core::Outcome<Repair> outcome =
        repair_service::create_repair(m_session, RepairCreate{.client_id = m_client.id}, m_technician.id);
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.message, "Réparation créée");
    const Repair stored = reload(outcome.object->id);
    // The reference is ORV- followed by four upper-case letters or digits.
    EXPECT_TRUE(std::regex_match(stored.reference, std::regex("ORV-[A-Z0-9]{4}"))) << stored.reference;
    EXPECT_EQ(stored.status, "reçu");
    EXPECT_EQ(stored.priority, "medium");
    EXPECT_EQ(stored.warranty_days, 90);
    EXPECT_EQ(stored.estimated_cost, 0.0);
    EXPECT_EQ(stored.deposit_amount, 0.0);
    EXPECT_FALSE(stored.portal_token.has_value());
    const records::RepairHistory first = repair_service::get_repair(m_session, stored.id)->history.front();
    EXPECT_EQ(first.note, "Création");
    EXPECT_EQ(first.author_id, m_technician.id);
}

TEST_F(RepairServiceTest, CreationRefusals)
{
    const records::Client inactive = support::create_client("Yao", "0102");
    {
        db::Transaction tx(m_session);
        // Deactivated with direct SQL in a committed transaction, so create_repair sees the
        // inactive rows.
        m_session.execute("UPDATE clients SET actif = 0 WHERE nom = 'Yao'");
        tx.commit();
    }
    const records::User gone = support::create_user("parti", "technicien");
    {
        db::Transaction tx(m_session);
        m_session.execute("UPDATE users SET actif = 0 WHERE username = 'parti'");
        tx.commit();
    }
    struct Case {
        const char* name;
        RepairCreate input;
        std::string message;
    };
    // Each case carries one problem. An unknown shop passes the service's own checks and fails at
    // the foreign key, and that SQLite message is passed through after the prefix.
    const Case cases[] = {
        {"no client", RepairCreate{}, "client_id : champ obligatoire"},
        {"unknown client", RepairCreate{.client_id = 9999}, "Client introuvable"},
        {"inactive client", RepairCreate{.client_id = inactive.id}, "Ce client est inactif. Réactivez-le d'abord."},
        {"unknown technician", RepairCreate{.client_id = m_client.id, .technician_id = 9999},
            "Technicien #9999 introuvable ou inactif"},
        {"inactive technician", RepairCreate{.client_id = m_client.id, .technician_id = gone.id},
            "Technicien #" + std::to_string(gone.id) + " introuvable ou inactif"},
        {"priority", RepairCreate{.client_id = m_client.id, .priority = "urgente"},
            "priority invalide ('urgente'); attendu: low, medium, high, urgent"},
        {"status", RepairCreate{.client_id = m_client.id, .status = "fini"},
            "status invalide ('fini'); attendu: devis, reçu, diagnostic, en_attente_pièces, en_cours, prêt, livré, "
            "annulé"},
        {"brand", RepairCreate{.client_id = m_client.id, .device_brand = std::string(81, 'x')},
            "device_brand : 80 caractères maximum"},
        {"unknown shop", RepairCreate{.client_id = m_client.id, .boutique_id = 77},
            "Erreur lors de la création : FOREIGN KEY constraint failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const core::Outcome<Repair> outcome = repair_service::create_repair(m_session, c.input, std::nullopt);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.message, c.message);
    }
    // None of the refused creations left a repair or a history row.
    EXPECT_EQ(support::query_int(m_session, "SELECT COUNT(*) FROM repairs"), 0);
    EXPECT_EQ(support::query_int(m_session, "SELECT COUNT(*) FROM repair_history"), 0);
}

TEST_F(RepairServiceTest, UpdateSetsOnlyTheSuppliedFields)
{
    const Repair repair = created();
    // Fields left unset in RepairUpdate keep their stored values, while updated_at still advances.
    const core::Outcome<Repair> outcome = repair_service::update_repair(m_session, repair.id,
        RepairUpdate{.diagnostic = "Nappe HS", .final_cost = 25000.0, .technician_id = m_technician.id}, std::nullopt);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    const Repair stored = reload(repair.id);
    EXPECT_EQ(stored.diagnostic, "Nappe HS");
    EXPECT_EQ(stored.final_cost, 25000.0);
    EXPECT_EQ(stored.technician_id, m_technician.id);
    EXPECT_EQ(stored.device_brand, "Samsung");
    EXPECT_EQ(stored.status, "reçu");
    EXPECT_GT(stored.updated_at, repair.updated_at);
}

TEST_F(RepairServiceTest, UpdateRefusals)
{
    const Repair repair = created();
    struct Case {
        const char* name;
        std::int64_t repair_id;
        RepairUpdate changes;
        std::string message;
    };
    // Update messages omit the list of allowed values that create_repair adds. Two invalid fields
    // give both messages joined by "; ", so the checks collect every fault instead of stopping at
    // the first.
    const Case cases[] = {
        {"unknown repair", 9999, RepairUpdate{.diagnostic = "x"}, "Réparation introuvable"},
        {"technician", repair.id, RepairUpdate{.technician_id = 9999}, "Technicien #9999 introuvable"},
        {"status", repair.id, RepairUpdate{.status = "fini"}, "status invalide ('fini')"},
        {"priority", repair.id, RepairUpdate{.priority = "urgente"}, "priority invalide ('urgente')"},
        {"two problems", repair.id, RepairUpdate{.status = "fini", .priority = "vite"},
            "status invalide ('fini'); priority invalide ('vite')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repair_service::update_repair(m_session, c.repair_id, c.changes, std::nullopt).message, c.message);
    }
    // No refused update touched the row, not even its updated_at.
    EXPECT_EQ(reload(repair.id).updated_at, repair.updated_at);
}

// ---- References and the portal token.

TEST(References, AreThePrefixAndFourSymbolsRedrawnWhileTaken)
{
    const std::regex shape("FAC-[A-Z0-9]{4}");
    // Collects the symbols after the dash. With 36 possible letters and digits over 2000
    // positions, a missing symbol is very unlikely by chance.
    std::set<char> symbols;
    for (int i = 0; i < 500; ++i) {
        const std::string reference = references::make_reference("FAC");
        ASSERT_TRUE(std::regex_match(reference, shape)) << reference;
        // begin() + 4 skips "FAC-".
        symbols.insert(reference.begin() + 4, reference.end());
    }
    EXPECT_EQ(symbols.size(), 36U) << "2000 draws reach every symbol";
    // The second argument is the number of symbols after the dash.
    EXPECT_TRUE(std::regex_match(references::make_reference("CASH", 6), std::regex("CASH-[A-Z0-9]{6}")));

    int draws = 0;
    // The callback says whether a candidate is already taken. It answers true twice and then
    // false, so the third draw is kept.
    const std::string reference = references::make_unused_reference("ORV", [&draws](const std::string&) {
        return ++draws < 3;
    });
    EXPECT_EQ(draws, 3);
    EXPECT_TRUE(std::regex_match(reference, std::regex("ORV-[A-Z0-9]{4}")));
}

TEST_F(RepairServiceTest, PortalTokenIsTheKeyedDigestOfTheIdStoredOnce)
{
    // Installs a known secret key before the first repair is created. The expected token is fixed
    // for id 1 under this key, which is why the id is asserted first.
    core::Config config = core::config();
    config.secret_key = "clé-secrète-de-test";
    core::install_config(config);
    const Repair first = created();
    ASSERT_EQ(first.id, 1);

    const std::string token = repair_service::get_or_create_token(m_session, first);
    EXPECT_EQ(token, "d096c68bd7c91d398c8667013586d865");
    EXPECT_EQ(reload(first.id).portal_token, token);

    // After the key changes, the same token comes back both from the copy without a token and from
    // the reloaded record, so the stored token is read before anything is computed. A new repair
    // still gets its own 32-hex token.
    config.secret_key = "une-autre-clé";
    core::install_config(config);
    EXPECT_EQ(repair_service::get_or_create_token(m_session, first), token) << "from the stale record";
    EXPECT_EQ(repair_service::get_or_create_token(m_session, reload(first.id)), token) << "from the stored one";
    const std::string second = repair_service::get_or_create_token(m_session, created());
    EXPECT_NE(second, token);
    EXPECT_TRUE(std::regex_match(second, std::regex("[0-9a-f]{32}")));
}

// ---- Components.

TEST_F(RepairServiceTest, ConsumingComponentsTakesThemFromStockWithAMovement)
{
    const Repair repair = created();
    const std::int64_t screen = support::add_component({.reference = "ECR-A14", .name = "Écran A14", .quantity = 3,
        .unit_price = 15000});

    // Asking for 5 of 3 is refused with the available count in the message and leaves the stock
    // untouched.
    const core::Outcome<records::RepairComponent> too_many =
        repair_service::add_component_to_repair(m_session, repair.id, screen, 5, m_technician.id);
    EXPECT_EQ(too_many.message, "Stock insuffisant ou modifié concurremment (3 disponible)");
    EXPECT_EQ(stock_of(screen), 3);

    const core::Outcome<records::RepairComponent> used =
        repair_service::add_component_to_repair(m_session, repair.id, screen, 3, m_technician.id);
    ASSERT_TRUE(used.ok) << used.message;
    EXPECT_EQ(used.message, "Composant ajouté");
    // The price at use is copied from the component's unit price. The total cost is 3 × 15000 =
    // 45000.
    EXPECT_EQ(used.object->unit_price_at_use, 15000.0);
    EXPECT_EQ(stock_of(screen), 0);
    SQLite::Statement movement = m_session.prepare(
        "SELECT delta, reason, repair_id, user_id, note FROM stock_movements WHERE component_id = :id");
    db::bind(movement, ":id", screen);
    // Exactly one movement: −3 with reason "repair", linked to the repair and the user, with a
    // note naming the repair reference.
    ASSERT_TRUE(movement.executeStep());
    EXPECT_EQ(movement.getColumn(0).getInt64(), -3);
    EXPECT_EQ(movement.getColumn(1).getString(), "repair");
    EXPECT_EQ(movement.getColumn(2).getInt64(), repair.id);
    EXPECT_EQ(movement.getColumn(3).getInt64(), m_technician.id);
    EXPECT_EQ(movement.getColumn(4).getString(), "Utilisé pour réparation " + repair.reference);
    EXPECT_FALSE(movement.executeStep());
    EXPECT_EQ(repair_service::total_components_cost(m_session, repair.id), 45000.0);
}

TEST_F(RepairServiceTest, ConsumptionRefusals)
{
    const Repair repair = created();
    const std::int64_t part = support::add_component({.reference = "BAT", .name = "Batterie", .quantity = 10});
    struct Case {
        const char* name;
        std::int64_t repair_id;
        std::int64_t component_id;
        std::int64_t quantity;
        std::string message;
    };
    // A quantity below 1 is refused here, unlike the page form below.
    const Case cases[] = {
        {"zero", repair.id, part, 0, "Quantité doit être ≥ 1"},
        {"unknown repair", 9999, part, 1, "Réparation introuvable"},
        {"unknown component", repair.id, 9999, 1, "Composant introuvable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repair_service::add_component_to_repair(m_session, c.repair_id, c.component_id, c.quantity,
                      std::nullopt).message,
            c.message);
    }
    EXPECT_EQ(stock_of(part), 10);
}

TEST_F(RepairServiceTest, AnInvoiceBlocksConsumptionUntilItIsCancelled)
{
    const Repair repair = created("prêt");
    const std::int64_t part = support::add_component({.reference = "BAT", .name = "Batterie", .quantity = 10,
        .actif = false});
    const std::int64_t invoice = support::add_invoice(
        {.repair_id = repair.id, .client_id = m_client.id, .reference = "FAC-7K2Q", .total_amount = 10000});
    // An invoice that is not cancelled blocks adding, and its reference appears in the message.
    // Once its status is cancelled, adding works again, even for an inactive component.
    EXPECT_EQ(repair_service::add_component_to_repair(m_session, repair.id, part, 1, std::nullopt).message,
        "Impossible d'ajouter des composants : une facture existe déjà (FAC-7K2Q). Annulez-la d'abord.");
    {
        db::Transaction tx(m_session);
        m_session.execute("UPDATE invoices SET status = 'cancelled' WHERE id = " + std::to_string(invoice));
        tx.commit();
    }
    EXPECT_TRUE(repair_service::add_component_to_repair(m_session, repair.id, part, 1, std::nullopt).ok)
        << "an inactive component may still be consumed";
    EXPECT_TRUE(repair_service::add_component_to_repair(m_session, repair.id, part, 1, std::nullopt).ok);
    // Each call adds its own row, even for the same component.
    EXPECT_EQ(support::count_rows("repair_components", "repair_id", repair.id), 2) << "one row per call";
}

TEST_F(RepairServiceTest, TwoWorkstationsTakingTheLastUnitOneWins)
{
    const Repair first = created();
    const Repair second = created();
    const std::int64_t part = support::add_component({.reference = "CON", .name = "Connecteur", .quantity = 1});
    // The latch makes both threads start their add_component_to_repair calls together, each on its
    // own session.
    std::latch start(2);
    std::vector<core::Outcome<records::RepairComponent>> outcomes(2);
    const auto workstation = [&](int index, std::int64_t repair_id) {
        db::Session session;
        start.arrive_and_wait();
        outcomes[index] = repair_service::add_component_to_repair(session, repair_id, part, 1, std::nullopt);
    };
    std::thread one(workstation, 0, first.id);
    std::thread two(workstation, 1, second.id);
    one.join();
    two.join();

    EXPECT_NE(outcomes[0].ok, outcomes[1].ok);
    const core::Outcome<records::RepairComponent>& loser = outcomes[0].ok ? outcomes[1] : outcomes[0];
    // Only the prefix is checked, since the available count in the message may vary.
    EXPECT_TRUE(loser.message.starts_with("Stock insuffisant ou modifié concurremment")) << loser.message;
    EXPECT_EQ(stock_of(part), 0);
    // One movement and one usage row: the refused call wrote nothing.
    EXPECT_EQ(support::count_rows("stock_movements", "component_id", part), 1);
    EXPECT_EQ(support::count_rows("repair_components", "component_id", part), 1);
}

TEST_F(RepairServiceTest, ThePageFormNeverTakesMoreThanTheStock)
{
    const Repair repair = created();
    const std::int64_t part = support::add_component({.reference = "VIT", .name = "Vitre", .quantity = 2,
        .unit_price = 5000});
    // The page form refuses more than the stock with the same message and writes no row.
    EXPECT_EQ(repair_service::use_component_from_page(m_session, repair.id, part, 3, 0.0, std::nullopt).message,
        "Stock insuffisant ou modifié concurremment (2 disponible)");
    EXPECT_EQ(stock_of(part), 2);
    EXPECT_EQ(support::count_rows("repair_components", "repair_id", repair.id), 0);

    // Removing what was added gives back exactly what was taken: nothing is created from nothing.
    ASSERT_TRUE(repair_service::use_component_from_page(m_session, repair.id, part, 2, 0.0, std::nullopt).ok);
    EXPECT_EQ(stock_of(part), 0);
    repair_service::remove_component(m_session, repair.id, part, std::nullopt);
    EXPECT_EQ(stock_of(part), 2);
    // The −2 taken and the +2 given back sum to zero.
    EXPECT_EQ(support::query_int(m_session, "SELECT SUM(delta) FROM stock_movements"), 0);
}

TEST_F(RepairServiceTest, ThePageFormSumsOneRowPerComponentAtItsFirstPrice)
{
    const Repair repair = created();
    const std::int64_t part = support::add_component({.reference = "VIT", .name = "Vitre", .quantity = 10,
        .unit_price = 5000});
    const std::int64_t withdrawn = support::add_component({.reference = "OLD", .name = "Ancien", .quantity = 10,
        .actif = false});
    // A quantity of 0 counts as 1 at the given price of 7000. The second call for the same
    // component adds 2 to that same row and keeps 7000 rather than 9000, so the quantity is 3 and
    // the stock 10 − 3 = 7.
    ASSERT_TRUE(repair_service::use_component_from_page(m_session, repair.id, part, 0, 7000.0, std::nullopt).ok);
    ASSERT_TRUE(repair_service::use_component_from_page(m_session, repair.id, part, 2, 9000.0, std::nullopt).ok);
    // The inactive component and the unknown id 9999 are reported as success but add no row and
    // take no stock.
    ASSERT_TRUE(repair_service::use_component_from_page(m_session, repair.id, withdrawn, 1, 0.0, std::nullopt).ok);
    ASSERT_TRUE(repair_service::use_component_from_page(m_session, repair.id, 9999, 1, 0.0, std::nullopt).ok);

    const std::vector<repair_service::UsedComponent> used =
        repair_service::get_repair(m_session, repair.id)->components;
    ASSERT_EQ(used.size(), 1U);
    EXPECT_EQ(used[0].row.quantity, 3) << "a quantity below 1 counts as 1";
    EXPECT_EQ(used[0].row.unit_price_at_use, 7000.0);
    EXPECT_EQ(used[0].name, "Vitre");
    EXPECT_EQ(stock_of(part), 7);
    EXPECT_EQ(stock_of(withdrawn), 10);
}

TEST_F(RepairServiceTest, RemovalTakesOneRowAtATime)
{
    const Repair repair = created();
    const std::int64_t part = support::add_component({.reference = "VIT", .name = "Vitre", .quantity = 10});
    ASSERT_TRUE(repair_service::add_component_to_repair(m_session, repair.id, part, 2, std::nullopt).ok);
    ASSERT_TRUE(repair_service::add_component_to_repair(m_session, repair.id, part, 3, std::nullopt).ok);
    // One removal takes back one row: here the 2-unit row, so the stock goes 5 → 7. The next
    // removal returns the 3 units, and a removal with no row left changes nothing.
    repair_service::remove_component(m_session, repair.id, part, std::nullopt);
    EXPECT_EQ(stock_of(part), 7);
    // These components carry no unit price, so the cost is 0 whatever rows remain.
    EXPECT_EQ(repair_service::total_components_cost(m_session, repair.id), 0.0);
    EXPECT_EQ(support::count_rows("repair_components", "repair_id", repair.id), 1);
    repair_service::remove_component(m_session, repair.id, part, std::nullopt);
    repair_service::remove_component(m_session, repair.id, part, std::nullopt);
    EXPECT_EQ(stock_of(part), 10);
}

// ---- Deletion.

TEST_F(RepairServiceTest, DeletionGivesStockBackAndRemovesEverythingOfTheRepair)
{
    const Repair repair = created("prêt");
    const Repair other = created();
    const std::int64_t part = support::add_component({.reference = "ECR", .name = "Écran", .quantity = 5});
    ASSERT_TRUE(repair_service::add_component_to_repair(m_session, repair.id, part, 2, std::nullopt).ok);
    support::add_invoice({.repair_id = repair.id, .client_id = m_client.id, .reference = "FAC-AAAA",
        .total_amount = 30000, .paid_amount = 10000, .status = "partial"});
    const fs::path folder = photo_service::repair_dir(repair.id);
    fs::create_directories(folder);
    // A file in the repair's photo folder; deletion is expected to remove the whole folder.
    std::ofstream(folder / "photo.jpg") << "jpeg";

    // The address passed in is recorded on the journal entry.
    const core::Outcome<> outcome = repair_service::delete_repair(m_session, repair.id, m_technician.id, "203.0.113.9");
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.message, "Réparation " + repair.reference + " supprimée définitivement");

    EXPECT_EQ(stock_of(part), 5);
    EXPECT_FALSE(repair_service::find_repair(m_session, repair.id).has_value());
    EXPECT_EQ(support::query_int(m_session, "SELECT COUNT(*) FROM invoices"), 0);
    EXPECT_EQ(support::query_int(m_session, "SELECT COUNT(*) FROM payments"), 0);
    EXPECT_EQ(support::count_rows("repair_history", "repair_id", repair.id), 0);
    EXPECT_EQ(support::count_rows("repair_components", "repair_id", repair.id), 0);
    // The consumption and its return on deletion both stay in stock_movements, with repair_id set
    // to NULL.
    EXPECT_EQ(support::query_int(m_session, "SELECT COUNT(*) FROM stock_movements WHERE repair_id IS NULL"), 2)
        << "the movements stay, without their repair";
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(repair_service::find_repair(m_session, other.id).has_value());

    const std::vector<records::AuditLog> entries =
        audit::list_logs(m_session, audit::LogFilter{.action_prefix = "repair.deleted"});
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].ip_address, "203.0.113.9");
    const std::string created_at = audit::datetime_value(repair.created_at).get<std::string>();
    // The details are JSON text holding reference, client, shop (null here), status and creation
    // time, in that key order.
    EXPECT_EQ(entries[0].details, R"({"reference": ")" + repair.reference + R"(", "client_id": )" +
                                      std::to_string(m_client.id) + R"(, "boutique_id": null, "status": "prêt", )" +
                                      R"("created_at": ")" + created_at + R"("})");
    // Deleting the same id again is refused.
    EXPECT_EQ(repair_service::delete_repair(m_session, repair.id, std::nullopt, std::nullopt).message,
        "Réparation introuvable");
}

// ---- Reading.

TEST_F(RepairServiceTest, ListFiltersAndLoadsPeopleOnce)
{
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    const Repair shopless = created();
    const Repair ours = created("diagnostic", plateau);
    ASSERT_TRUE(repair_service::update_repair(m_session, ours.id,
        RepairUpdate{.serial_number = "IMEI-35%X", .technician_id = m_technician.id}, std::nullopt).ok);

    const auto ids = [this](const repair_service::RepairFilter& filter) {
        std::vector<std::int64_t> found;
        for (const Repair& repair : repair_service::list_repairs(m_session, filter))
            found.push_back(repair.id);
        return found;
    };
    // An empty filter lists every repair, newest first.
    EXPECT_EQ(ids({}), (std::vector<std::int64_t>{ours.id, shopless.id})) << "newest first";
    // Filtering by shop excludes repairs that have no shop.
    EXPECT_EQ(ids({.boutique_id = plateau}), std::vector<std::int64_t>{ours.id}) << "no repair of no shop";
    EXPECT_EQ(ids({.status = "reçu"}), std::vector<std::int64_t>{shopless.id});
    EXPECT_EQ(ids({.search = "  galaxy "}), (std::vector<std::int64_t>{ours.id, shopless.id}));
    // The search is trimmed and case-insensitive, and % is matched as a character rather than a
    // wildcard. A piece of the reference also matches.
    EXPECT_EQ(ids({.search = "35%x"}), std::vector<std::int64_t>{ours.id}) << "the % is taken literally";
    EXPECT_EQ(ids({.search = "5%"}), std::vector<std::int64_t>{ours.id});
    EXPECT_EQ(ids({.search = shopless.reference.substr(2)}), std::vector<std::int64_t>{shopless.id});
    // On the newest-first order, limit 1 with offset 1 gives the older repair.
    EXPECT_EQ(ids({.limit = 1, .offset = 1}), std::vector<std::int64_t>{shopless.id});

    const std::vector<Repair> listed = repair_service::list_repairs(m_session);
    // people_of gathers each distinct client and technician of the listed repairs into maps keyed
    // by id. Only ours has a technician, so one entry each.
    const repair_service::RepairPeople people = repair_service::people_of(m_session, listed);
    ASSERT_EQ(people.clients.size(), 1U);
    EXPECT_EQ(people.clients.at(m_client.id).display_name(), "Awa Koné");
    ASSERT_EQ(people.technicians.size(), 1U);
    EXPECT_EQ(people.technicians.at(m_technician.id).username, "tech");
}

TEST_F(RepairServiceTest, ARepairOfNoShopTakesItsClientsShop)
{
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    const std::int64_t yopougon = support::add_boutique("Yopougon").id;
    const records::Client theirs = support::create_client("Bamba", "0703", yopougon);
    // No boutique_id is given, so the repair follows its client's shop, Yopougon. A technician of
    // Plateau cannot see it, while the repair with no shop stays visible to them.
    const Repair repair =
        *repair_service::create_repair(m_session, RepairCreate{.client_id = theirs.id}, std::nullopt).object;
    const Repair shared = created();
    const records::User ours = support::create_user("plateau", "technicien", "motdepasse1", plateau);

    EXPECT_FALSE(scoping::visible(ours, repair_service::get_repair(m_session, repair.id)).has_value());
    EXPECT_TRUE(scoping::visible(ours, repair_service::get_repair(m_session, shared.id)).has_value());
}
