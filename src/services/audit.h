#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "db/forward.h"
#include "records/audit.h"

// The journal of sensitive operations. Its details are JSON by nature, hence nlohmann's ordered JSON here.
namespace audit {

/// Details of an entry: nothing, a free text, or a JSON value written with its keys in the given order.
using Details = std::variant<std::monostate, std::string, nlohmann::ordered_json>;

inline constexpr std::size_t MAX_DETAILS_LENGTH = 4096;

struct Entry {
    std::string action;
    std::optional<std::int64_t> user_id;
    std::optional<std::string> entity;
    std::optional<std::int64_t> entity_id;
    Details details;
    std::optional<std::string> ip_address;
};

/// Writes an entry and never throws. With a session, the entry joins the caller's transaction (saved or discarded
/// with it); without one, it is committed in a session of its own. False when it could not be written (a
/// warning "audit log failed (action=...)" is logged).
bool log(const Entry& entry, db::Session* session = nullptr);

/// The text stored for some details: free text as given, JSON with ", " and ": " separators and non-ASCII
/// characters as themselves; cut to 4096 characters either way. Nothing for no details.
std::optional<std::string> serialize_details(const Details& details);

/// A JSON value for a date-time: "YYYY-MM-DD HH:MM:SS", followed by ".ffffff" when the microseconds are not zero.
nlohmann::ordered_json datetime_value(core::DateTime value);

struct LogFilter {
    std::optional<std::int64_t> user_id;
    std::optional<std::string> action_prefix;  // SQL LIKE prefix: "_" and "%" act as wildcards
    std::optional<std::string> entity;
    std::optional<std::int64_t> entity_id;
    std::optional<core::DateTime> since;
};

/// Entries matching every given criterion, newest first, `offset` skipped and at most `limit` returned.
std::vector<records::AuditLog> list_logs(db::Session& session, const LogFilter& filter, int limit = 100,
    int offset = 0);
/// The number of entries list_logs would filter, without limit or offset.
std::int64_t count_logs(db::Session& session, const LogFilter& filter);
/// Deletes the entries created more than `days` days ago; returns how many went.
int purge_older_than(db::Session& session, int days);

} // namespace audit
