/*
 * Tests for the component service. They cover validation, creation and update with the stock
 * movements these write, uniqueness of reference and barcode, deletion rules, stock adjustments
 * including concurrent ones, stock valuation, listing, lookups and the movement log filters. Every
 * helper opens its own db::Session, so each step has committed before the next one reads. create()
 * throws on a refusal, so a broken fixture fails loudly instead of leaving the test without its
 * component. Several tests check that movement deltas account for every quantity change.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/session.h"
#include "db/values.h"
#include "services/component_service.h"
#include "support/database.h"
#include "support/values.h"
#include "support/workshop_rows.h"

using component_service::ComponentCreate;
using component_service::ComponentFilter;
using component_service::ComponentUpdate;
using component_service::MovementEntry;
using component_service::MovementFilter;
using component_service::StockMovementCreate;
using records::Component;

namespace {

// A refusal throws with the service's message, since callers use the result as a fixture and could
// not continue without it.
Component create(ComponentCreate input)
{
    db::Session session;
    core::Outcome<Component> created = component_service::create_component(session, std::move(input));
    if (!created.ok)
        throw std::runtime_error("component refused: " + created.message);
    return *created.object;
}

// Quantity and price default to zero, and a zero quantity writes no creation movement.
Component create(const std::string& reference, const std::string& name, std::int64_t quantity = 0,
    double unit_price = 0.0)
{
    return create(ComponentCreate{.reference = reference, .name = name, .quantity = quantity, .unit_price = unit_price});
}

// Returns nullopt for an id that never existed or was deleted, which the deletion tests rely on.
std::optional<Component> stored(std::int64_t component_id)
{
    db::Session session;
    return component_service::get_component(session, component_id);
}

// The since bound lies far enough back to include every movement written during a test; the
// component and reason filters are passed through when given.
std::vector<MovementEntry> movements(std::optional<std::int64_t> component_id = std::nullopt,
    std::optional<std::string> reason = std::nullopt)
{
    db::Session session;
    return component_service::list_movements(
        session, MovementFilter{.since = support::at("2000-01-01 00:00:00"), .component_id = component_id,
                     .reason = std::move(reason)});
}

// The reason defaults to "adjust" and user_id is optional; the service records the user on the
// movement.
core::Outcome<records::StockMovement> adjust(std::int64_t component_id, std::int64_t delta,
    std::optional<std::int64_t> user_id = std::nullopt, std::string reason = "adjust")
{
    db::Session session;
    return component_service::adjust_stock(
        session, StockMovementCreate{.component_id = component_id, .delta = delta, .reason = std::move(reason)},
        user_id);
}

core::Outcome<Component> update(std::int64_t component_id, ComponentUpdate changes)
{
    db::Session session;
    return component_service::update_component(session, component_id, std::move(changes));
}

// The ASSERT inside this void helper aborts only the helper on failure, and the calling test
// carries on.
void deactivate(std::int64_t component_id)
{
    ASSERT_TRUE(update(component_id, ComponentUpdate{.actif = false}).ok);
}

std::vector<std::string> references(const std::vector<Component>& components)
{
    std::vector<std::string> out;
    for (const Component& component : components)
        out.push_back(component.reference);
    return out;
}

// Returns references in the order the service listed them, so expectations check ordering too.
std::vector<std::string> listed(const ComponentFilter& filter)
{
    db::Session session;
    return references(component_service::list_components(session, filter));
}

/// A repair that consumed the component: the row the repair service writes.
void use_on_repair(std::int64_t component_id)
{
    // A new client is made per call, and the repair reference is made unique by appending the
    // component id. The link row is inserted directly with quantity 1, which is what the deletion
    // check counts.
    const std::int64_t repair = support::add_repair(
        {.client_id = support::create_client("Koné", "0707").id, .reference = "ORV-U" + std::to_string(component_id)});
    db::Session session;
    SQLite::Statement insert = session.prepare(
        "INSERT INTO repair_components (repair_id, component_id, quantity, unit_price_at_use, created_at) "
        "VALUES (:repair, :component, 1, 1000.0, '2026-01-01 08:00:00')");
    db::bind(insert, ":repair", repair);
    db::bind(insert, ":component", component_id);
    insert.exec();
}

} // namespace

// ---- Validation.

TEST(ComponentService, ValidationNamesEachFaultyField)
{
    // An empty expected message means the outcome must be ok; otherwise it must fail with exactly
    // that text.
    struct Case {
        const char* name;
        core::Outcome<ComponentCreate> outcome;
        std::string message;
    };
    // The length cases are each one over their limit: reference 80, name 180, category 80,
    // supplier 180, location 80, barcode 100. The last case sits exactly at the limits with
    // accented letters, more bytes than characters, and passes.
    const Case cases[] = {
        {"both required", component_service::validate(ComponentCreate{.reference = " ", .name = ""}),
            "reference : champ obligatoire; name : champ obligatoire"},
        {"lengths", component_service::validate(ComponentCreate{.reference = std::string(81, 'R'),
                        .name = std::string(181, 'n'), .category = std::string(81, 'c'),
                        .supplier = std::string(181, 's'), .location = std::string(81, 'l'),
                        .barcode = std::string(101, '1')}),
            "reference : 80 caractères maximum; name : 180 caractères maximum; category : 80 caractères maximum; "
            "supplier : 180 caractères maximum; location : 80 caractères maximum; barcode : 100 caractères maximum"},
        {"limits kept, in characters", component_service::validate(ComponentCreate{
                                            .reference = support::repeated("É", 80), .name = support::repeated("é", 180)}),
            ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.outcome.ok, c.message.empty());
        EXPECT_EQ(c.outcome.message, c.message);
    }
    // An update may omit reference and name, but a given one must not be blank; an empty update is
    // valid.
    EXPECT_EQ(component_service::validate(ComponentUpdate{.reference = "", .name = "  "}).message,
        "reference : champ obligatoire; name : champ obligatoire");
    EXPECT_TRUE(component_service::validate(ComponentUpdate{}).ok);

    // A movement needs a non-zero delta and a note of at most 255 characters, and validation
    // rewrites an empty reason as "adjust".
    const core::Outcome<StockMovementCreate> zero = component_service::validate(StockMovementCreate{.delta = 0});
    EXPECT_EQ(zero.message, "delta doit être différent de zéro");
    EXPECT_EQ(component_service::validate(StockMovementCreate{.delta = 1, .note = std::string(256, 'n')}).message,
        "note : 255 caractères maximum");
    EXPECT_EQ(component_service::validate(StockMovementCreate{.delta = 1, .reason = ""}).object->reason, "adjust");
}

// ---- Creation and update, with their movements.

TEST(ComponentService, CreationWithStockWritesOneMovementIn)
{
    // Only a positive starting quantity writes a movement: one "in" row with the creation note and
    // no user. Zero or negative quantities write none, and a negative starting stock is accepted.
    support::TestDatabase database;
    const Component stocked = create("ECR-A14", "Écran Galaxy A14", 5, 18000);
    const Component empty = create("BAT-A52", "Batterie A52", 0);
    const Component owed = create("NAP-X", "Nappe", -2);

    EXPECT_EQ(stored(stocked.id)->quantity, 5);
    const std::vector<MovementEntry> rows = movements(stocked.id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].movement.delta, 5);
    EXPECT_EQ(rows[0].movement.reason, "in");
    EXPECT_EQ(rows[0].movement.note, "Création composant");
    EXPECT_EQ(rows[0].movement.user_id, std::nullopt);
    EXPECT_TRUE(movements(empty.id).empty());
    EXPECT_TRUE(movements(owed.id).empty());
    EXPECT_EQ(stored(owed.id)->quantity, -2) << "creation may set a negative stock";
}

TEST(ComponentService, CreationRefusesATakenReferenceOrBarcodeAndStoresNothing)
{
    support::TestDatabase database;
    // The first component is deactivated but still holds its reference and barcode. The second
    // stores an empty barcode, and a later empty barcode is then refused as taken.
    const Component first = create(ComponentCreate{.reference = "ECR-A14", .name = "Écran", .barcode = "6901234567890"});
    create(ComponentCreate{.reference = "SANS-CODE", .name = "Vide", .barcode = ""});
    deactivate(first.id);

    struct Case {
        ComponentCreate input;
        std::string message;
    };
    const Case cases[] = {
        {{.reference = "ECR-A14", .name = "Autre", .quantity = 3}, "Référence 'ECR-A14' déjà utilisée"},
        {{.reference = "ECR-NEW", .name = "Autre", .quantity = 3, .barcode = "6901234567890"},
            "Code-barres '6901234567890' déjà utilisé"},
        {{.reference = "ECR-NEW", .name = "Autre", .quantity = 3, .barcode = ""}, "Code-barres '' déjà utilisé"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        db::Session session;
        const core::Outcome<Component> outcome = component_service::create_component(session, c.input);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.message, c.message);
    }
    db::Session session;
    // All three refusals left nothing behind: two components, and no movements, since both were
    // created with zero quantity.
    EXPECT_EQ(support::query_int(session, "SELECT COUNT(*) FROM components"), 2);
    EXPECT_EQ(support::query_int(session, "SELECT COUNT(*) FROM stock_movements"), 0);
}

TEST(ComponentService, QuantityChangeByUpdateWritesTheDifference)
{
    support::TestDatabase database;
    const Component component = create("ECR-A14", "Écran", 5);
    // updated_at from creation serves as the baseline for checking that an update advances it.
    const core::DateTime created_at = component.updated_at;

    // Lowering 5 to 3 writes one "adjust" movement with delta 3 − 5 = −2, the update note, and no
    // user name.
    const core::Outcome<Component> lowered = update(component.id, ComponentUpdate{.quantity = 3});
    ASSERT_TRUE(lowered.ok);
    EXPECT_EQ(lowered.message, "Mis à jour");
    EXPECT_EQ(stored(component.id)->quantity, 3);
    EXPECT_GT(stored(component.id)->updated_at, created_at);
    std::vector<MovementEntry> rows = movements(component.id, "adjust");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].movement.delta, -2);
    EXPECT_EQ(rows[0].movement.note, "Ajustement manuel via update");
    EXPECT_EQ(rows[0].user_name, std::nullopt);

    // Changing other fields while the quantity stays 3 writes nothing, so the total stays creation
    // plus one adjustment: 2.
    ASSERT_TRUE(update(component.id, ComponentUpdate{.name = "Écran OLED", .quantity = 3, .unit_price = 2500}).ok);
    EXPECT_EQ(movements(component.id).size(), 2u) << "other fields, or the same quantity, write no movement";
    EXPECT_EQ(stored(component.id)->name, "Écran OLED");
    EXPECT_EQ(stored(component.id)->unit_price, 2500);
}

TEST(ComponentService, UpdateRefusesUnknownIdAndIdentitiesOfAnotherComponent)
{
    support::TestDatabase database;
    const Component screen = create(ComponentCreate{.reference = "ECR-A14", .name = "Écran", .barcode = "111"});
    const Component battery = create(ComponentCreate{.reference = "BAT-A52", .name = "Batterie", .quantity = 4,
        .barcode = "222"});

    struct Case {
        std::int64_t id;
        ComponentUpdate changes;
        std::string message;
    };
    // Cases cover an unknown id, a barcode or reference owned by the other component, and
    // INT64_MIN as quantity. INT64_MIN differs from the stored 4 by more than an int64_t can hold,
    // so it is refused.
    const Case cases[] = {
        {battery.id + 100, {.name = "X"}, "Composant introuvable"},
        {battery.id, {.quantity = 1, .barcode = "111"}, "Code-barres '111' déjà utilisé"},
        {battery.id, {.reference = "ECR-A14", .quantity = 1}, "Référence 'ECR-A14' déjà utilisée"},
        {battery.id, {.quantity = std::numeric_limits<std::int64_t>::min()}, "Quantité hors limites"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const core::Outcome<Component> outcome = update(c.id, c.changes);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.message, c.message);
    }
    // No refusal touched the stored quantity, barcode or movements, and a component may resubmit
    // its own reference and barcode.
    EXPECT_EQ(stored(battery.id)->quantity, 4);
    EXPECT_EQ(stored(battery.id)->barcode, "222");
    EXPECT_EQ(movements(battery.id).size(), 1u) << "only the creation's";
    EXPECT_TRUE(update(screen.id, ComponentUpdate{.reference = "ECR-A14", .barcode = "111"}).ok) << "its own values";
}

// ---- Deletion.

TEST(ComponentService, DeletionIsRefusedForAComponentUsedByARepair)
{
    // Deletion is refused while any repair_components row references the component, and the
    // message counts the repairs. An unknown id gets "Produit introuvable" here, not the update's
    // wording.
    support::TestDatabase database;
    const Component used = create("ECR-A14", "Écran", 3);
    use_on_repair(used.id);
    db::Session session;
    EXPECT_EQ(component_service::delete_component(session, used.id).message,
        "Impossible : produit utilisé dans 1 réparation(s). Désactivez-le plutôt que de le supprimer.");
    EXPECT_EQ(component_service::delete_component(session, used.id + 1).message, "Produit introuvable");
    EXPECT_TRUE(stored(used.id).has_value());
}

TEST(ComponentService, DeletionTakesTheMovementsAndUnlinksSaleLines)
{
    support::TestDatabase database;
    const Component cable = create("CAB-USB", "Câble USB-C", 10);
    const Component kept = create("CAB-LTN", "Câble Lightning", 4);
    {
        db::Session session;
        session.execute(
            "INSERT INTO sales (reference, subtotal, discount, total_amount, paid_amount, status, created_at, "
            "updated_at) VALUES ('TKT-AB12', 3000, 0, 3000, 3000, 'paid', '2026-01-01 08:00:00', "
            "'2026-01-01 08:00:00')");
        SQLite::Statement line = session.prepare(
            "INSERT INTO sale_lines (sale_id, component_id, label, unit_price, quantity, line_total) "
            "VALUES (1, :component, 'Câble USB-C', 3000, 1, 3000)");
        db::bind(line, ":component", cable.id);
        line.exec();
    }
    db::Session session;
    // Deletion removes the component's movements, detaches its sale lines by nulling component_id
    // while keeping their label, and leaves the other component and its movement.
    const core::Outcome<> deleted = component_service::delete_component(session, cable.id);
    ASSERT_TRUE(deleted.ok);
    EXPECT_EQ(deleted.message, "Produit « Câble USB-C » supprimé définitivement");
    EXPECT_FALSE(stored(cable.id).has_value());
    EXPECT_EQ(support::query_int(session, "SELECT COUNT(*) FROM stock_movements"), 1) << "the other component's";
    EXPECT_EQ(support::query_int(session, "SELECT COUNT(*) FROM sale_lines WHERE component_id IS NULL "
                                          "AND label = 'Câble USB-C'"), 1);
    EXPECT_TRUE(stored(kept.id).has_value());
}

// ---- Stock adjustments.

TEST(ComponentService, AdjustmentRecordsTheUserAndRefusesAStockBelowZero)
{
    // Stock 3 cannot take −4, and the message quotes the 3 available. An unknown id, a zero delta
    // and INT64_MAX, which cannot be added to 3 within int64_t, are refused too. None of them
    // changes the quantity.
    support::TestDatabase database;
    const Component component = create("ECR-A14", "Écran", 3);
    const records::User keeper = support::create_user("mag1", "magasinier");

    const core::Outcome<records::StockMovement> refused = adjust(component.id, -4, keeper.id);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "Stock insuffisant (3 disponibles)");
    EXPECT_EQ(adjust(component.id + 1, 2).message, "Composant introuvable");
    EXPECT_EQ(adjust(component.id, 0).message, "delta doit être différent de zéro");
    EXPECT_EQ(adjust(component.id, std::numeric_limits<std::int64_t>::max()).message, "Quantité hors limites");
    EXPECT_EQ(stored(component.id)->quantity, 3);

    // Taking exactly the 3 available is allowed and leaves 0; the empty reason is stored as
    // "adjust".
    const core::Outcome<records::StockMovement> taken = adjust(component.id, -3, keeper.id, "");
    ASSERT_TRUE(taken.ok);
    EXPECT_EQ(taken.message, "Mouvement enregistré");
    EXPECT_EQ(stored(component.id)->quantity, 0);
    const core::Outcome<records::StockMovement> received = adjust(component.id, 10, keeper.id, "in");
    ASSERT_TRUE(received.ok);
    EXPECT_EQ(stored(component.id)->quantity, 10);

    // The log lists newest first and joins the user's name and the component's reference onto each
    // movement.
    const std::vector<MovementEntry> rows = movements(component.id);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].movement.delta, 10) << "newest first";
    EXPECT_EQ(rows[0].movement.reason, "in");
    EXPECT_EQ(rows[1].movement.reason, "adjust") << "an empty reason stands for adjust";
    EXPECT_EQ(rows[1].movement.user_id, keeper.id);
    EXPECT_EQ(rows[1].user_name, "mag1");
    EXPECT_EQ(rows[1].component_reference, "ECR-A14");
}

TEST(ComponentService, ConcurrentAdjustmentsNeverLoseAnUpdate)
{
    support::TestDatabase database;
    const Component component = create("CAB-USB", "Câble", 100);
    // Even-numbered threads add 3 and odd ones remove 2, 15 times each, giving 100 + 15 × (3 × 2 −
    // 2 × 2) = 130. At worst, both removing threads run first and take 60, still under 100, so no
    // adjustment should be refused.
    constexpr int THREADS = 4;
    constexpr int EACH = 15;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < EACH; ++i)
                EXPECT_TRUE(adjust(component.id, t % 2 == 0 ? 3 : -2).ok);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(stored(component.id)->quantity, 100 + EACH * (3 * 2 - 2 * 2));
    db::Session session;
    // The sum of all deltas equals the final stock only if the creation's +100 and every
    // adjustment each left exactly one movement.
    EXPECT_EQ(support::query_int(session, "SELECT SUM(delta) FROM stock_movements"), stored(component.id)->quantity)
        << "every quantity change has its movement";
}

// ---- Reading.

TEST(ComponentService, StockValueCountsActiveComponentsOnly)
{
    // With no components, the value, reference count and piece count are all zero.
    support::TestDatabase database;
    {
        db::Session session;
        const component_service::StockValue none = component_service::stock_value(session);
        EXPECT_EQ(none.valeur, 0.0);
        EXPECT_EQ(none.references, 0);
        EXPECT_EQ(none.pieces, 0);
    }
    // Value is the sum of quantity × unit_price over active components: 3 × 1500 + 2 × 250 = 5000
    // over 2 references and 5 pieces. Counted::All adds the inactive 7 × 1000, giving 12000, 3 and
    // 12.
    create("A", "Écran", 3, 1500);
    create("B", "Vitre", 2, 250);
    deactivate(create("C", "Ancien", 7, 1000).id);
    db::Session session;
    const component_service::StockValue active = component_service::stock_value(session);
    EXPECT_EQ(active.valeur, 5000.0);
    EXPECT_EQ(active.references, 2);
    EXPECT_EQ(active.pieces, 5);
    const component_service::StockValue all = component_service::stock_value(session, component_service::Counted::All);
    EXPECT_EQ(all.valeur, 12000.0);
    EXPECT_EQ(all.references, 3);
    EXPECT_EQ(all.pieces, 12);
}

// Only active components are listed, so the inactive "Ancienne galaxy" never appears. The default
// order follows the names compared bytewise, so "Écran" comes after "Nappe". The search is trimmed
// and matches name, category ("CRANS" finds "Écrans") or reference case-insensitively, with "%"
// taken literally. The low-stock filter keeps ECR-A14 (4 under its threshold of 5) and the empty
// Nappe but not BAT-A52 (9 over 2).
TEST(ComponentService, ListingSearchesActiveComponentsByNameWithTheLowStockFilter)
{
    support::TestDatabase database;
    create(ComponentCreate{.reference = "ECR-A14", .name = "Écran Galaxy", .category = "Écrans", .quantity = 4,
        .stock_alert_threshold = 5});
    create(ComponentCreate{.reference = "BAT-A52", .name = "Batterie", .category = "Batteries", .quantity = 9,
        .stock_alert_threshold = 2});
    create(ComponentCreate{.reference = "NAP-100%", .name = "Nappe", .quantity = 0});
    deactivate(create("GAL-OLD", "Ancienne galaxy", 0).id);

    struct Case {
        ComponentFilter filter;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{}, {"BAT-A52", "NAP-100%", "ECR-A14"}},
        {{.search = "  galaxy "}, {"ECR-A14"}},
        {{.search = "bat"}, {"BAT-A52"}},
        {{.search = "CRANS"}, {"ECR-A14"}},
        {{.search = "100%"}, {"NAP-100%"}},
        {{.search = "%"}, {"NAP-100%"}},
        {{.only_low_stock = true}, {"NAP-100%", "ECR-A14"}},
        {{.limit = 1, .offset = 1}, {"NAP-100%"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter.search);
        EXPECT_EQ(listed(c.filter), c.expected);
    }
}

TEST(ComponentService, LooksUpByIdsInTheGivenOrderAndByBarcodeAmongActiveOnes)
{
    support::TestDatabase database;
    // components_in_order follows the given ids, repeats duplicates, skips the unknown 99 and
    // includes inactive components. find_by_barcode matches the barcode only, and only among
    // active components.
    const Component third = create(ComponentCreate{.reference = "R3", .name = "Trois", .barcode = "333"});
    const Component seventh = create(ComponentCreate{.reference = "R7", .name = "Sept", .barcode = "777"});
    deactivate(third.id);
    db::Session session;
    const std::int64_t ids[] = {seventh.id, third.id, 99, seventh.id};
    EXPECT_EQ(references(component_service::components_in_order(session, ids)),
        (std::vector<std::string>{"R7", "R3", "R7"}));
    EXPECT_EQ(component_service::find_by_barcode(session, "777")->id, seventh.id);
    EXPECT_FALSE(component_service::find_by_barcode(session, "333").has_value()) << "inactive";
    EXPECT_FALSE(component_service::find_by_barcode(session, "R7").has_value()) << "the reference is not searched";
}

TEST(ComponentService, MovementLogFiltersByPeriodComponentAndReason)
{
    support::TestDatabase database;
    const Component screen = create("ECR-A14", "Écran", 5);
    const Component battery = create("BAT-A52", "Batterie", 2);
    ASSERT_TRUE(adjust(battery.id, -1, std::nullopt, "out").ok);
    {
        db::Session session;
        // Backdating the screen's creation movement (the only delta of 5) moves it outside the
        // one-year window.
        session.execute("UPDATE stock_movements SET created_at = '2020-01-01 00:00:00' WHERE delta = 5");
    }
    db::Session session;
    // Formats each entry as "reference delta" so the expectations show which movement came back
    // and in what order.
    const auto listed_notes = [&](MovementFilter filter) {
        std::vector<std::string> out;
        for (const MovementEntry& entry : component_service::list_movements(session, filter))
            out.push_back(entry.component_reference + " " + std::to_string(entry.movement.delta));
        return out;
    };
    const core::DateTime last_year = core::now_utc() - std::chrono::days(365);
    // Within the last year, only the battery's two movements remain, newest first: −1, then its
    // creation +2. An earlier since with a component filter brings back the screen's row, the
    // "out" reason keeps only −1, and limit 1 keeps the newest.
    EXPECT_EQ(listed_notes({.since = last_year}), (std::vector<std::string>{"BAT-A52 -1", "BAT-A52 2"}));
    EXPECT_EQ(listed_notes({.since = support::at("2019-01-01 00:00:00"), .component_id = screen.id}),
        (std::vector<std::string>{"ECR-A14 5"}));
    EXPECT_EQ(listed_notes({.since = last_year, .reason = "out"}), (std::vector<std::string>{"BAT-A52 -1"}));
    EXPECT_EQ(listed_notes({.since = last_year, .limit = 1}), (std::vector<std::string>{"BAT-A52 -1"}));
}
