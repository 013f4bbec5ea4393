#include "services/audit.h"

#include <chrono>

#include "core/logging.h"
#include "core/text.h"
#include "db/session.h"
#include "db/values.h"

namespace audit {

namespace {

constexpr const char* LOGGER = "orva.audit";

void write_json(const nlohmann::ordered_json& value, std::string& out)
{
    const auto write_items = [&](const char* open, const char* close, auto write_item) {
        out += open;
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += ", ";
            first = false;
            write_item(it);
        }
        out += close;
    };
    if (value.is_object()) {
        write_items("{", "}", [&](auto it) {
            out += nlohmann::ordered_json(it.key()).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
            out += ": ";
            write_json(it.value(), out);
        });
    } else if (value.is_array()) {
        write_items("[", "]", [&](auto it) { write_json(*it, out); });
    } else {
        out += value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
}

void insert_entry(db::Session& session, const Entry& entry)
{
    SQLite::Statement insert = session.prepare(
        "INSERT INTO audit_logs (user_id, action, entity, entity_id, details, ip_address, created_at) "
        "VALUES (:user_id, :action, :entity, :entity_id, :details, :ip_address, :created_at)");
    db::bind(insert, ":user_id", entry.user_id);
    db::bind(insert, ":action", entry.action);
    db::bind(insert, ":entity", entry.entity);
    db::bind(insert, ":entity_id", entry.entity_id);
    db::bind(insert, ":details", serialize_details(entry.details));
    db::bind(insert, ":ip_address", entry.ip_address);
    db::bind(insert, ":created_at", core::now_utc());
    insert.exec();
}

std::string where_clause(const LogFilter& filter)
{
    std::string where = " WHERE 1 = 1";
    if (filter.user_id)
        where += " AND user_id = :user_id";
    if (filter.action_prefix)
        where += " AND action LIKE :action_prefix";
    if (filter.entity)
        where += " AND entity = :entity";
    if (filter.entity_id)
        where += " AND entity_id = :entity_id";
    if (filter.since)
        where += " AND created_at >= :since";
    return where;
}

void bind_filter(SQLite::Statement& statement, const LogFilter& filter)
{
    if (filter.user_id)
        db::bind(statement, ":user_id", *filter.user_id);
    if (filter.action_prefix)
        db::bind(statement, ":action_prefix", *filter.action_prefix + "%");
    if (filter.entity)
        db::bind(statement, ":entity", *filter.entity);
    if (filter.entity_id)
        db::bind(statement, ":entity_id", *filter.entity_id);
    if (filter.since)
        db::bind(statement, ":since", *filter.since);
}

records::AuditLog read_entry(const SQLite::Statement& row)
{
    return records::AuditLog{
        .id = row.getColumn(0).getInt64(),
        .user_id = db::read_optional_int(row.getColumn(1)),
        .action = db::read_text(row.getColumn(2)),
        .entity = db::read_optional_text(row.getColumn(3)),
        .entity_id = db::read_optional_int(row.getColumn(4)),
        .details = db::read_optional_text(row.getColumn(5)),
        .ip_address = db::read_optional_text(row.getColumn(6)),
        .created_at = db::read_datetime(row.getColumn(7)),
    };
}

} // namespace

std::optional<std::string> serialize_details(const Details& details)
{
    if (const auto* text = std::get_if<std::string>(&details))
        return core::utf8_prefix(*text, MAX_DETAILS_LENGTH);
    if (const auto* json = std::get_if<nlohmann::ordered_json>(&details)) {
        std::string out;
        write_json(*json, out);
        return core::utf8_prefix(out, MAX_DETAILS_LENGTH);
    }
    return std::nullopt;
}

nlohmann::ordered_json datetime_value(core::DateTime value)
{
    return core::format_datetime_short(value);
}

bool log(const Entry& entry, db::Session* session)
{
    try {
        if (session != nullptr) {
            // A savepoint of the caller's transaction: a failed insert leaves the caller's work intact.
            db::Transaction savepoint(*session);
            insert_entry(*session, entry);
            savepoint.commit();
        } else {
            db::Session own;
            db::Transaction tx(own);
            insert_entry(own, entry);
            tx.commit();
        }
        return true;
    } catch (const std::exception& e) {
        core::logger(LOGGER)->warn("audit log failed (action={}): {}", entry.action, e.what());
        return false;
    }
}

std::vector<records::AuditLog> list_logs(db::Session& session, const LogFilter& filter, int limit, int offset)
{
    SQLite::Statement query = session.prepare(
        "SELECT id, user_id, action, entity, entity_id, details, ip_address, created_at FROM audit_logs" +
        where_clause(filter) + " ORDER BY created_at DESC, id DESC LIMIT :limit OFFSET :offset");
    bind_filter(query, filter);
    db::bind(query, ":limit", limit);
    db::bind(query, ":offset", offset);
    std::vector<records::AuditLog> entries;
    while (query.executeStep())
        entries.push_back(read_entry(query));
    return entries;
}

std::int64_t count_logs(db::Session& session, const LogFilter& filter)
{
    SQLite::Statement query = session.prepare("SELECT COUNT(*) FROM audit_logs" + where_clause(filter));
    bind_filter(query, filter);
    query.executeStep();
    return query.getColumn(0).getInt64();
}

int purge_older_than(db::Session& session, int days)
{
    db::Transaction tx(session);
    SQLite::Statement purge = session.prepare("DELETE FROM audit_logs WHERE created_at < :cutoff");
    db::bind(purge, ":cutoff", core::now_utc() - std::chrono::days(days));
    const int deleted = purge.exec();
    tx.commit();
    return deleted;
}

} // namespace audit
