#pragma once

#include <cstdint>
#include <string_view>

#include "core/outcome.h"
#include "db/forward.h"
#include "records/repair.h"

// Shops that choose it tell their clients by themselves when a device is ready: once a repair's move to "prêt" is
// committed, the standard "prêt" message goes out by WhatsApp (SMS as fallback) on a thread of its own, logged like
// any other message. The status change never waits for it and never fails because of it. Off by default.
namespace ready_notices {

/// True when the shop sends the "prêt" message by itself; false for an unknown shop.
bool enabled_for(db::Session& session, std::int64_t boutique_id);

/// Turns the shop's automatic "prêt" message on or off, with its journal entry "boutique.ready_notice". Refuses an
/// unknown shop ("Boutique introuvable").
core::Outcome<> set_enabled(db::Session& session, std::int64_t boutique_id, bool enabled, std::int64_t author_id);

/// Called once a status change is committed: a repair that has just become "prêt" in a shop that wants it gets its
/// message queued. Returns at once.
void after_status_change(db::Session& session, std::string_view previous_status, const records::Repair& repair);

/// Waits until every queued message has been sent and logged (shutdown: the database must outlive them).
void wait_until_sent();

} // namespace ready_notices
