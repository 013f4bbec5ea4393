#pragma once

#include <cstdint>

#include "db/forward.h"
#include "records/component.h"

// The stock changes that other domains make (a repair consuming parts, a counter sale and its cancellation), and
// the one writer of the movement log, which the component service uses too. Everything here works inside the
// caller's open write transaction (db::Transaction) and never commits: a quantity and its movement row are saved or
// discarded together with the caller's work.
namespace stock {

/// Lowers the component's quantity by `quantity` with one conditional UPDATE (only where at least that many are in
/// stock) and records the movement with delta = -quantity. False, with nothing written, when fewer were in stock
/// (or the component does not exist). Throws std::invalid_argument for a quantity below 1 and std::logic_error
/// outside a transaction.
bool take(db::Session& session, std::int64_t component_id, std::int64_t quantity,
    const records::StockMovement& movement);

/// Raises the component's quantity by `quantity` and records the movement with delta = +quantity; a component that
/// no longer exists is skipped (a cancelled sale's line whose item was deleted). Throws std::invalid_argument for a
/// quantity below 1 and std::logic_error outside a transaction.
void give_back(db::Session& session, std::int64_t component_id, std::int64_t quantity,
    const records::StockMovement& movement);

/// Writes one movement row of `delta` on the component, with the reason, repair, user and note of `movement`
/// (its id, component, delta and time are ignored), stamped now; answers the stored row.
records::StockMovement record_movement(db::Session& session, std::int64_t component_id, std::int64_t delta,
    const records::StockMovement& movement);

} // namespace stock
