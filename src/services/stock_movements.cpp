#include "services/stock_movements.h"

#include <cassert>

#include "core/clock.h"
#include "db/session.h"
#include "db/values.h"

namespace stock {

namespace {

void insert_movement(db::Session& session, std::int64_t component_id, std::int64_t delta,
    const records::StockMovement& movement)
{
    SQLite::Statement insert = session.prepare(
        "INSERT INTO stock_movements (component_id, delta, reason, repair_id, user_id, note, created_at) "
        "VALUES (:component_id, :delta, :reason, :repair_id, :user_id, :note, :created_at)");
    db::bind(insert, ":component_id", component_id);
    db::bind(insert, ":delta", delta);
    db::bind(insert, ":reason", movement.reason);
    db::bind(insert, ":repair_id", movement.repair_id);
    db::bind(insert, ":user_id", movement.user_id);
    db::bind(insert, ":note", movement.note);
    db::bind(insert, ":created_at", core::now_utc());
    insert.exec();
}

} // namespace

bool take(db::Session& session, std::int64_t component_id, std::int64_t quantity,
    const records::StockMovement& movement)
{
    // Outside a write transaction the movement could be lost after the decrement: a caller's bug.
    assert(session.in_transaction());
    // The test and the decrement are one statement: two workstations taking the last unit cannot both succeed.
    SQLite::Statement update = session.prepare(
        "UPDATE components SET quantity = quantity - :quantity, updated_at = :now "
        "WHERE id = :id AND quantity >= :quantity");
    db::bind(update, ":quantity", quantity);
    db::bind(update, ":now", core::now_utc());
    db::bind(update, ":id", component_id);
    if (update.exec() == 0)
        return false;
    insert_movement(session, component_id, -quantity, movement);
    return true;
}

void give_back(db::Session& session, std::int64_t component_id, std::int64_t quantity,
    const records::StockMovement& movement)
{
    assert(session.in_transaction());
    SQLite::Statement update = session.prepare(
        "UPDATE components SET quantity = quantity + :quantity, updated_at = :now WHERE id = :id");
    db::bind(update, ":quantity", quantity);
    db::bind(update, ":now", core::now_utc());
    db::bind(update, ":id", component_id);
    update.exec();
    insert_movement(session, component_id, quantity, movement);
}

} // namespace stock
