#include "services/stock_movements.h"

#include <stdexcept>

#include "core/clock.h"
#include "db/session.h"
#include "db/values.h"

namespace stock {

namespace {

/// A quantity change outside a transaction could be committed without its movement, or the reverse.
void check_change(const db::Session& session, std::int64_t quantity)
{
    if (quantity < 1)
        throw std::invalid_argument("stock change of " + std::to_string(quantity) + " unit(s)");
    if (!session.in_transaction())
        throw std::logic_error("stock change outside a write transaction");
}

} // namespace

bool take(db::Session& session, std::int64_t component_id, std::int64_t quantity,
    const records::StockMovement& movement)
{
    check_change(session, quantity);
    // The condition is the check: two requests taking the last unit cannot both pass, whatever they read before.
    SQLite::Statement update = session.prepare(
        "UPDATE components SET quantity = quantity - :quantity, updated_at = :now "
        "WHERE id = :id AND quantity >= :quantity");
    db::bind(update, ":quantity", quantity);
    db::bind(update, ":now", core::now_utc());
    db::bind(update, ":id", component_id);
    if (update.exec() == 0)
        return false;
    record_movement(session, component_id, -quantity, movement);
    return true;
}

void give_back(db::Session& session, std::int64_t component_id, std::int64_t quantity,
    const records::StockMovement& movement)
{
    check_change(session, quantity);
    SQLite::Statement update = session.prepare(
        "UPDATE components SET quantity = quantity + :quantity, updated_at = :now WHERE id = :id");
    db::bind(update, ":quantity", quantity);
    db::bind(update, ":now", core::now_utc());
    db::bind(update, ":id", component_id);
    // A component deleted meanwhile has nothing to get back, and its movement would break the foreign key.
    if (update.exec() == 0)
        return;
    record_movement(session, component_id, quantity, movement);
}

records::StockMovement record_movement(db::Session& session, std::int64_t component_id, std::int64_t delta,
    const records::StockMovement& movement)
{
    records::StockMovement row = movement;
    row.component_id = component_id;
    row.delta = delta;
    row.created_at = core::now_utc();
    SQLite::Statement insert = session.prepare(
        "INSERT INTO stock_movements (component_id, delta, reason, repair_id, user_id, note, created_at) "
        "VALUES (:component_id, :delta, :reason, :repair_id, :user_id, :note, :created_at)");
    db::bind(insert, ":component_id", row.component_id);
    db::bind(insert, ":delta", row.delta);
    db::bind(insert, ":reason", row.reason);
    db::bind(insert, ":repair_id", row.repair_id);
    db::bind(insert, ":user_id", row.user_id);
    db::bind(insert, ":note", row.note);
    db::bind(insert, ":created_at", row.created_at);
    insert.exec();
    row.id = session.last_insert_id();
    return row;
}

} // namespace stock
