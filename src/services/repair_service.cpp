#include "services/repair_service.h"

#include <algorithm>
#include <system_error>

#include "core/config.h"
#include "core/logging.h"
#include "core/text.h"
#include "db/session.h"
#include "db/values.h"
#include "services/text_search.h"

namespace repair_service {

using records::Repair;

namespace {

constexpr const char* REPAIR_COLUMNS =
    "id, reference, client_id, technician_id, boutique_id, device_brand, device_model, serial_number, "
    "problem_desc, diagnostic, travaux, status, priority, estimated_cost, final_cost, deposit_amount, "
    "warranty_days, devis_notes, devis_valid_until, devis_accepted_at, portal_token, signature_depot, "
    "signature_retrait, created_at, updated_at, completed_at";

Repair read_repair(const SQLite::Statement& row)
{
    return Repair{
        .id = row.getColumn(0).getInt64(),
        .reference = db::read_text(row.getColumn(1)),
        .client_id = row.getColumn(2).getInt64(),
        .technician_id = db::read_optional_int(row.getColumn(3)),
        .boutique_id = db::read_optional_int(row.getColumn(4)),
        .device_brand = db::read_optional_text(row.getColumn(5)),
        .device_model = db::read_optional_text(row.getColumn(6)),
        .serial_number = db::read_optional_text(row.getColumn(7)),
        .problem_desc = db::read_optional_text(row.getColumn(8)),
        .diagnostic = db::read_optional_text(row.getColumn(9)),
        .travaux = db::read_optional_text(row.getColumn(10)),
        .status = db::read_text(row.getColumn(11)),
        .priority = db::read_text(row.getColumn(12)),
        .estimated_cost = db::read_optional_real(row.getColumn(13)),
        .final_cost = db::read_optional_real(row.getColumn(14)),
        .deposit_amount = row.getColumn(15).getDouble(),
        .warranty_days = row.getColumn(16).getInt64(),
        .devis_notes = db::read_optional_text(row.getColumn(17)),
        .devis_valid_until = db::read_optional_text(row.getColumn(18)),
        .devis_accepted_at = db::read_optional_datetime(row.getColumn(19)),
        .portal_token = db::read_optional_text(row.getColumn(20)),
        .signature_depot = db::read_optional_text(row.getColumn(21)),
        .signature_retrait = db::read_optional_text(row.getColumn(22)),
        .created_at = db::read_datetime(row.getColumn(23)),
        .updated_at = db::read_datetime(row.getColumn(24)),
        .completed_at = db::read_optional_datetime(row.getColumn(25)),
    };
}

std::string list_sql(const RepairFilter& filter, bool searching)
{
    std::string sql = std::string("SELECT ") + REPAIR_COLUMNS + " FROM repairs WHERE 1 = 1";
    if (filter.boutique_id)
        sql += " AND boutique_id = :boutique_id";
    if (filter.status)
        sql += " AND status = :status";
    if (filter.client_id)
        sql += " AND client_id = :client_id";
    if (filter.technician_id)
        sql += " AND technician_id = :technician_id";
    if (searching) {
        const std::string like = " LIKE :search" + std::string(text_search::LIKE_ESCAPE);
        sql += " AND (reference" + like + " OR device_brand" + like + " OR device_model" + like + " OR serial_number" +
               like + ")";
    }
    return sql + " ORDER BY created_at DESC, id DESC LIMIT :limit OFFSET :offset";
}

} // namespace

std::vector<Repair> list_repairs(db::Session& session, const RepairFilter& filter)
{
    const std::string search = core::trim(filter.search);
    SQLite::Statement query = session.prepare(list_sql(filter, !search.empty()));
    if (filter.boutique_id)
        db::bind(query, ":boutique_id", *filter.boutique_id);
    if (filter.status)
        db::bind(query, ":status", *filter.status);
    if (filter.client_id)
        db::bind(query, ":client_id", *filter.client_id);
    if (filter.technician_id)
        db::bind(query, ":technician_id", *filter.technician_id);
    if (!search.empty())
        db::bind(query, ":search", text_search::contains_pattern(search));
    // A negative LIMIT means "no limit" to SQLite.
    db::bind(query, ":limit", std::max(filter.limit, 0));
    db::bind(query, ":offset", std::max(filter.offset, 0));
    std::vector<Repair> repairs;
    while (query.executeStep())
        repairs.push_back(read_repair(query));
    return repairs;
}

std::optional<Repair> find_repair(db::Session& session, std::int64_t repair_id)
{
    SQLite::Statement query = session.prepare(std::string("SELECT ") + REPAIR_COLUMNS + " FROM repairs WHERE id = :id");
    db::bind(query, ":id", repair_id);
    if (!query.executeStep())
        return std::nullopt;
    return read_repair(query);
}

std::filesystem::path photo_folder(std::int64_t repair_id)
{
    return core::config().data_dir / "uploads" / "repairs" / std::to_string(repair_id);
}

void remove_photo_folder(std::int64_t repair_id)
{
    std::error_code error;
    std::filesystem::remove_all(photo_folder(repair_id), error);
    if (error)
        core::logger("orva")->warn("Dossier photos de la réparation {} non supprimé : {}", repair_id, error.message());
}

} // namespace repair_service
