/*
 * Reads and writes repairs in SQLite. Create and update inputs are checked against the status and
 * priority vocabularies. Each change is then written inside a db::Transaction along with a history
 * row, and status changes and deletions also get an audit entry. Components used by a repair leave
 * stock through stock::take and return through stock::give_back when they are removed or the
 * repair is deleted. Portal tokens are HMAC values of the repair id, stored once and then reused.
 * Public functions share the anonymous-namespace helpers, and creation, update and component
 * addition also pass through storage_errors::write_or_refuse.
 */
#include "services/repair_service.h"

#include <algorithm>
#include <array>
#include <set>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "core/config.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "db/session.h"
#include "db/values.h"
#include "records/text_indexes.h"
#include "services/audit.h"
#include "services/client_service.h"
#include "services/component_service.h"
#include "services/photo_service.h"
#include "services/references.h"
#include "services/stock_movements.h"
#include "services/storage_errors.h"
#include "services/text_search.h"
#include "services/user_service.h"
#include "services/validation.h"

namespace repair_service {

using records::Repair;
using records::RepairComponent;
using records::RepairHistory;

namespace {

// read_repair reads these columns by position, so a column added here needs its field at the same
// index there; list_sql, find_repair and find_repair_by_token all select this list.
constexpr const char* REPAIR_COLUMNS =
    "id, reference, client_id, technician_id, boutique_id, device_brand, device_model, serial_number, "
    "problem_desc, diagnostic, travaux, status, priority, estimated_cost, final_cost, deposit_amount, "
    "warranty_days, devis_notes, devis_valid_until, devis_accepted_at, portal_token, signature_depot, "
    "signature_retrait, created_at, updated_at, completed_at";

// Expects a row selected with REPAIR_COLUMNS: index 0 is id, up to 25 for completed_at.
// deposit_amount and warranty_days are read as plain numbers, so they are not expected to be NULL.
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

// Column order as list_history selects it: id, repair_id, status, note, author_id, created_at.
RepairHistory read_history(const SQLite::Statement& row)
{
    return RepairHistory{
        .id = row.getColumn(0).getInt64(),
        .repair_id = row.getColumn(1).getInt64(),
        .status = db::read_text(row.getColumn(2)),
        .note = db::read_optional_text(row.getColumn(3)),
        .author_id = db::read_optional_int(row.getColumn(4)),
        .created_at = db::read_datetime(row.getColumn(5)),
    };
}

// Reads only the first six columns, so components_of can append the component's reference and name
// at 6 and 7.
RepairComponent read_repair_component(const SQLite::Statement& row)
{
    return RepairComponent{
        .id = row.getColumn(0).getInt64(),
        .repair_id = row.getColumn(1).getInt64(),
        .component_id = row.getColumn(2).getInt64(),
        .quantity = row.getColumn(3).getInt64(),
        .unit_price_at_use = row.getColumn(4).getDouble(),
        .created_at = db::read_datetime(row.getColumn(5)),
    };
}

// ---- Vocabularies and validation.

template <std::size_t N>
bool is_one_of(std::string_view value, const std::string_view (&vocabulary)[N])
{
    // A linear search; the vocabularies are short fixed arrays.
    return std::find(std::begin(vocabulary), std::end(vocabulary), value) != std::end(vocabulary);
}

template <std::size_t N>
std::string listed(const std::string_view (&vocabulary)[N])
{
    // Codes joined with ", ": {"a", "b"} gives "a, b".
    std::string text;
    for (const std::string_view code : vocabulary)
        text += (text.empty() ? "" : ", ") + std::string(code);
    return text;
}

std::string in_quotes(std::string_view value)
{
    return "'" + std::string(value) + "'";
}

// Listed adds the expected codes to the message, as creation forms do; Unlisted names only the
// rejected value, as updates do.
enum class Expected { Listed, Unlisted };

/// "status invalide ('x')", followed by the expected codes on a creation form.
template <std::size_t N>
void check_code(validation::Problems& problems, std::string_view field, const std::optional<std::string>& value,
    const std::string_view (&vocabulary)[N], Expected expected)
{
    // An absent value is no problem: creation falls back to a default, and an update leaves the
    // field as stored.
    if (!value || is_one_of(*value, vocabulary))
        return;
    std::string problem = std::string(field) + " invalide (" + in_quotes(*value) + ")";
    if (expected == Expected::Listed)
        problem += "; attendu: " + listed(vocabulary);
    problems.add(problem);
}

template <class Input>
void check_device_texts(validation::Problems& problems, const Input& input)
{
    // The same template serves RepairCreate and RepairUpdate, which share these field names; the
    // caps are 80 for brand and serial number and 120 for model.
    problems.at_most("device_brand", input.device_brand, 80);
    problems.at_most("device_model", input.device_model, 120);
    problems.at_most("serial_number", input.serial_number, 80);
}

// ---- Reading.

/// How a listing reaches the rows of its search text (see services/text_search.h).
enum class Search {
    None,
    // Chosen when a search is given but text_search::few_rows_query returns no query for ":found".
    Walk,        // through the search index, in the listing's order
    TextIndex,   // from the few rows the text index finds, bound to ":found"
};

// SQLite's planner has no statistics on a fresh database, so the query leads it to the right index:
// - without a search, the date indexes (alone, or after the shop or the status) give the rows newest first, ties
//   by id, and the walk stops at the page's limit;
// - with a search walked, the page's ids come first from the search index alone (shop, status and every searched
//   column are in it), newest first; "+" keeps the planner off the shop and status indexes, whose walk would read
//   each row to test the words. Only the page's rows are read from the table afterwards;
// - with a search from the text index, its few rows are read by id, tested, and sorted.
std::string list_sql(const RepairFilter& filter, Search search)
{
    // The prefix applies only to the shop and status conditions, and only when there is a search;
    // in SQLite a unary "+" on a column stops the planner from using that column's index.
    const std::string in_index = search != Search::None ? "+" : "";
    // An always-true start lets every filter append " AND ..." without tracking which one comes
    // first.
    std::string where = "1 = 1";
    if (filter.boutique_id)
        where += " AND " + in_index + "boutique_id = :boutique_id";
    if (filter.status)
        where += " AND " + in_index + "status = :status";
    if (filter.client_id)
        where += " AND client_id = :client_id";
    if (filter.technician_id)
        where += " AND technician_id = :technician_id";
    const std::string select = std::string("SELECT ") + REPAIR_COLUMNS + " FROM repairs WHERE ";
    const std::string order = " ORDER BY created_at DESC, id DESC";
    // The same order precedes the limit in every form, so paging is stable: equal created_at
    // values are split by id.
    const std::string page = order + " LIMIT :limit OFFSET :offset";
    if (search == Search::None)
        return select + where + page;
    // The one :search parameter is used four times, each LIKE with the escape clause that
    // text_search pairs with its patterns.
    const std::string like = " LIKE :search" + std::string(text_search::LIKE_ESCAPE);
    where += " AND (reference" + like + " OR device_brand" + like + " OR device_model" + like + " OR serial_number" +
             like + ")";
    if (search == Search::TextIndex)
        return select + db::found_by(records::REPAIRS_TEXT, "found") + " AND " + where + page;
    // The subquery picks the page's ids from the index alone; the outer query reads only those
    // rows, and orders them again because IN keeps no order.
    return select + "id IN (SELECT id FROM repairs WHERE " + where + page + ")" + order;
}

// Rows in insertion order (by row id), each joined with its component's reference and name.
std::vector<UsedComponent> components_of(db::Session& session, std::int64_t repair_id)
{
    SQLite::Statement query = session.prepare(
        "SELECT rc.id, rc.repair_id, rc.component_id, rc.quantity, rc.unit_price_at_use, rc.created_at, "
        "c.reference, c.name FROM repair_components AS rc JOIN components AS c ON c.id = rc.component_id "
        "WHERE rc.repair_id = :id ORDER BY rc.id");
    db::bind(query, ":id", repair_id);
    std::vector<UsedComponent> components;
    while (query.executeStep())
        components.push_back({.row = read_repair_component(query), .reference = db::read_text(query.getColumn(6)),
            .name = db::read_text(query.getColumn(7))});
    return components;
}

// Only the oldest invoice by id, whatever its status; consumption_refusal and get_repair both see
// that one.
std::optional<InvoiceLink> invoice_of(db::Session& session, std::int64_t repair_id)
{
    SQLite::Statement query =
        session.prepare("SELECT id, reference, status FROM invoices WHERE repair_id = :id ORDER BY id LIMIT 1");
    db::bind(query, ":id", repair_id);
    if (!query.executeStep())
        return std::nullopt;
    return InvoiceLink{.id = query.getColumn(0).getInt64(), .reference = db::read_text(query.getColumn(1)),
        .status = db::read_text(query.getColumn(2))};
}

// ---- Writing.

bool reference_taken(db::Session& session, const std::string& reference)
{
    SQLite::Statement query = session.prepare("SELECT 1 FROM repairs WHERE reference = :reference");
    db::bind(query, ":reference", reference);
    return query.executeStep();
}

// Binds the columns shared by insert and update; reference, client, shop, warranty days and
// created_at are bound by insert_repair alone, so an update never rewrites them.
void bind_fields(SQLite::Statement& statement, const Repair& repair)
{
    db::bind(statement, ":technician_id", repair.technician_id);
    db::bind(statement, ":device_brand", repair.device_brand);
    db::bind(statement, ":device_model", repair.device_model);
    db::bind(statement, ":serial_number", repair.serial_number);
    db::bind(statement, ":problem_desc", repair.problem_desc);
    db::bind(statement, ":diagnostic", repair.diagnostic);
    db::bind(statement, ":travaux", repair.travaux);
    db::bind(statement, ":status", repair.status);
    db::bind(statement, ":priority", repair.priority);
    db::bind(statement, ":estimated_cost", repair.estimated_cost);
    db::bind(statement, ":final_cost", repair.final_cost);
    db::bind(statement, ":deposit_amount", repair.deposit_amount);
    db::bind(statement, ":updated_at", repair.updated_at);
    db::bind(statement, ":completed_at", repair.completed_at);
}

// The returned record is the input plus the id from last_insert_id; fields not in the INSERT list,
// such as the devis fields, portal_token and the signatures, are not written.
Repair insert_repair(db::Session& session, Repair repair)
{
    SQLite::Statement insert = session.prepare(
        "INSERT INTO repairs (reference, client_id, technician_id, boutique_id, device_brand, device_model, "
        "serial_number, problem_desc, diagnostic, travaux, status, priority, estimated_cost, final_cost, "
        "deposit_amount, warranty_days, created_at, updated_at, completed_at) VALUES (:reference, :client_id, "
        ":technician_id, :boutique_id, :device_brand, :device_model, :serial_number, :problem_desc, :diagnostic, "
        ":travaux, :status, :priority, :estimated_cost, :final_cost, :deposit_amount, :warranty_days, :created_at, "
        ":updated_at, :completed_at)");
    bind_fields(insert, repair);
    db::bind(insert, ":reference", repair.reference);
    db::bind(insert, ":client_id", repair.client_id);
    db::bind(insert, ":boutique_id", repair.boutique_id);
    db::bind(insert, ":warranty_days", repair.warranty_days);
    db::bind(insert, ":created_at", repair.created_at);
    insert.exec();
    repair.id = session.last_insert_id();
    return repair;
}

// Writes every column bind_fields binds, matched by id, without checking that a row changed.
void write_repair(db::Session& session, const Repair& repair)
{
    SQLite::Statement update = session.prepare(
        "UPDATE repairs SET technician_id = :technician_id, device_brand = :device_brand, "
        "device_model = :device_model, serial_number = :serial_number, problem_desc = :problem_desc, "
        "diagnostic = :diagnostic, travaux = :travaux, status = :status, priority = :priority, "
        "estimated_cost = :estimated_cost, final_cost = :final_cost, deposit_amount = :deposit_amount, "
        "updated_at = :updated_at, completed_at = :completed_at WHERE id = :id");
    bind_fields(update, repair);
    db::bind(update, ":id", repair.id);
    update.exec();
}

// Assumes client_id is present, as validate requires it. Missing status, priority and warranty
// take the module defaults, and missing estimated cost and deposit become 0.0. Diagnostic, works,
// final cost and completed_at stay empty, and created_at and updated_at get the same instant.
Repair new_repair(RepairCreate&& input, std::string reference)
{
    const core::DateTime now = core::now_utc();
    return Repair{
        .reference = std::move(reference),
        .client_id = *input.client_id,
        .technician_id = input.technician_id,
        .boutique_id = input.boutique_id,
        .device_brand = std::move(input.device_brand),
        .device_model = std::move(input.device_model),
        .serial_number = std::move(input.serial_number),
        .problem_desc = std::move(input.problem_desc),
        .status = input.status.value_or(std::string(DEFAULT_STATUS)),
        .priority = input.priority.value_or(std::string(DEFAULT_PRIORITY)),
        .estimated_cost = input.estimated_cost.value_or(0.0),
        .deposit_amount = input.deposit_amount.value_or(0.0),
        .warranty_days = input.warranty_days.value_or(DEFAULT_WARRANTY_DAYS),
        .created_at = now,
        .updated_at = now,
    };
}

/// The client of a new repair must exist and be active.
std::optional<std::string> client_refusal(db::Session& session, std::int64_t client_id)
{
    // Missing and inactive clients get distinct messages, so the page can tell the user to
    // reactivate the client.
    const std::optional<records::Client> client = client_service::get_client(session, client_id);
    if (!client)
        return "Client introuvable";
    if (!client->actif)
        return "Ce client est inactif. Réactivez-le d'abord.";
    return std::nullopt;
}

bool is_active_user(db::Session& session, std::int64_t user_id)
{
    return user_service::find_active_user(session, user_id).has_value();
}

// Only the fields the update carries are passed to validation::set_if_given; reference, client,
// shop and warranty days are not in the list at all.
void apply_changes(Repair& repair, RepairUpdate&& changes)
{
    using validation::set_if_given;
    set_if_given(repair.device_brand, std::move(changes.device_brand));
    set_if_given(repair.device_model, std::move(changes.device_model));
    set_if_given(repair.serial_number, std::move(changes.serial_number));
    set_if_given(repair.problem_desc, std::move(changes.problem_desc));
    set_if_given(repair.diagnostic, std::move(changes.diagnostic));
    set_if_given(repair.travaux, std::move(changes.travaux));
    set_if_given(repair.status, std::move(changes.status));
    set_if_given(repair.priority, std::move(changes.priority));
    set_if_given(repair.estimated_cost, std::move(changes.estimated_cost));
    set_if_given(repair.final_cost, std::move(changes.final_cost));
    set_if_given(repair.deposit_amount, std::move(changes.deposit_amount));
    set_if_given(repair.technician_id, std::move(changes.technician_id));
}

bool is_final(std::string_view status)
{
    // The two statuses that give a repair its completion time in apply_update.
    return status == "livré" || status == "annulé";
}

void record_status_change(db::Session& session, const Repair& repair, const std::string& from,
    std::optional<std::int64_t> author_id)
{
    // The note reads like "Statut : prêt → livré", using the stored status before the change and
    // the new one after it.
    add_history(session, repair.id, repair.status, "Statut : " + from + " → " + repair.status, author_id);
    // ordered_json keeps the keys in the order written: reference, from, to.
    audit::log({.action = "repair.status_changed", .user_id = author_id, .entity = "repair", .entity_id = repair.id,
                   .details = nlohmann::ordered_json{{"reference", repair.reference}, {"from", from},
                       {"to", repair.status}}},
        &session);
}

/// The checks of an update made inside its transaction, against the stored repair.
std::optional<std::string> update_refusal(db::Session& session, const std::optional<Repair>& repair,
    const RepairUpdate& changes)
{
    // Checked in order: the repair itself, then the technician, then the transition. A status
    // equal to the stored one skips the transition check.
    if (!repair)
        return "Réparation introuvable";
    if (changes.technician_id && !is_active_user(session, *changes.technician_id))
        return "Technicien #" + std::to_string(*changes.technician_id) + " introuvable";
    if (changes.status && *changes.status != repair->status && !can_transition(repair->status, *changes.status))
        return "Transition non autorisée : " + in_quotes(repair->status) + " → " + in_quotes(*changes.status);
    return std::nullopt;
}

core::Outcome<Repair> apply_update(db::Session& session, std::int64_t repair_id, RepairUpdate&& changes,
    std::optional<std::int64_t> author_id)
{
    // The repair is read inside the transaction that writes it, so the checks and the write see
    // the same row.
    db::Transaction tx(session);
    std::optional<Repair> repair = find_repair(session, repair_id);
    if (const std::optional<std::string> refusal = update_refusal(session, repair, changes))
        return core::refuse<Repair>(*refusal);
    // Kept before apply_changes overwrites the status, for the change test and the history note.
    const std::string previous_status = repair->status;
    // A status sent again counts too: a repair created as delivered gets its completion time then.
    const bool status_sent = changes.status.has_value();
    apply_changes(*repair, std::move(changes));
    repair->updated_at = core::now_utc();
    // Set only once: a later final status keeps the first time, and a move back to an open status
    // does not clear it.
    if (status_sent && is_final(repair->status) && !repair->completed_at)
        repair->completed_at = repair->updated_at;
    write_repair(session, *repair);
    // History and audit only when the status really differs, so resending the same status can set
    // completed_at but writes no history row.
    if (repair->status != previous_status)
        record_status_change(session, *repair, previous_status, author_id);
    tx.commit();
    return core::accept(std::move(*repair), "Mis à jour");
}

// ---- Components.

std::string stock_refusal(std::int64_t available)
{
    // `available` is the quantity read before the take was tried, not the quantity left after it.
    return "Stock insuffisant ou modifié concurremment (" + std::to_string(available) + " disponible)";
}

// Links the movement to the repair and the user; fields not given keep their record defaults.
records::StockMovement movement(std::string reason, const Repair& repair, std::optional<std::int64_t> user_id,
    std::string note)
{
    return records::StockMovement{
        .reason = std::move(reason), .repair_id = repair.id, .user_id = user_id, .note = std::move(note)};
}

// The repair's reference goes into the movement note, for example "Utilisé pour réparation
// ORV-7K2Q".
bool take_for(db::Session& session, const Repair& repair, std::int64_t component_id, std::int64_t quantity,
    std::optional<std::int64_t> user_id)
{
    return stock::take(session, component_id, quantity,
        movement("repair", repair, user_id, "Utilisé pour réparation " + repair.reference));
}

// The record comes back with its new id, so the caller can return it as stored.
RepairComponent insert_repair_component(db::Session& session, RepairComponent row)
{
    SQLite::Statement insert = session.prepare(
        "INSERT INTO repair_components (repair_id, component_id, quantity, unit_price_at_use, created_at) "
        "VALUES (:repair_id, :component_id, :quantity, :unit_price_at_use, :created_at)");
    db::bind(insert, ":repair_id", row.repair_id);
    db::bind(insert, ":component_id", row.component_id);
    db::bind(insert, ":quantity", row.quantity);
    db::bind(insert, ":unit_price_at_use", row.unit_price_at_use);
    db::bind(insert, ":created_at", row.created_at);
    insert.exec();
    row.id = session.last_insert_id();
    return row;
}

/// The repair's first row of that component (several exist when the API consumed it more than once).
std::optional<RepairComponent> first_row_of(db::Session& session, std::int64_t repair_id, std::int64_t component_id)
{
    // The lowest id wins, so use_component_from_page and remove_component always work on the same
    // row.
    SQLite::Statement query = session.prepare(
        "SELECT id, repair_id, component_id, quantity, unit_price_at_use, created_at FROM repair_components "
        "WHERE repair_id = :repair_id AND component_id = :component_id ORDER BY id LIMIT 1");
    db::bind(query, ":repair_id", repair_id);
    db::bind(query, ":component_id", component_id);
    if (!query.executeStep())
        return std::nullopt;
    return read_repair_component(query);
}

void add_to_row(db::Session& session, std::int64_t row_id, std::int64_t quantity)
{
    // The addition happens in SQL, on the stored quantity rather than on one read earlier.
    SQLite::Statement update =
        session.prepare("UPDATE repair_components SET quantity = quantity + :quantity WHERE id = :id");
    db::bind(update, ":quantity", quantity);
    db::bind(update, ":id", row_id);
    update.exec();
}

std::optional<std::string> consumption_refusal(db::Session& session, const std::optional<Repair>& repair)
{
    if (!repair)
        return "Réparation introuvable";
    const std::optional<InvoiceLink> invoice = invoice_of(session, repair->id);
    // Only a cancelled invoice lets components be added; an invoice in any other status blocks.
    if (invoice && invoice->status != "cancelled")
        return "Impossible d'ajouter des composants : une facture existe déjà (" + invoice->reference +
               "). Annulez-la d'abord.";
    return std::nullopt;
}

// Always inserts a new row, even when the repair already has one for that component, which is how
// several rows of the same component arise. The price is the component's unit price at this
// moment, kept on the row.
core::Outcome<RepairComponent> consume(db::Session& session, std::int64_t repair_id, std::int64_t component_id,
    std::int64_t quantity, std::optional<std::int64_t> user_id)
{
    db::Transaction tx(session);
    const std::optional<Repair> repair = find_repair(session, repair_id);
    if (const std::optional<std::string> refusal = consumption_refusal(session, repair))
        return core::refuse<RepairComponent>(*refusal);
    const std::optional<records::Component> component = component_service::get_component(session, component_id);
    if (!component)
        return core::refuse<RepairComponent>("Composant introuvable");
    // Refusing returns before the commit, so no component row is inserted.
    if (!take_for(session, *repair, component_id, quantity, user_id))
        return core::refuse<RepairComponent>(stock_refusal(component->quantity));
    RepairComponent row = insert_repair_component(session,
        RepairComponent{.repair_id = repair_id, .component_id = component_id, .quantity = quantity,
            .unit_price_at_use = component->unit_price, .created_at = core::now_utc()});
    tx.commit();
    return core::accept(std::move(row), "Composant ajouté");
}

// Rows without the component's name, in insertion order, for giving stock back.
std::vector<RepairComponent> component_rows_of(db::Session& session, std::int64_t repair_id)
{
    SQLite::Statement query = session.prepare(
        "SELECT id, repair_id, component_id, quantity, unit_price_at_use, created_at FROM repair_components "
        "WHERE repair_id = :id ORDER BY id");
    db::bind(query, ":id", repair_id);
    std::vector<RepairComponent> rows;
    while (query.executeStep())
        rows.push_back(read_repair_component(query));
    return rows;
}

// ---- Deletion.

void log_deletion(db::Session& session, const Repair& repair, std::optional<std::int64_t> author_id,
    std::optional<std::string> ip_address)
{
    // boutique_id is written as null first so that its key keeps its place even when the repair
    // has no shop.
    nlohmann::ordered_json details = {{"reference", repair.reference}, {"client_id", repair.client_id},
        {"boutique_id", nullptr}, {"status", repair.status}, {"created_at", audit::datetime_value(repair.created_at)}};
    if (repair.boutique_id)
        details["boutique_id"] = *repair.boutique_id;
    audit::log({.action = "repair.deleted", .user_id = author_id, .entity = "repair", .entity_id = repair.id,
                   .details = std::move(details), .ip_address = std::move(ip_address)},
        &session);
}

void give_back_components(db::Session& session, const Repair& repair, std::optional<std::int64_t> author_id)
{
    // Every row's quantity goes back to stock with reason "adjust", including rows of the same
    // component more than once.
    for (const RepairComponent& row : component_rows_of(session, repair.id))
        stock::give_back(session, row.component_id, row.quantity,
            movement("adjust", repair, author_id, "Suppression réparation " + repair.reference));
}

// ---- Portal token.

std::string portal_token(std::int64_t repair_id)
{
    // HMAC-SHA256 of "portal:" and the id, keyed with the configured secret, hex-encoded and cut
    // to PORTAL_TOKEN_LENGTH. Repair 42 signs "portal:42", and the same id and key always give the
    // same token.
    const std::string& key = core::config().secret_key;
    const std::string message = "portal:" + std::to_string(repair_id);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(), &size) == nullptr)
        throw std::runtime_error("HMAC-SHA256 indisponible");
    // Two hex characters per byte: the 32 bytes of SHA-256 give 64 characters before the cut.
    const std::string hex = core::to_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), size));
    return hex.substr(0, PORTAL_TOKEN_LENGTH);
}

std::optional<std::string> stored_token(db::Session& session, std::int64_t repair_id)
{
    SQLite::Statement query = session.prepare("SELECT portal_token FROM repairs WHERE id = :id");
    db::bind(query, ":id", repair_id);
    // Nothing both when the repair is missing and when it has no token yet.
    return query.executeStep() ? db::read_optional_text(query.getColumn(0)) : std::nullopt;
}

} // namespace

// ---- History.

std::vector<RepairHistory> list_history(db::Session& session, std::int64_t repair_id)
{
    // Ties on created_at keep insertion order through the id.
    SQLite::Statement query = session.prepare(
        "SELECT id, repair_id, status, note, author_id, created_at FROM repair_history WHERE repair_id = :id "
        "ORDER BY created_at, id");
    db::bind(query, ":id", repair_id);
    std::vector<RepairHistory> history;
    while (query.executeStep())
        history.push_back(read_history(query));
    return history;
}

// Stamped with the current time, so a history row never takes its date from the caller.
void add_history(db::Session& session, std::int64_t repair_id, const std::string& status, const std::string& note,
    std::optional<std::int64_t> author_id)
{
    SQLite::Statement insert = session.prepare(
        "INSERT INTO repair_history (repair_id, status, note, author_id, created_at) "
        "VALUES (:repair_id, :status, :note, :author_id, :created_at)");
    db::bind(insert, ":repair_id", repair_id);
    db::bind(insert, ":status", status);
    db::bind(insert, ":note", note);
    db::bind(insert, ":author_id", author_id);
    db::bind(insert, ":created_at", core::now_utc());
    insert.exec();
}

// ---- Vocabularies.

bool is_valid_status(std::string_view status)
{
    return is_one_of(status, core::REPAIR_STATUSES);
}

bool is_valid_priority(std::string_view priority)
{
    return is_one_of(priority, core::REPAIR_PRIORITIES);
}

// Any status may stay as it is. Otherwise the first row of TRANSITIONS whose status matches
// decides, and a status that has no row allows no move.
bool can_transition(std::string_view from, std::string_view to)
{
    if (from == to)
        return true;
    // The rows of the table are padded with empty codes, which name no status.
    if (to.empty())
        return false;
    for (const auto& [status, allowed] : TRANSITIONS)
        if (status == from)
            return std::find(allowed.begin(), allowed.end(), to) != allowed.end();
    return false;
}

// In the order of REPAIR_STATUSES, without the current status itself.
std::vector<std::string_view> next_statuses(std::string_view from)
{
    std::vector<std::string_view> next;
    for (const std::string_view status : core::REPAIR_STATUSES)
        if (status != from && can_transition(from, status))
            next.push_back(status);
    return next;
}

// Every problem is gathered before refusing, so a form shows them all at once; the message lists
// the client first, then the device texts, then priority, then status.
core::Outcome<RepairCreate> validate(RepairCreate input)
{
    validation::Problems problems;
    if (!input.client_id)
        problems.add("client_id", "champ obligatoire");
    check_device_texts(problems, input);
    check_code(problems, "priority", input.priority, core::REPAIR_PRIORITIES, Expected::Listed);
    check_code(problems, "status", input.status, core::REPAIR_STATUSES, Expected::Listed);
    if (const std::optional<std::string> text = problems.text())
        return core::refuse<RepairCreate>(*text);
    return core::accept(std::move(input));
}

// An update needs no client, and a bad code is reported without the list of expected codes.
core::Outcome<RepairUpdate> validate(RepairUpdate input)
{
    validation::Problems problems;
    check_device_texts(problems, input);
    check_code(problems, "status", input.status, core::REPAIR_STATUSES, Expected::Unlisted);
    check_code(problems, "priority", input.priority, core::REPAIR_PRIORITIES, Expected::Unlisted);
    if (const std::optional<std::string> text = problems.text())
        return core::refuse<RepairUpdate>(*text);
    return core::accept(std::move(input));
}

// ---- Reading.

std::vector<Repair> list_repairs(db::Session& session, const RepairFilter& filter)
{
    // A blank or whitespace-only search counts as none.
    const std::string search = core::trim(filter.search);
    // text_search::few_rows_query returns the value bound to ":found" when the text index applies;
    // otherwise the listing walks the search index.
    const std::optional<std::string> found =
        search.empty() ? std::nullopt : text_search::few_rows_query(session, records::REPAIRS_TEXT, {&search, 1});
    SQLite::Statement query = session.prepare(list_sql(filter,
        search.empty() ? Search::None
        : found        ? Search::TextIndex
                       : Search::Walk));
    if (filter.boutique_id)
        db::bind(query, ":boutique_id", *filter.boutique_id);
    if (filter.status)
        db::bind(query, ":status", *filter.status);
    if (filter.client_id)
        db::bind(query, ":client_id", *filter.client_id);
    if (filter.technician_id)
        db::bind(query, ":technician_id", *filter.technician_id);
    // text_search::contains_pattern turns the search into the pattern the four LIKE tests share.
    if (!search.empty())
        db::bind(query, ":search", text_search::contains_pattern(search));
    if (found)
        db::bind(query, ":found", *found);
    // A negative LIMIT means "no limit" to SQLite.
    db::bind(query, ":limit", std::max(filter.limit, 0));
    // A negative offset is read as 0, the first page.
    db::bind(query, ":offset", std::max(filter.offset, 0));
    std::vector<Repair> repairs;
    while (query.executeStep())
        repairs.push_back(read_repair(query));
    return repairs;
}

// Ids are deduplicated through the sets, so fifty repairs of the same client cost one client
// lookup.
RepairPeople people_of(db::Session& session, std::span<const Repair> repairs)
{
    std::set<std::int64_t> client_ids;
    std::set<std::int64_t> technician_ids;
    for (const Repair& repair : repairs) {
        client_ids.insert(repair.client_id);
        if (repair.technician_id)
            technician_ids.insert(*repair.technician_id);
    }
    const std::vector<std::int64_t> ids(client_ids.begin(), client_ids.end());
    RepairPeople people{.clients = client_service::find_clients(session, ids)};
    // Without any technician, technicians stays empty and no user is read.
    if (technician_ids.empty())
        return people;
    // Staff accounts are a few dozen: all of them in one query costs less than a query per id.
    for (records::User& user : user_service::list_users(session))
        if (technician_ids.contains(user.id))
            people.technicians.emplace(user.id, std::move(user));
    return people;
}

std::optional<Repair> find_repair(db::Session& session, std::int64_t repair_id)
{
    // Reads by id alone, with no shop check; callers that need one do it themselves.
    SQLite::Statement query = session.prepare(std::string("SELECT ") + REPAIR_COLUMNS + " FROM repairs WHERE id = :id");
    db::bind(query, ":id", repair_id);
    if (!query.executeStep())
        return std::nullopt;
    return read_repair(query);
}

// Each part comes from its own query outside any transaction; client and technician stay empty
// when their rows are missing.
std::optional<RepairDetails> get_repair(db::Session& session, std::int64_t repair_id)
{
    std::optional<Repair> repair = find_repair(session, repair_id);
    if (!repair)
        return std::nullopt;
    RepairDetails details{.repair = std::move(*repair)};
    details.client = client_service::get_client(session, details.repair.client_id);
    if (details.repair.technician_id)
        details.technician = user_service::find_user(session, *details.repair.technician_id);
    details.history = list_history(session, repair_id);
    details.components = components_of(session, repair_id);
    details.invoice = invoice_of(session, repair_id);
    details.photos = photo_service::list_photos_for_repair(session, repair_id);
    return details;
}

// ---- Creation and update.

core::Outcome<Repair> create_repair(db::Session& session, RepairCreate input, std::optional<std::int64_t> author_id)
{
    // Validation comes before any transaction, so a bad form touches no table.
    core::Outcome<RepairCreate> valid = validate(std::move(input));
    if (!valid.ok)
        return core::refuse<Repair>(valid.message);
    return storage_errors::write_or_refuse<Repair>("Erreur lors de la création : ", [&] {
        db::Transaction tx(session);
        // The client id is present here because validate refused its absence.
        if (const std::optional<std::string> refusal = client_refusal(session, *valid.object->client_id))
            return core::refuse<Repair>(*refusal);
        if (const std::optional<std::int64_t> technician = valid.object->technician_id;
            technician && !is_active_user(session, *technician))
            return core::refuse<Repair>("Technicien #" + std::to_string(*technician) + " introuvable ou inactif");
        // The reference is drawn inside the transaction, checked through reference_taken until one
        // is free.
        const std::string reference = references::make_unused_reference(
            REFERENCE_PREFIX, [&session](const std::string& drawn) { return reference_taken(session, drawn); });
        // The first history row is "Création", written in the same transaction; creation writes no
        // audit entry.
        Repair repair = insert_repair(session, new_repair(std::move(*valid.object), reference));
        add_history(session, repair.id, repair.status, "Création", author_id);
        tx.commit();
        return core::accept(std::move(repair), "Réparation créée");
    });
}

core::Outcome<Repair> update_repair(db::Session& session, std::int64_t repair_id, RepairUpdate changes,
    std::optional<std::int64_t> author_id)
{
    // Validation again precedes apply_update, which does the checks needing the stored repair.
    core::Outcome<RepairUpdate> valid = validate(std::move(changes));
    if (!valid.ok)
        return core::refuse<Repair>(valid.message);
    return storage_errors::write_or_refuse<Repair>("Erreur lors de la mise à jour : ",
        [&] { return apply_update(session, repair_id, std::move(*valid.object), author_id); });
}

core::Outcome<Repair> change_status(db::Session& session, std::int64_t repair_id, const std::string& status,
    const std::string& note, std::optional<std::int64_t> author_id)
{
    // The note's history row is written in this outer transaction, after the update's own "Statut
    // :" row, or alone when the status did not change.
    db::Transaction tx(session);
    core::Outcome<Repair> updated = update_repair(session, repair_id, RepairUpdate{.status = status}, author_id);
    if (!updated.ok)
        return updated;
    // A blank note adds nothing; a given one is stored trimmed.
    if (const std::string trimmed = core::trim(note); !trimmed.empty())
        add_history(session, repair_id, updated.object->status, trimmed, author_id);
    tx.commit();
    return updated;
}

// ---- Components.

core::Outcome<RepairComponent> add_component_to_repair(db::Session& session, std::int64_t repair_id,
    std::int64_t component_id, std::int64_t quantity, std::optional<std::int64_t> user_id)
{
    // Checked before any transaction, so zero or negative quantities never reach stock.
    if (quantity < 1)
        return core::refuse<RepairComponent>("Quantité doit être ≥ 1");
    return storage_errors::write_or_refuse<RepairComponent>("Erreur lors de l'ajout : ",
        [&] { return consume(session, repair_id, component_id, quantity, user_id); });
}

// Nothing happens, with an accepted outcome, when the repair or the component is missing or the
// component is inactive. Quantities below 1 count as 1. Unlike consume, this adds to the first
// existing row of the component.
core::Outcome<> use_component_from_page(db::Session& session, std::int64_t repair_id, std::int64_t component_id,
    std::int64_t quantity, double unit_price, std::optional<std::int64_t> user_id)
{
    db::Transaction tx(session);
    const std::optional<Repair> repair = find_repair(session, repair_id);
    const std::optional<records::Component> component = component_service::get_component(session, component_id);
    if (!repair || !component || !component->actif)
        return core::accept();
    const std::int64_t used = std::max<std::int64_t>(quantity, 1);
    // The page once floored the stock at zero: units taken beyond the stock came back from nothing on removal.
    if (!take_for(session, *repair, component_id, used, user_id))
        return core::refuse(stock_refusal(component->quantity));
    if (const std::optional<RepairComponent> row = first_row_of(session, repair_id, component_id))
        add_to_row(session, row->id, used);
    else
        insert_repair_component(session,
            RepairComponent{.repair_id = repair_id, .component_id = component_id, .quantity = used,
                .unit_price_at_use = unit_price > 0 ? unit_price : component->unit_price,
                .created_at = core::now_utc()});
    tx.commit();
    return core::accept();
}

// Removes only the first row of that component and gives its quantity back; it does nothing when
// the repair or the row is missing.
void remove_component(db::Session& session, std::int64_t repair_id, std::int64_t component_id,
    std::optional<std::int64_t> user_id)
{
    db::Transaction tx(session);
    const std::optional<Repair> repair = find_repair(session, repair_id);
    const std::optional<RepairComponent> row = first_row_of(session, repair_id, component_id);
    if (!repair || !row)
        return;
    SQLite::Statement remove = session.prepare("DELETE FROM repair_components WHERE id = :id");
    db::bind(remove, ":id", row->id);
    remove.exec();
    stock::give_back(session, component_id, row->quantity,
        movement("adjust", *repair, user_id, "Retrait de la réparation " + repair->reference));
    tx.commit();
}

double total_components_cost(db::Session& session, std::int64_t repair_id)
{
    // SUM over no rows is NULL, so coalesce gives 0.0. Rows 2 × 15.0 and 1 × 30.0 give 60.0.
    SQLite::Statement query = session.prepare(
        "SELECT coalesce(SUM(quantity * unit_price_at_use), 0.0) FROM repair_components WHERE repair_id = :id");
    db::bind(query, ":id", repair_id);
    query.executeStep();
    return query.getColumn(0).getDouble();
}

// ---- Deletion.

core::Outcome<> delete_repair(db::Session& session, std::int64_t repair_id, std::optional<std::int64_t> author_id,
    std::optional<std::string> ip_address)
{
    db::Transaction tx(session);
    const std::optional<Repair> repair = find_repair(session, repair_id);
    if (!repair)
        return core::refuse("Réparation introuvable");
    // Stock comes back and the journal entry is written while the rows still exist, since the
    // delete removes the component rows.
    give_back_components(session, *repair, author_id);
    log_deletion(session, *repair, author_id, std::move(ip_address));
    // The foreign keys carry the rest: history, component rows, invoice with its payments and certification
    // attempts, photo records; stock movements, message logs and diagnostic events only lose their link.
    SQLite::Statement remove = session.prepare("DELETE FROM repairs WHERE id = :id");
    db::bind(remove, ":id", repair_id);
    remove.exec();
    tx.commit();

    // The photo directory is removed only after the commit, so a refused delete keeps its files.
    photo_service::purge_repair_dir(repair_id);
    return core::accept("Réparation " + repair->reference + " supprimée définitivement");
}

// ---- Portal token.

std::optional<Repair> find_repair_by_token(db::Session& session, std::string_view token)
{
    // Tokens are matched exactly; a token no repair holds gives nothing.
    SQLite::Statement query =
        session.prepare(std::string("SELECT ") + REPAIR_COLUMNS + " FROM repairs WHERE portal_token = :token");
    db::bind(query, ":token", token);
    if (!query.executeStep())
        return std::nullopt;
    return read_repair(query);
}

std::string get_or_create_token(db::Session& session, const Repair& repair)
{
    // The token in the record passed in is used first, with no transaction.
    if (repair.portal_token)
        return *repair.portal_token;
    db::Transaction tx(session);
    // Another request may have stored it meanwhile: the stored token wins, whatever the key is now.
    if (std::optional<std::string> stored = stored_token(session, repair.id))
        return *stored;
    // Derived from the id alone, so two requests that both reach this line compute the same token.
    const std::string token = portal_token(repair.id);
    SQLite::Statement update =
        session.prepare("UPDATE repairs SET portal_token = :token, updated_at = :now WHERE id = :id");
    db::bind(update, ":token", token);
    db::bind(update, ":now", core::now_utc());
    db::bind(update, ":id", repair.id);
    update.exec();
    tx.commit();
    return token;
}

// ---- Lists for the pages.

std::vector<records::User> list_technicians(db::Session& session)
{
    std::vector<records::User> technicians;
    for (records::User& user : user_service::list_users(session, std::nullopt, true))
        if (user.role == "technicien" || user.role == "admin")
            technicians.push_back(std::move(user));
    // By family name, accounts without one first, as SQL orders NULL.
    std::stable_sort(technicians.begin(), technicians.end(),
        [](const records::User& a, const records::User& b) { return a.nom < b.nom; });
    return technicians;
}

scoping::ShopLinks shop_links(const RepairDetails& details)
{
    // The repair's own shop and its client's shop; the latter is empty when the client was not
    // found.
    return scoping::ShopLinks{.own = details.repair.boutique_id,
        .client = details.client ? details.client->boutique_id : std::nullopt};
}

} // namespace repair_service
