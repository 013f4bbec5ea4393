#pragma once

#include <cstdint>

#include "db/forward.h"
#include "records/component.h"

// The shared stock primitives: every change of a component's quantity made on behalf of another record (a repair,
// a counter sale) goes through here, with its movement row. Both work inside the caller's open write transaction
// and never commit.
namespace stock {

/// Lowers the component's quantity by `quantity` with one conditional UPDATE (only where at least that many are in
/// stock) and records the movement with delta = -quantity. False, with nothing written, when fewer were in stock
/// (or the component does not exist).
bool take(db::Session& session, std::int64_t component_id, std::int64_t quantity,
    const records::StockMovement& movement);
/// Raises the component's quantity by `quantity` and records the movement with delta = +quantity.
void give_back(db::Session& session, std::int64_t component_id, std::int64_t quantity,
    const records::StockMovement& movement);

} // namespace stock
