/*
 * Stores, lists and searches stock components and keeps their movement history in step with their
 * quantities. Each write runs inside storage_errors::write_or_refuse with the prefix "Erreur : ",
 * opens one transaction, checks that the reference and barcode are not carried by another
 * component, writes the row and records a movement through stock::record_movement whenever the
 * quantity changes. Reads select COMPONENT_COLUMNS and turn each row back with read_component, so
 * the column list and the reader must keep the same order. Movement listing joins the component,
 * user and repair in one statement.
 */
#include "services/component_service.h"

#include <algorithm>

#include "core/text.h"
#include "db/session.h"
#include "db/values.h"
#include "records/user.h"
#include "services/stock_movements.h"
#include "services/storage_errors.h"
#include "services/text_search.h"
#include "services/validation.h"

namespace component_service {

using records::Component;
using records::StockMovement;

namespace {

// The column order here is the one read_component reads by position (0 to 13); adding or moving a
// column means changing both.
constexpr const char* COMPONENT_COLUMNS =
    "id, reference, name, category, description, quantity, unit_price, stock_alert_threshold, supplier, location, "
    "barcode, actif, created_at, updated_at";
// The refusal when quantity arithmetic would leave the 64-bit integers, given by checked_sum and
// checked_difference.
constexpr std::string_view OUT_OF_RANGE = "Quantité hors limites";

// Reads the current row of a statement that selected COMPONENT_COLUMNS, by position, with nullable
// columns read as optional values.
Component read_component(const SQLite::Statement& row)
{
    return Component{
        .id = row.getColumn(0).getInt64(),
        .reference = db::read_text(row.getColumn(1)),
        .name = db::read_text(row.getColumn(2)),
        .category = db::read_optional_text(row.getColumn(3)),
        .description = db::read_optional_text(row.getColumn(4)),
        .quantity = row.getColumn(5).getInt64(),
        .unit_price = row.getColumn(6).getDouble(),
        .stock_alert_threshold = row.getColumn(7).getInt64(),
        .supplier = db::read_optional_text(row.getColumn(8)),
        .location = db::read_optional_text(row.getColumn(9)),
        .barcode = db::read_optional_text(row.getColumn(10)),
        .actif = db::read_bool(row.getColumn(11)),
        .created_at = db::read_datetime(row.getColumn(12)),
        .updated_at = db::read_datetime(row.getColumn(13)),
    };
}

// Steps the statement to its end and returns the rows in the order the query gave them; no row
// gives an empty vector.
std::vector<Component> read_components(SQLite::Statement& query)
{
    std::vector<Component> components;
    while (query.executeStep())
        components.push_back(read_component(query));
    return components;
}

// Quantities have no range check, so their arithmetic may leave the integers the database stores: nothing then.
std::optional<std::int64_t> checked_sum(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    // __builtin_add_overflow returns true when the exact sum does not fit; for example INT64_MAX +
    // 1 gives nothing instead of a wrapped negative quantity.
    if (__builtin_add_overflow(a, b, &sum))
        return std::nullopt;
    return sum;
}

// The same check for a subtraction, used to turn a new quantity into a movement delta.
std::optional<std::int64_t> checked_difference(std::int64_t a, std::int64_t b)
{
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return std::nullopt;
    return difference;
}

// ---- Validation.

template <class Input>
void check_optional_texts(validation::Problems& problems, const Input& input)
{
    // Only upper bounds: these fields may be absent or empty; reference and name get their own
    // checks in each validate.
    problems.at_most("category", input.category, 80);
    problems.at_most("supplier", input.supplier, 180);
    problems.at_most("location", input.location, 80);
    problems.at_most("barcode", input.barcode, 100);
}

// ---- Storage.

/// The id of another component holding that value in the column ("reference" or "barcode").
bool taken_by_another(db::Session& session, const char* column, const std::string& value, std::int64_t except_id)
{
    // The column name is one of two constants of this file, never input.
    SQLite::Statement query =
        session.prepare(std::string("SELECT 1 FROM components WHERE ") + column + " = :value AND id != :id");
    // Pass 0 as the excluded id to count every component with a positive id, as creation does.
    db::bind(query, ":value", value);
    db::bind(query, ":id", except_id);
    // One row found is enough: the answer is only whether any other component holds the value.
    return query.executeStep();
}

std::string reference_taken(const std::string& reference)
{
    return "Référence '" + reference + "' déjà utilisée";
}

std::string barcode_taken(const std::string& barcode)
{
    return "Code-barres '" + barcode + "' déjà utilisé";
}

// Binds the columns shared by the insert and the update; created_at is bound only by the insert,
// since an update never changes it, and id only by the update.
void bind_fields(SQLite::Statement& statement, const Component& component)
{
    db::bind(statement, ":reference", component.reference);
    db::bind(statement, ":name", component.name);
    db::bind(statement, ":category", component.category);
    db::bind(statement, ":description", component.description);
    db::bind(statement, ":quantity", component.quantity);
    db::bind(statement, ":unit_price", component.unit_price);
    db::bind(statement, ":stock_alert_threshold", component.stock_alert_threshold);
    db::bind(statement, ":supplier", component.supplier);
    db::bind(statement, ":location", component.location);
    db::bind(statement, ":barcode", component.barcode);
    db::bind(statement, ":actif", component.actif);
    db::bind(statement, ":updated_at", component.updated_at);
}

// Returns the component with the id the database gave the new row, read right after the insert in
// the same session.
Component insert_component(db::Session& session, Component component)
{
    SQLite::Statement insert = session.prepare(
        "INSERT INTO components (reference, name, category, description, quantity, unit_price, stock_alert_threshold, "
        "supplier, location, barcode, actif, created_at, updated_at) VALUES (:reference, :name, :category, "
        ":description, :quantity, :unit_price, :stock_alert_threshold, :supplier, :location, :barcode, :actif, "
        ":created_at, :updated_at)");
    bind_fields(insert, component);
    db::bind(insert, ":created_at", component.created_at);
    insert.exec();
    component.id = session.last_insert_id();
    return component;
}

// Writes every column but created_at, whatever changed, so the component must have been read and
// changed in full first.
void write_component(db::Session& session, const Component& component)
{
    SQLite::Statement update = session.prepare(
        "UPDATE components SET reference = :reference, name = :name, category = :category, "
        "description = :description, quantity = :quantity, unit_price = :unit_price, "
        "stock_alert_threshold = :stock_alert_threshold, supplier = :supplier, location = :location, "
        "barcode = :barcode, actif = :actif, updated_at = :updated_at WHERE id = :id");
    bind_fields(update, component);
    db::bind(update, ":id", component.id);
    update.exec();
}

// Quantity is left out: change_component sets it itself, so that each change of quantity goes with
// a movement.
void apply_changes(Component& component, ComponentUpdate&& changes)
{
    using validation::set_if_given;
    set_if_given(component.reference, std::move(changes.reference));
    set_if_given(component.name, std::move(changes.name));
    set_if_given(component.category, std::move(changes.category));
    set_if_given(component.description, std::move(changes.description));
    // Plain values are copied, texts moved: the changes are consumed by this call.
    set_if_given(component.unit_price, changes.unit_price);
    set_if_given(component.stock_alert_threshold, changes.stock_alert_threshold);
    set_if_given(component.supplier, std::move(changes.supplier));
    set_if_given(component.location, std::move(changes.location));
    set_if_given(component.barcode, std::move(changes.barcode));
    set_if_given(component.actif, changes.actif);
}

/// The refusal of a barcode or reference that another component carries, checked inside the write transaction.
std::optional<std::string> identity_conflict(db::Session& session, const Component& current,
    const ComponentUpdate& changes)
{
    // Barcodes are compared as optionals, so a barcode given to a component that had none is
    // always checked; when both values conflict, the barcode refusal is the one returned.
    if (changes.barcode && changes.barcode != current.barcode &&
        taken_by_another(session, "barcode", *changes.barcode, current.id))
        return barcode_taken(*changes.barcode);
    if (changes.reference && *changes.reference != current.reference &&
        taken_by_another(session, "reference", *changes.reference, current.id))
        return reference_taken(*changes.reference);
    return std::nullopt;
}

// Reads, checks, changes and writes the component in one transaction; a refusal returns before
// anything is written.
core::Outcome<Component> change_component(db::Session& session, std::int64_t component_id, ComponentUpdate& changes)
{
    db::Transaction tx(session);
    std::optional<Component> component = get_component(session, component_id);
    if (!component)
        return core::refuse<Component>("Composant introuvable");
    if (const std::optional<std::string> conflict = identity_conflict(session, *component, changes))
        return core::refuse<Component>(*conflict);

    // Kept before apply_changes consumes the changes, to be compared with the stored quantity
    // afterwards.
    const std::optional<std::int64_t> quantity = changes.quantity;
    apply_changes(*component, std::move(changes));
    component->updated_at = core::now_utc();
    // A quantity equal to the stored one records no movement; for example 3 changed to 10 records
    // a delta of +7 with reason "adjust", and 10 to 3 a delta of -7.
    if (quantity && *quantity != component->quantity) {
        const std::optional<std::int64_t> delta = checked_difference(*quantity, component->quantity);
        if (!delta)
            return core::refuse<Component>(std::string(OUT_OF_RANGE));
        component->quantity = *quantity;
        stock::record_movement(session, component->id, *delta,
            StockMovement{.reason = "adjust", .note = "Ajustement manuel via update"});
    }
    // The movement and the row are written in the same transaction, so a failure leaves neither.
    write_component(session, *component);
    tx.commit();
    return core::accept(std::move(*component), "Mis à jour");
}

std::int64_t repair_uses(db::Session& session, std::int64_t component_id)
{
    // COUNT always returns one row, so the single step below never finds an empty result.
    SQLite::Statement query = session.prepare("SELECT COUNT(*) FROM repair_components WHERE component_id = :id");
    db::bind(query, ":id", component_id);
    query.executeStep();
    return query.getColumn(0).getInt64();
}

std::string list_sql(bool searched, bool only_low_stock)
{
    // Only active components are listed; deactivated ones remain reachable through get_component.
    std::string sql = std::string("SELECT ") + COMPONENT_COLUMNS + " FROM components WHERE actif = 1";
    if (searched) {
        const std::string like = std::string(" LIKE :pattern") + std::string(text_search::LIKE_ESCAPE);
        // The one named parameter serves all three LIKE tests, so a single binding searches
        // reference, name and category.
        sql += " AND (reference" + like + " OR name" + like + " OR category" + like + ")";
    }
    // A quantity equal to its threshold counts as low: 2 pieces with a threshold of 2 are listed.
    if (only_low_stock)
        sql += " AND quantity <= stock_alert_threshold";
    // The id after the name gives equal names a fixed order, so pages cut by LIMIT and OFFSET
    // neither repeat nor skip rows.
    return sql + " ORDER BY name, id LIMIT :limit OFFSET :offset";
}

std::string json_array_of(std::span<const std::int64_t> ids)
{
    // Builds the JSON array that json_each reads: ids 3, 7 and 9 give "[3,7,9]", none gives "[]";
    // a comma goes before every id but the first.
    std::string text = "[";
    for (const std::int64_t id : ids) {
        if (text.size() > 1)
            text += ',';
        text += std::to_string(id);
    }
    return text + "]";
}

/// One statement with its relations joined, rather than one lookup per row. Only the criteria given are written, so
/// that the planner walks the component's index for one component, and the date index backwards otherwise.
std::string movements_sql(const MovementFilter& filter)
{
    std::string sql =
        "SELECT m.id, m.component_id, m.delta, m.reason, m.repair_id, m.user_id, m.note, m.created_at,"
        " c.reference, c.name, u.username, u.nom, u.prenom, r.reference"
        " FROM stock_movements AS m JOIN components AS c ON c.id = m.component_id"
        " LEFT JOIN users AS u ON u.id = m.user_id LEFT JOIN repairs AS r ON r.id = m.repair_id"
        " WHERE m.created_at >= :since";
    // Without a component or reason filter the condition is simply left out rather than written as
    // an always-true test.
    if (filter.component_id)
        sql += " AND m.component_id = :component_id";
    if (filter.reason)
        sql += " AND m.reason = :reason";
    // The id breaks ties between movements of the same instant, newest first.
    return sql + " ORDER BY m.created_at DESC, m.id DESC LIMIT :limit";
}

MovementEntry read_entry(const SQLite::Statement& row)
{
    // Columns 8 and 9 come from the inner join with components, so they are never null; the repair
    // reference is null for a movement without a repair.
    MovementEntry entry{
        .movement = StockMovement{.id = row.getColumn(0).getInt64(), .component_id = row.getColumn(1).getInt64(),
            .delta = row.getColumn(2).getInt64(), .reason = db::read_text(row.getColumn(3)),
            .repair_id = db::read_optional_int(row.getColumn(4)), .user_id = db::read_optional_int(row.getColumn(5)),
            .note = db::read_optional_text(row.getColumn(6)), .created_at = db::read_datetime(row.getColumn(7))},
        .component_reference = db::read_text(row.getColumn(8)),
        .component_name = db::read_text(row.getColumn(9)),
        .repair_reference = db::read_optional_text(row.getColumn(13)),
    };
    // A null username means the left join found no user; user_name then keeps its default, and the
    // user's names are read only when there is one.
    if (!row.getColumn(10).isNull())
        entry.user_name = records::User{.username = db::read_text(row.getColumn(10)),
            .nom = db::read_optional_text(row.getColumn(11)),
            .prenom = db::read_optional_text(row.getColumn(12))}.display_name();
    return entry;
}

} // namespace

// ---- Validation.

core::Outcome<ComponentCreate> validate(ComponentCreate input)
{
    validation::Problems problems;
    problems.required("reference", input.reference, 80);
    problems.required("name", input.name, 180);
    check_optional_texts(problems, input);
    if (const std::optional<std::string> text = problems.text())
        return core::refuse<ComponentCreate>(*text);
    return core::accept(std::move(input));
}

core::Outcome<ComponentUpdate> validate(ComponentUpdate input)
{
    // Left out, they keep their value; given blank, they would leave a label without its reference or name.
    validation::Problems problems;
    problems.not_blank("reference", input.reference, 80);
    problems.not_blank("name", input.name, 180);
    check_optional_texts(problems, input);
    if (const std::optional<std::string> text = problems.text())
        return core::refuse<ComponentUpdate>(*text);
    return core::accept(std::move(input));
}

core::Outcome<StockMovementCreate> validate(StockMovementCreate input)
{
    validation::Problems problems;
    // A zero delta would record a movement that changes nothing.
    if (input.delta == 0)
        problems.add("delta doit être différent de zéro");
    problems.at_most("reason", input.reason, 40);
    problems.at_most("note", input.note, 255);
    if (const std::optional<std::string> text = problems.text())
        return core::refuse<StockMovementCreate>(*text);
    // The default reason applies only to an empty text, after the length check; a reason made of
    // blanks is kept as given.
    if (input.reason.empty())
        input.reason = std::string(DEFAULT_REASON);
    return core::accept(std::move(input));
}

// ---- Reading.

std::vector<Component> list_components(db::Session& session, const ComponentFilter& filter)
{
    // A search of blanks only counts as no search and adds no text condition.
    const std::string search = core::trim(filter.search);
    SQLite::Statement query = session.prepare(list_sql(!search.empty(), filter.only_low_stock));
    if (!search.empty())
        db::bind(query, ":pattern", text_search::contains_pattern(search));
    // A negative LIMIT means "no limit" to SQLite: never let a caller's arithmetic ask for everything.
    db::bind(query, ":limit", std::max(filter.limit, 0));
    db::bind(query, ":offset", std::max(filter.offset, 0));
    return read_components(query);
}

std::vector<ComponentChoice> list_component_choices(db::Session& session)
{
    // Every active component, without limit, by name then id: the list for pickers.
    SQLite::Statement query =
        session.prepare("SELECT id, reference, name FROM components WHERE actif = 1 ORDER BY name, id");
    std::vector<ComponentChoice> choices;
    while (query.executeStep())
        choices.push_back(ComponentChoice{.id = query.getColumn(0).getInt64(),
            .reference = db::read_text(query.getColumn(1)), .name = db::read_text(query.getColumn(2))});
    return choices;
}

std::optional<Component> get_component(db::Session& session, std::int64_t component_id)
{
    SQLite::Statement query =
        session.prepare(std::string("SELECT ") + COMPONENT_COLUMNS + " FROM components WHERE id = :id");
    db::bind(query, ":id", component_id);
    if (!query.executeStep())
        return std::nullopt;
    return read_component(query);
}

std::vector<Component> components_in_order(db::Session& session, std::span<const std::int64_t> ids)
{
    // An empty list returns without preparing a statement.
    if (ids.empty())
        return {};
    // One statement for the whole list: the ids travel as one JSON array, and its keys give the order back.
    SQLite::Statement query = session.prepare(
        "WITH wanted (position, component_id) AS (SELECT key, value FROM json_each(:ids)) SELECT " +
        std::string(COMPONENT_COLUMNS) +
        " FROM wanted JOIN components ON components.id = wanted.component_id ORDER BY wanted.position");
    // The join drops ids of no component and repeats a component once per occurrence of its id in
    // the list.
    db::bind(query, ":ids", json_array_of(ids));
    return read_components(query);
}

std::vector<Component> search_components(db::Session& session, std::string_view text, int limit)
{
    const std::string like = std::string(" LIKE :pattern") + std::string(text_search::LIKE_ESCAPE);
    // Components with the most pieces come first, so the ones in stock head the results; inactive
    // components never appear.
    SQLite::Statement query = session.prepare(std::string("SELECT ") + COMPONENT_COLUMNS +
                                              " FROM components WHERE actif = 1 AND (name" + like + " OR reference" +
                                              like + " OR barcode" + like + ") ORDER BY quantity DESC, name, id "
                                              "LIMIT :limit");
    db::bind(query, ":pattern", text_search::contains_pattern(core::trim(text)));
    db::bind(query, ":limit", std::max(limit, 0));
    return read_components(query);
}

std::optional<Component> find_by_barcode(db::Session& session, std::string_view code)
{
    // Inactive components are not found by their barcode; the uniqueness checks on writing leave
    // at most one component per barcode.
    SQLite::Statement query = session.prepare(
        std::string("SELECT ") + COMPONENT_COLUMNS + " FROM components WHERE barcode = :code AND actif = 1");
    db::bind(query, ":code", code);
    if (!query.executeStep())
        return std::nullopt;
    return read_component(query);
}

// ---- Writing.

core::Outcome<Component> create_component(db::Session& session, ComponentCreate input)
{
    core::Outcome<ComponentCreate> valid = validate(std::move(input));
    if (!valid.ok)
        return core::refuse<Component>(valid.message);
    ComponentCreate& fields = *valid.object;

    // Validation happens before the transaction; the uniqueness checks and the insert run together
    // inside it.
    return storage_errors::write_or_refuse<Component>("Erreur : ", [&]() -> core::Outcome<Component> {
        db::Transaction tx(session);
        // No component exists yet, so 0 is passed as the excluded id.
        if (taken_by_another(session, "reference", fields.reference, 0))
            return core::refuse<Component>(reference_taken(fields.reference));
        if (fields.barcode && taken_by_another(session, "barcode", *fields.barcode, 0))
            return core::refuse<Component>(barcode_taken(*fields.barcode));
        const core::DateTime now = core::now_utc();
        Component component = insert_component(session,
            Component{.reference = std::move(fields.reference), .name = std::move(fields.name),
                .category = std::move(fields.category), .description = std::move(fields.description),
                .quantity = fields.quantity, .unit_price = fields.unit_price,
                .stock_alert_threshold = fields.stock_alert_threshold, .supplier = std::move(fields.supplier),
                .location = std::move(fields.location), .barcode = std::move(fields.barcode), .actif = true,
                .created_at = now, .updated_at = now});
        // An initial stock above zero is recorded as an "in" movement of that whole quantity; zero
        // records nothing.
        if (component.quantity > 0)
            stock::record_movement(session, component.id, component.quantity,
                StockMovement{.reason = "in", .note = "Création composant"});
        tx.commit();
        return core::accept(std::move(component), "Composant créé");
    });
}

core::Outcome<Component> update_component(db::Session& session, std::int64_t component_id, ComponentUpdate changes)
{
    core::Outcome<ComponentUpdate> valid = validate(std::move(changes));
    if (!valid.ok)
        return core::refuse<Component>(valid.message);
    // The validated changes are handed to change_component, which consumes them.
    return storage_errors::write_or_refuse<Component>(
        "Erreur : ", [&] { return change_component(session, component_id, *valid.object); });
}

core::Outcome<> delete_component(db::Session& session, std::int64_t component_id)
{
    db::Transaction tx(session);
    const std::optional<Component> component = get_component(session, component_id);
    // Read first so that the refusal can tell an unknown id and the final message can name the
    // component.
    if (!component)
        return core::refuse("Produit introuvable");
    // Any repair use blocks deletion; the message points to deactivation instead.
    if (const std::int64_t uses = repair_uses(session, component_id); uses > 0)
        return core::refuse("Impossible : produit utilisé dans " + std::to_string(uses) +
                            " réparation(s). Désactivez-le plutôt que de le supprimer.");
    // The foreign keys do the rest: the movements go with the component, sale lines keep their text unlinked.
    SQLite::Statement remove = session.prepare("DELETE FROM components WHERE id = :id");
    db::bind(remove, ":id", component_id);
    remove.exec();
    tx.commit();
    // The name comes from the row read before the delete.
    return core::accept("Produit « " + component->name + " » supprimé définitivement");
}

core::Outcome<StockMovement> adjust_stock(db::Session& session, StockMovementCreate input,
    std::optional<std::int64_t> user_id)
{
    core::Outcome<StockMovementCreate> valid = validate(std::move(input));
    if (!valid.ok)
        return core::refuse<StockMovement>(valid.message);
    StockMovementCreate& fields = *valid.object;

    return storage_errors::write_or_refuse<StockMovement>("Erreur : ", [&]() -> core::Outcome<StockMovement> {
        // Read and written in one IMMEDIATE transaction: a concurrent adjustment waits for this one to end.
        db::Transaction tx(session);
        const std::optional<Component> component = get_component(session, fields.component_id);
        if (!component)
            return core::refuse<StockMovement>("Composant introuvable");
        // For example 5 in stock and a delta of -7 give -2, refused with "Stock insuffisant (5
        // disponibles)".
        const std::optional<std::int64_t> quantity = checked_sum(component->quantity, fields.delta);
        if (!quantity)
            return core::refuse<StockMovement>(std::string(OUT_OF_RANGE));
        if (*quantity < 0)
            return core::refuse<StockMovement>(
                "Stock insuffisant (" + std::to_string(component->quantity) + " disponibles)");
        // Only quantity and updated_at change here, so the other columns are not rewritten.
        SQLite::Statement update =
            session.prepare("UPDATE components SET quantity = :quantity, updated_at = :now WHERE id = :id");
        db::bind(update, ":quantity", *quantity);
        db::bind(update, ":now", core::now_utc());
        db::bind(update, ":id", component->id);
        update.exec();
        // The movement keeps the delta asked for, the validated reason and the author passed by
        // the caller.
        StockMovement movement = stock::record_movement(session, component->id, fields.delta,
            StockMovement{.reason = std::move(fields.reason), .repair_id = fields.repair_id, .user_id = user_id,
                .note = std::move(fields.note)});
        tx.commit();
        return core::accept(std::move(movement), "Mouvement enregistré");
    });
}

// For example 3 pieces at 2.5 and 4 at 1.0 give a value of 11.5, 2 references and 7 pieces; no row
// gives zeros through coalesce.
StockValue stock_value(db::Session& session, Counted counted)
{
    SQLite::Statement query = session.prepare(
        "SELECT coalesce(SUM(quantity * unit_price), 0.0), COUNT(*), coalesce(SUM(quantity), 0) FROM components"
        " WHERE actif = 1 OR :all");
    // With Counted::All the parameter is true and every component counts; otherwise only active
    // ones.
    db::bind(query, ":all", counted == Counted::All);
    query.executeStep();
    return StockValue{.valeur = query.getColumn(0).getDouble(), .references = query.getColumn(1).getInt64(),
        .pieces = query.getColumn(2).getInt64()};
}

std::vector<MovementEntry> list_movements(db::Session& session, const MovementFilter& filter)
{
    SQLite::Statement query = session.prepare(movements_sql(filter));
    // The since bound is always applied; the other parameters exist in the statement only when
    // movements_sql wrote their conditions.
    db::bind(query, ":since", filter.since);
    if (filter.component_id)
        db::bind(query, ":component_id", *filter.component_id);
    if (filter.reason)
        db::bind(query, ":reason", *filter.reason);
    // A negative limit is clamped to zero, giving no rows instead of every row.
    db::bind(query, ":limit", std::max(filter.limit, 0));
    std::vector<MovementEntry> entries;
    while (query.executeStep())
        entries.push_back(read_entry(query));
    return entries;
}

} // namespace component_service
