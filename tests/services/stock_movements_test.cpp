/*
 * Checks the stock service's take and give_back against a real SQLite database. Each call must
 * change a component's quantity and append one stock_movements row, only inside the caller's open
 * transaction. The calls must also refuse bad counts and misuse, and let just one of two racing
 * takers have the last unit. The helpers below write and read rows directly through sessions of
 * their own, so every assertion looks at the database rather than at what the service returns.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/session.h"
#include "db/values.h"
#include "services/stock_movements.h"
#include "support/database.h"
#include "support/workshop_rows.h"

using records::StockMovement;

namespace {

// Inserts an active component with a fixed name and price and the given stock, and returns the new
// id. No db::Transaction is opened, so the row is written before the test opens its own.
std::int64_t add_component(const std::string& reference, std::int64_t quantity)
{
    db::Session session;
    SQLite::Statement insert = session.prepare(
        "INSERT INTO components (reference, name, quantity, unit_price, stock_alert_threshold, actif, created_at, "
        "updated_at) VALUES (:reference, 'Pièce', :quantity, 1000.0, 0, 1, '2026-01-01 08:00:00', "
        "'2026-01-01 08:00:00')");
    db::bind(insert, ":reference", reference);
    db::bind(insert, ":quantity", quantity);
    insert.exec();
    return session.last_insert_id();
}

// Reads the stock through the caller's session, so a thread can read and later write on one
// connection. The id must name an existing component.
std::int64_t quantity_in(db::Session& session, std::int64_t component_id)
{
    SQLite::Statement query = session.prepare("SELECT quantity FROM components WHERE id = :id");
    db::bind(query, ":id", component_id);
    query.executeStep();
    return query.getColumn(0).getInt64();
}

// Uses a session of its own, so once a test's transaction has ended it reports what that
// transaction left behind.
std::int64_t quantity_of(std::int64_t component_id)
{
    db::Session session;
    return quantity_in(session, component_id);
}

// Lists a component's movements in id order, which is the order they were written. The nullable
// repair, user and note columns become empty optionals.
std::vector<StockMovement> movements_of(std::int64_t component_id)
{
    db::Session session;
    SQLite::Statement query = session.prepare(
        "SELECT id, component_id, delta, reason, repair_id, user_id, note FROM stock_movements "
        "WHERE component_id = :id ORDER BY id");
    db::bind(query, ":id", component_id);
    std::vector<StockMovement> rows;
    while (query.executeStep())
        rows.push_back(StockMovement{.id = query.getColumn(0).getInt64(), .component_id = query.getColumn(1).getInt64(),
            .delta = query.getColumn(2).getInt64(), .reason = db::read_text(query.getColumn(3)),
            .repair_id = db::read_optional_int(query.getColumn(4)), .user_id = db::read_optional_int(query.getColumn(5)),
            .note = db::read_optional_text(query.getColumn(6))});
    return rows;
}

// A template holding only a reason and a note. Tests copy it and fill in the repair and user, and
// the service sets delta and component_id.
const StockMovement FOR_REPAIR{.reason = "repair", .note = "Utilisé pour réparation ORV-AB12"};

} // namespace

TEST(StockMovements, TakeLowersTheQuantityAndRecordsTheMovementWithTheCallersDetails)
{
    support::TestDatabase database;
    const std::int64_t component = add_component("ECR-A14", 5);
    const std::int64_t user = support::create_user("tech1", "technicien").id;
    const std::int64_t repair = support::add_repair(
        {.client_id = support::create_client("Koné", "0707").id, .reference = "ORV-AB12"});

    db::Session session;
    db::Transaction tx(session);
    StockMovement details = FOR_REPAIR;
    details.repair_id = repair;
    details.user_id = user;
    details.delta = 99;         // ignored: the functions set it
    details.component_id = 77;  // ignored too
    // Taking 2 of 5 must leave 3 and record a delta of -2, whatever delta and component the
    // details carried.
    ASSERT_TRUE(stock::take(session, component, 2, details));
    tx.commit();

    EXPECT_EQ(quantity_of(component), 3);
    const std::vector<StockMovement> rows = movements_of(component);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].delta, -2);
    EXPECT_EQ(rows[0].reason, "repair");
    EXPECT_EQ(rows[0].repair_id, repair);
    EXPECT_EQ(rows[0].user_id, user);
    EXPECT_EQ(rows[0].note, "Utilisé pour réparation ORV-AB12");
}

TEST(StockMovements, TakeRefusesMoreThanTheStockAndAnUnknownComponentWritingNothing)
{
    support::TestDatabase database;
    const std::int64_t component = add_component("BAT-A52", 3);
    db::Session session;
    db::Transaction tx(session);
    // Four of three is refused, and the id after the only component names no row. Both calls
    // return false, and the single movement checked below shows neither wrote anything.
    EXPECT_FALSE(stock::take(session, component, 4, FOR_REPAIR));
    EXPECT_FALSE(stock::take(session, component + 1, 1, FOR_REPAIR));
    EXPECT_TRUE(stock::take(session, component, 3, FOR_REPAIR)) << "exactly the stock may go";
    tx.commit();
    EXPECT_EQ(quantity_of(component), 0);
    ASSERT_EQ(movements_of(component).size(), 1u);
    EXPECT_EQ(movements_of(component)[0].delta, -3);
}

TEST(StockMovements, GiveBackRaisesTheQuantity)
{
    support::TestDatabase database;
    const std::int64_t component = add_component("NAP-C", 1);
    {
        db::Session session;
        db::Transaction tx(session);
        stock::give_back(session, component, 4, StockMovement{.reason = "adjust", .note = "Annulation vente TKT-9Z8Y"});
        stock::give_back(session, component + 1, 2, StockMovement{.reason = "adjust"});  // gone: nothing to do
        tx.commit();
    }
    // Worked: 1 + 4 = 5. The count over the whole table, not only this component, shows the call
    // on the missing id left no movement.
    EXPECT_EQ(quantity_of(component), 5);
    const std::vector<StockMovement> rows = movements_of(component);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].delta, 4);
    EXPECT_EQ(rows[0].note, "Annulation vente TKT-9Z8Y");
    db::Session session;
    EXPECT_EQ(support::query_int(session, "SELECT COUNT(*) FROM stock_movements"), 1);
}

TEST(StockMovements, QuantityAndMovementGoTogetherWithTheCallersTransaction)
{
    support::TestDatabase database;
    const std::int64_t component = add_component("HP-X", 2);
    {
        db::Session session;
        db::Transaction tx(session);
        ASSERT_TRUE(stock::take(session, component, 1, FOR_REPAIR));
        stock::give_back(session, component, 5, StockMovement{.reason = "adjust"});
    }  // the caller gave up: rolled back
    // The transaction was destroyed without a commit, so both the -1 and the +5 vanish. The
    // service writes through the caller's transaction and does not commit on its own.
    EXPECT_EQ(quantity_of(component), 2);
    EXPECT_TRUE(movements_of(component).empty());
}

TEST(StockMovements, RefusesMisuseByTheCaller)
{
    support::TestDatabase database;
    const std::int64_t component = add_component("CAM-1", 2);
    db::Session session;
    // Without an open transaction both calls throw std::logic_error. With one, a zero or negative
    // count throws std::invalid_argument. The checks at the end show none of the four calls
    // changed the stock or logged a movement.
    EXPECT_THROW(stock::take(session, component, 1, FOR_REPAIR), std::logic_error) << "outside a transaction";
    EXPECT_THROW(stock::give_back(session, component, 1, FOR_REPAIR), std::logic_error);
    db::Transaction tx(session);
    EXPECT_THROW(stock::take(session, component, 0, FOR_REPAIR), std::invalid_argument);
    EXPECT_THROW(stock::give_back(session, component, -2, FOR_REPAIR), std::invalid_argument);
    tx.commit();
    EXPECT_EQ(quantity_of(component), 2);
    EXPECT_TRUE(movements_of(component).empty());
}

TEST(StockMovements, TwoThreadsTakingTheLastUnitOnlyOneWins)
{
    support::TestDatabase database;
    constexpr int ROUNDS = 10;
    // Each round uses a new component holding one unit, so the race is repeated ten times over.
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        const std::int64_t component = add_component("LAST-" + std::to_string(round), 1);
        // Both threads first see one unit in stock, then both try to take it.
        std::barrier both_read(2);
        // Each thread writes only its own slot, and the slots are read only after both joins.
        bool won[2] = {false, false};
        auto attempt = [&](int who) {
            db::Session session;
            const std::int64_t seen = quantity_in(session, component);
            // The barrier holds each thread until both have read one unit. The earlier read
            // therefore decides nothing, and the service itself must refuse the second take.
            both_read.arrive_and_wait();
            if (seen < 1)
                return;
            db::Transaction tx(session);
            won[who] = stock::take(session, component, 1, FOR_REPAIR);
            tx.commit();
        };
        std::thread first(attempt, 0);
        std::thread second(attempt, 1);
        first.join();
        second.join();
        // Exactly one winner, a final stock of 0 rather than -1, and a single movement together
        // show the loser changed nothing.
        EXPECT_NE(won[0], won[1]) << "exactly one of the two takes the unit";
        EXPECT_EQ(quantity_of(component), 0);
        EXPECT_EQ(movements_of(component).size(), 1u);
    }
}
