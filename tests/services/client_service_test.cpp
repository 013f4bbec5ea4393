/*
 * Tests for the client service. They cover the text normalisers, field validation with its French
 * messages, creation and update through a db::Session, and listing with search, shop filter,
 * ordering and paging. They also cover the three deletion modes with their audit entry, per-client
 * statistics, the masked view and shop-based access. Each database test first opens a
 * support::TestDatabase, then reads back through fresh sessions in the helpers, so assertions see
 * what was stored rather than the object a call returned. The display-name, normaliser,
 * masked-view and scoping tests need no database.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/session.h"
#include "services/audit.h"
#include "services/client_service.h"
#include "services/photo_service.h"
#include "services/repair_service.h"
#include "services/scoping.h"
#include "services/user_service.h"
#include "support/database.h"
#include "support/values.h"
#include "support/workshop_rows.h"

namespace fs = std::filesystem;
using client_service::ClientCreate;
using client_service::ClientFilter;
using client_service::ClientOrder;
using client_service::ClientUpdate;
using client_service::Deletion;
using records::Client;

namespace {

// Opens its own session so the read reflects what earlier calls committed; the optional is
// dereferenced unchecked, so pass only ids known to exist.
Client reload(std::int64_t client_id)
{
    db::Session session;
    return *client_service::get_client(session, client_id);
}

// Keeps the service's order, so comparing against an expected vector checks both which clients
// came back and their sequence.
std::vector<std::string> names(const std::vector<Client>& clients)
{
    std::vector<std::string> out;
    for (const Client& client : clients)
        out.push_back(client.display_name());
    return out;
}

// Lists through a fresh session and returns display names, letting listing tests state their
// expectations as plain strings in order.
std::vector<std::string> listed(const ClientFilter& filter)
{
    db::Session session;
    return names(client_service::list_clients(session, filter));
}

/// A client with three repairs, two invoices and their payments.
std::int64_t client_with_three_repairs()
{
    // Only the first two repairs get an invoice, one fully paid and one partial; the deletion
    // tests rely on the count of three repairs and on their references in creation order.
    const Client client = support::create_client("Diabaté", "0707070707", std::nullopt, "Moussa");
    const std::int64_t first = support::add_repair({.client_id = client.id, .reference = "ORV-A1B2"});
    const std::int64_t second = support::add_repair({.client_id = client.id, .reference = "ORV-C3D4"});
    support::add_repair({.client_id = client.id, .reference = "ORV-E5F6"});
    support::add_invoice({.repair_id = first, .client_id = client.id, .reference = "FAC-0001", .total_amount = 20000,
        .paid_amount = 20000, .status = "paid"});
    support::add_invoice({.repair_id = second, .client_id = client.id, .reference = "FAC-0002", .total_amount = 9000,
        .paid_amount = 4000, .status = "partial"});
    return client.id;
}

} // namespace

// ---- Display name and normalisers.

TEST(ClientRecord, DisplayNameJoinsFirstNameAndName)
{
    // An absent and an empty first name both give the bare name, and leading blanks are trimmed,
    // so "  Awa" yields "Awa Koné".
    struct Case {
        std::optional<std::string> prenom;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, "Koné"},
        {"", "Koné"},
        {"Awa", "Awa Koné"},
        {"  Awa", "Awa Koné"},
    };
    for (const Case& c : cases) {
        // Labels each failure with its input, or "(absent)" for nullopt, since the loop would
        // otherwise not say which case failed.
        SCOPED_TRACE(c.prenom.value_or("(absent)"));
        EXPECT_EQ((Client{.nom = "Koné", .prenom = c.prenom}).display_name(), c.expected);
    }
}

// Any run of blanks, tabs or newlines becomes one space, the ends are trimmed and the rest is
// upper-cased. Empty, blank and the whole word "none" in any case, once trimmed, become absent,
// while "none x" survives as "NONE X".
TEST(ClientService, NormaliserNccCollapsesBlanksAndUpperCases)
{
    struct Case {
        std::optional<std::string> input;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"  ci  1234567   x ", "CI 1234567 X"},
        {"ab\tcd\n", "AB CD"},
        {"1234567A", "1234567A"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"none", std::nullopt},
        {" None ", std::nullopt},
        {"NONE", std::nullopt},
        {"none x", "NONE X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.value_or("(absent)"));
        EXPECT_EQ(client_service::normaliser_ncc(c.input), c.expected);
    }
}

// Unlike normaliser_ncc, only the exact word "None" (after trimming) becomes absent. Lowercase
// "none" stays, other text keeps its blanks untouched, and an empty string stays empty rather than
// absent.
TEST(ClientService, SansNoneTexteDropsOnlyTheWordNone)
{
    struct Case {
        std::optional<std::string> input;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"None", std::nullopt},
        {"  None  ", std::nullopt},
        {"None Street 4", "None Street 4"},
        {"none", "none"},
        {"  Cocody  ", "  Cocody  "},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.value_or("(absent)"));
        EXPECT_EQ(client_service::sans_none_texte(c.input), c.expected);
    }
}

// ---- Validation.

TEST(ClientService, ValidationNamesEachFaultyField)
{
    // Every faulty field is reported in one message, joined by "; " in field order; a phone of
    // only blanks counts as missing.
    const core::Outcome<ClientCreate> missing = client_service::validate(ClientCreate{.nom = "", .phone = "  "});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.message, "nom : champ obligatoire; phone : champ obligatoire");

    // Each value is one over its limit (nom 120, ville 80, notes 1000), so all three appear in the
    // message.
    const core::Outcome<ClientCreate> too_long = client_service::validate(
        ClientCreate{.nom = std::string(121, 'a'), .phone = "07", .ville = std::string(81, 'v'),
            .notes = std::string(1001, 'n')});
    EXPECT_EQ(too_long.message, "nom : 120 caractères maximum; ville : 80 caractères maximum; "
                                "notes : 1000 caractères maximum");

    // Update validation applies the same limits to the fields it is given; a 41-digit phone
    // exceeds the 40 allowed.
    const core::Outcome<ClientUpdate> update = client_service::validate(ClientUpdate{.phone = std::string(41, '0')});
    EXPECT_EQ(update.message, "phone : 40 caractères maximum");
}

TEST(ClientService, LengthsAreCheckedOnTheValueAsSubmittedInCharacters)
{
    // 40 characters once collapsed, 44 as typed: refused.
    const std::string padded_ncc = "  " + std::string(40, 'a') + "  ";
    EXPECT_EQ(client_service::validate(ClientCreate{.nom = "Koné", .phone = "07", .ncc = padded_ncc}).message,
        "ncc : 40 caractères maximum");
    // 120 accented letters are 240 bytes but 120 characters: accepted.
    EXPECT_TRUE(client_service::validate(ClientCreate{.nom = support::repeated("é", 120), .phone = "07"}).ok);
}

// prenom "None" and email " None " are stored as absent, but an address merely starting with
// "None" is kept. ncc is collapsed and upper-cased, notes keep their blanks, and a new client
// starts active with no shop.
TEST(ClientService, CreationAppliesTheNormalisers)
{
    support::TestDatabase database;
    const Client client = support::create_client(ClientCreate{.nom = "Yao", .prenom = "None",
        .phone = "0102030405", .email = " None ", .adresse = "None Street 4", .ncc = "  ci  99   z ",
        .notes = "  rappeler  "});
    const Client stored = reload(client.id);
    EXPECT_EQ(stored.prenom, std::nullopt);
    EXPECT_EQ(stored.email, std::nullopt);
    EXPECT_EQ(stored.adresse, "None Street 4");
    EXPECT_EQ(stored.ncc, "CI 99 Z");
    EXPECT_EQ(stored.notes, "  rappeler  ");
    EXPECT_TRUE(stored.actif);
    EXPECT_EQ(stored.boutique_id, std::nullopt);
}

// A refused creation must write no row, which the empty listing afterwards confirms.
TEST(ClientService, CreationRefusesInvalidValuesAndStoresNothing)
{
    support::TestDatabase database;
    db::Session session;
    const core::Outcome<Client> refused =
        client_service::create_client(session, ClientCreate{.nom = "Yao", .phone = std::string(41, '1')});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "phone : 40 caractères maximum");
    EXPECT_TRUE(client_service::list_clients(session).empty());
}

// A missing shop id comes back as ok=false with the id in the message instead of an exception. On
// update, the stored boutique_id stays unchanged.
TEST(ClientService, UnknownShopIsARefusalNotAFault)
{
    support::TestDatabase database;
    db::Session session;
    const core::Outcome<Client> refused =
        client_service::create_client(session, ClientCreate{.nom = "Yao", .phone = "07", .boutique_id = 999});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "La boutique #999 n'existe pas.");
    EXPECT_TRUE(client_service::list_clients(session).empty());

    const Client client = support::create_client("Yao", "07");
    const core::Outcome<Client> moved = client_service::update_client(session, client.id, ClientUpdate{.boutique_id = 999});
    EXPECT_EQ(moved.message, "La boutique #999 n'existe pas.");
    EXPECT_EQ(reload(client.id).boutique_id, std::nullopt);
}

// ---- Update.

TEST(ClientService, UpdateLeavesAbsentFieldsAndClearsTheListedOnes)
{
    // Fields absent from ClientUpdate keep their stored values, and fields named in the clear list
    // are set to absent. The shop is moved to an existing boutique.
    support::TestDatabase database;
    const std::int64_t shop = support::add_boutique("Plateau").id;
    const Client client = support::create_client(ClientCreate{
        .nom = "Bamba", .prenom = "Ali", .phone = "0505", .email = "a@b.ci", .ville = "Abidjan", .ncc = "CI1"});
    db::Session session;
    // Notes were never set, so clearing them checks that clearing an already absent field still
    // succeeds.
    const client_service::ClearableField clear[] = {client_service::ClearableField::Email,
        client_service::ClearableField::Notes};
    const core::Outcome<Client> updated = client_service::update_client(
        session, client.id, ClientUpdate{.phone = "0606", .ncc = "none", .boutique_id = shop}, clear);
    // ASSERT stops the test and prints the refusal message before any field is read.
    ASSERT_TRUE(updated.ok) << updated.message;

    const Client stored = reload(client.id);
    EXPECT_EQ(stored.nom, "Bamba");
    EXPECT_EQ(stored.prenom, "Ali");
    EXPECT_EQ(stored.phone, "0606");
    EXPECT_EQ(stored.email, std::nullopt);
    EXPECT_EQ(stored.ville, "Abidjan");
    EXPECT_EQ(stored.ncc, "CI1");  // "none" normalises to absent, and an absent field is left as it is
    EXPECT_EQ(stored.boutique_id, shop);
    // The returned object already carries the new phone, not the pre-update value.
    EXPECT_EQ(updated.object->phone, "0606");
}

TEST(ClientService, UpdateRefusesUnknownIdAndBlankName)
{
    support::TestDatabase database;
    db::Session session;
    // An unknown id is refused before validation matters. A name of blanks counts as missing, and
    // the stored name stays as it was.
    EXPECT_EQ(client_service::update_client(session, 404, ClientUpdate{.nom = "X"}).message, "Client introuvable");
    const Client client = support::create_client("Bamba", "0505");
    EXPECT_EQ(client_service::update_client(session, client.id, ClientUpdate{.nom = "   "}).message,
        "nom : champ obligatoire");
    EXPECT_EQ(reload(client.id).nom, "Bamba");
}

TEST(ClientService, UpdateReactivatesWithActif)
{
    support::TestDatabase database;
    const Client client = support::create_client("Bamba", "0505");
    db::Session session;
    // Deactivation goes through delete_client with no user or IP; an update with actif = true then
    // makes the client active again.
    ASSERT_TRUE(client_service::delete_client(session, client.id, Deletion::Deactivate, std::nullopt, std::nullopt).ok);
    ASSERT_TRUE(client_service::update_client(session, client.id, ClientUpdate{.actif = true}).ok);
    EXPECT_TRUE(reload(client.id).actif);
}

// ---- Listing.

TEST(ClientService, SearchNeedsEveryWordInAnyOfNameFirstNameOrPhone)
{
    // The search is split on blanks and every word must match, case-insensitively, some part of
    // the name, first name or phone, and words may hit different fields. "kou 02" matches Kouassi
    // (phone 0701020304) and Traoré (first name Kouadio, phone 0102030405), but not Kouamé, whose
    // 0599887766 lacks "02". A blank search filters nothing.
    support::TestDatabase database;
    support::create_client("Kouassi", "0701020304", std::nullopt, "Jean");
    support::create_client("Kouamé", "0599887766", std::nullopt, "Marie");
    support::create_client("Traoré", "0102030405", std::nullopt, "Kouadio");
    support::create_client("Yao", "0755443322");

    EXPECT_EQ(listed({.search = "kou 02"}), (std::vector<std::string>{"Jean Kouassi", "Kouadio Traoré"}));
    EXPECT_EQ(listed({.search = "KOUA 0599"}), (std::vector<std::string>{"Marie Kouamé"}));
    EXPECT_EQ(listed({.search = "  jean   0701 "}), (std::vector<std::string>{"Jean Kouassi"}));
    EXPECT_EQ(listed({.search = "kou 99 02"}), std::vector<std::string>{});
    EXPECT_EQ(listed({.search = "   "}).size(), 4U);
}

// "%" and "_" are matched as literal characters, so only the client whose name or phone contains
// them is returned, not every row.
TEST(ClientService, SearchTakesWildcardsLiterally)
{
    support::TestDatabase database;
    support::create_client("Koné", "07 00");
    support::create_client("Cent_pour_cent", "100%");
    EXPECT_EQ(listed({.search = "%"}), (std::vector<std::string>{"Cent_pour_cent"}));
    EXPECT_EQ(listed({.search = "_"}), (std::vector<std::string>{"Cent_pour_cent"}));
}

// A shop filter returns that shop's clients plus clients with no shop; no filter returns all of
// them.
TEST(ClientService, ShopListShowsThatShopAndClientsOfNoShop)
{
    support::TestDatabase database;
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    const std::int64_t yopougon = support::add_boutique("Yopougon").id;
    support::create_client("Alpha", "01", plateau);
    support::create_client("Bravo", "02", yopougon);
    support::create_client("Charlie", "03");

    EXPECT_EQ(listed({.boutique_id = plateau}), (std::vector<std::string>{"Alpha", "Charlie"}));
    EXPECT_EQ(listed({.boutique_id = yopougon}), (std::vector<std::string>{"Bravo", "Charlie"}));
    EXPECT_EQ(listed({}), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
}

// Clients are created as Charlie, Alpha, Bravo. The default order is by name, and RecentFirst
// gives newest first: Bravo, Alpha, Charlie. Search "r" keeps Bravo and Charlie. limit 1 with
// offset 1 on name order gives Bravo, and limit 0 returns nothing rather than meaning no limit.
TEST(ClientService, ListOrdersByNameOrNewestFirstThenPages)
{
    support::TestDatabase database;
    support::create_client("Charlie", "03");
    support::create_client("Alpha", "01");
    support::create_client("Bravo", "02");

    EXPECT_EQ(listed({}), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
    EXPECT_EQ(listed({.order = ClientOrder::RecentFirst}), (std::vector<std::string>{"Bravo", "Alpha", "Charlie"}));
    EXPECT_EQ(listed({.search = "r", .order = ClientOrder::RecentFirst}), (std::vector<std::string>{"Bravo", "Charlie"}));
    EXPECT_EQ(listed({.limit = 1, .offset = 1}), (std::vector<std::string>{"Bravo"}));
    EXPECT_EQ(listed({.limit = 0}), std::vector<std::string>{});
}

// A deactivated client disappears from every listing order and from search. get_client still finds
// it, and its repairs remain.
TEST(ClientService, DeactivationHidesFromListButKeepsTheRecord)
{
    support::TestDatabase database;
    const Client client = support::create_client("Alpha", "01");
    const std::int64_t repair = support::add_repair({.client_id = client.id, .reference = "ORV-KEEP"});
    db::Session session;
    const core::Outcome<> outcome =
        client_service::delete_client(session, client.id, Deletion::Deactivate, std::nullopt, std::nullopt);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.message, "Désactivé");
    EXPECT_TRUE(client_service::list_clients(session).empty());
    EXPECT_TRUE(client_service::list_clients(session, {.order = ClientOrder::RecentFirst}).empty());
    EXPECT_TRUE(client_service::list_clients(session, {.search = "alp", .order = ClientOrder::RecentFirst}).empty());
    EXPECT_FALSE(reload(client.id).actif);
    EXPECT_TRUE(repair_service::find_repair(session, repair).has_value());
}

// ---- Deletion.

TEST(ClientService, DeletionOfAnUnknownClientIsRefused)
{
    support::TestDatabase database;
    db::Session session;
    // Every mode checks that the client exists first and refuses with the same message.
    for (const Deletion mode : {Deletion::Deactivate, Deletion::Force, Deletion::ForceWithCascade})
        EXPECT_EQ(client_service::delete_client(session, 77, mode, std::nullopt, std::nullopt).message,
            "Client introuvable");
}

// Without cascade, existing repairs block the deletion, and the message counts them. The client
// stays active, its repairs stay, and no "client." audit entry is written.
TEST(ClientService, ForcedDeletionWithoutCascadeIsRefusedWhileRepairsExist)
{
    support::TestDatabase database;
    const std::int64_t client_id = client_with_three_repairs();
    db::Session session;
    const core::Outcome<> refused = client_service::delete_client(session, client_id, Deletion::Force, 1, "10.0.0.1");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "Impossible : 3 réparation(s) rattachée(s)");
    EXPECT_TRUE(reload(client_id).actif);
    EXPECT_EQ(support::count_rows("repairs", "client_id", client_id), 3);
    EXPECT_EQ(audit::count_logs(session, {.action_prefix = "client."}), 0);
}

// With no repairs attached, Force removes the row itself; the user and IP may both be absent.
TEST(ClientService, ForcedDeletionWithoutRepairsDeletesTheClient)
{
    support::TestDatabase database;
    const Client client = support::create_client("Alpha", "01");
    db::Session session;
    const core::Outcome<> outcome = client_service::delete_client(session, client.id, Deletion::Force, std::nullopt,
        std::nullopt);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.message, "Client supprimé définitivement");
    EXPECT_FALSE(client_service::get_client(session, client.id).has_value());
}

TEST(ClientService, CascadeDeletionRemovesEverythingAndJournalsTheReferences)
{
    support::TestDatabase database;
    const std::int64_t client_id = client_with_three_repairs();
    const std::int64_t kept = support::create_client("Autre", "09").id;
    support::add_repair({.client_id = kept, .reference = "ORV-ZZZZ"});
    db::Session session;
    // The photo directory belongs to one of the deleted client's repairs. A file is written into
    // it so the test can check the directory is removed, not just left empty.
    const fs::path photos =
        photo_service::repair_dir(repair_service::list_repairs(session, {.client_id = client_id}).front().id);
    fs::create_directories(photos);
    std::ofstream(photos / "avant.jpg") << "jpeg";

    const records::User author = support::create_user("patron", "admin");

    const core::Outcome<> outcome = client_service::delete_client(session, client_id, Deletion::ForceWithCascade,
        author.id, "203.0.113.9");
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.message, "Client supprimé définitivement (avec 3 réparation(s))");

    EXPECT_FALSE(client_service::get_client(session, client_id).has_value());
    EXPECT_EQ(support::count_rows("repairs", "client_id", client_id), 0);
    EXPECT_EQ(support::count_rows("invoices", "client_id", client_id), 0);
    // Only the deleted client's invoices had payments, so any remaining payment, or any history
    // row whose repair is gone, means the cascade left data behind.
    const std::int64_t orphans = support::query_int(session,
        "SELECT (SELECT COUNT(*) FROM payments) + (SELECT COUNT(*) FROM repair_history WHERE repair_id NOT IN "
        "(SELECT id FROM repairs))");
    EXPECT_EQ(orphans, 0);
    // The other client's repair must survive the cascade.
    EXPECT_EQ(support::count_rows("repairs", "client_id", kept), 1);
    EXPECT_FALSE(fs::exists(photos));

    // Exactly one deletion entry records the author, the entity, the client id, the IP given to
    // the call, and a JSON detail with the name, first name and repair references in creation
    // order.
    const std::vector<records::AuditLog> entries = audit::list_logs(session, {.action_prefix = "client.deleted"});
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].user_id, author.id);
    EXPECT_EQ(entries[0].entity, "client");
    EXPECT_EQ(entries[0].entity_id, client_id);
    EXPECT_EQ(entries[0].ip_address, "203.0.113.9");
    EXPECT_EQ(entries[0].details,
        R"({"nom": "Diabaté", "prenom": "Moussa", "repairs": ["ORV-A1B2", "ORV-C3D4", "ORV-E5F6"]})");
}

// ---- Statistics.

TEST(ClientService, StatsCountEveryRepairAndIgnoreCancelledInvoices)
{
    // nb_repairs counts every repair, including the cancelled ("annulé") one. total_depense sums
    // paid_amount over invoices that are not cancelled: 15000 + 2500.5 = 17500.5, leaving out the
    // cancelled 7000.
    support::TestDatabase database;
    const std::int64_t shop = support::add_boutique("Plateau").id;
    const Client client = support::create_client("Alpha", "01");
    const std::int64_t first = support::add_repair({.client_id = client.id, .reference = "ORV-0001"});
    const std::int64_t second = support::add_repair({.client_id = client.id, .reference = "ORV-0002",
        .boutique_id = shop, .status = "annulé"});
    const std::int64_t third = support::add_repair({.client_id = client.id, .reference = "ORV-0003"});
    support::add_invoice({.repair_id = first, .client_id = client.id, .reference = "FAC-A", .total_amount = 15000,
        .paid_amount = 15000, .status = "paid"});
    support::add_invoice({.repair_id = second, .client_id = client.id, .reference = "FAC-B", .total_amount = 7000,
        .paid_amount = 7000, .status = "cancelled"});
    support::add_invoice({.repair_id = third, .client_id = client.id, .reference = "FAC-C", .total_amount = 9000,
        .paid_amount = 2500.5, .status = "partial"});
    const Client idle = support::create_client("Bravo", "02");

    db::Session session;
    const client_service::ClientStats stats = client_service::client_stats(session, client.id);
    EXPECT_EQ(stats.nb_repairs, 3);
    EXPECT_DOUBLE_EQ(stats.total_depense, 17500.5);

    // The grouped form returns an entry for every requested id, with zeros for a client without
    // repairs and for the unknown id 999.
    const std::int64_t ids[] = {client.id, idle.id, 999};
    const auto grouped = client_service::client_stats_for(session, ids);
    ASSERT_EQ(grouped.size(), 3U);
    EXPECT_EQ(grouped.at(client.id).nb_repairs, 3);
    EXPECT_DOUBLE_EQ(grouped.at(client.id).total_depense, 17500.5);
    EXPECT_EQ(grouped.at(idle.id).nb_repairs, 0);
    EXPECT_DOUBLE_EQ(grouped.at(idle.id).total_depense, 0.0);
    EXPECT_EQ(grouped.at(999).nb_repairs, 0);
}

// ---- Views and scoping.

TEST(ClientService, MaskedViewKeepsNoPersonalData)
{
    // The masked view replaces the name with "Client #<id>" and the phone with a fixed mask, and
    // drops first name, email, address and notes. City, active flag and shop are kept.
    const Client client{.id = 42, .nom = "Koné", .prenom = "Awa", .phone = "0707", .email = "a@b.ci",
        .ville = "Bouaké", .adresse = "Rue 1", .ncc = "CI9", .notes = "VIP", .actif = false, .boutique_id = 2};
    const client_service::ClientOutMasked masked = client_service::ClientOutMasked::from_client(client);
    EXPECT_EQ(masked.id, 42);
    EXPECT_EQ(masked.nom, "Client #42");
    EXPECT_EQ(masked.prenom, std::nullopt);
    EXPECT_EQ(masked.phone, "••••••••");
    EXPECT_EQ(masked.email, std::nullopt);
    EXPECT_EQ(masked.adresse, std::nullopt);
    EXPECT_EQ(masked.notes, std::nullopt);
    EXPECT_EQ(masked.ville, "Bouaké");
    EXPECT_FALSE(masked.actif);
    EXPECT_EQ(masked.boutique_id, 2);
}

TEST(ClientService, ScopingUsesTheClientsOwnShop)
{
    // A shop user may reach clients of their own shop and clients with no shop, but not clients of
    // another shop.
    const records::User shop_one{.role = "secretariat", .boutique_id = 1};
    EXPECT_TRUE(scoping::is_allowed(shop_one, Client{.boutique_id = 1}));
    EXPECT_FALSE(scoping::is_allowed(shop_one, Client{.boutique_id = 2}));
    EXPECT_TRUE(scoping::is_allowed(shop_one, Client{}));
}
