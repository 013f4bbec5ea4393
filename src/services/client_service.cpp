#include "services/client_service.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "db/session.h"
#include "db/values.h"
#include "records/text_indexes.h"
#include "services/audit.h"
#include "services/boutique_service.h"
#include "services/photo_service.h"
#include "services/text_search.h"
#include "services/validation.h"

namespace client_service {

using records::Client;

namespace {

constexpr const char* CLIENT_COLUMNS =
    "id, nom, prenom, phone, email, ville, adresse, ncc, notes, actif, boutique_id, created_at";

Client read_client(const SQLite::Statement& row)
{
    return Client{
        .id = row.getColumn(0).getInt64(),
        .nom = db::read_text(row.getColumn(1)),
        .prenom = db::read_optional_text(row.getColumn(2)),
        .phone = db::read_text(row.getColumn(3)),
        .email = db::read_optional_text(row.getColumn(4)),
        .ville = db::read_optional_text(row.getColumn(5)),
        .adresse = db::read_optional_text(row.getColumn(6)),
        .ncc = db::read_optional_text(row.getColumn(7)),
        .notes = db::read_optional_text(row.getColumn(8)),
        .actif = db::read_bool(row.getColumn(9)),
        .boutique_id = db::read_optional_int(row.getColumn(10)),
        .created_at = db::read_datetime(row.getColumn(11)),
    };
}

// ---- Validation: the limits apply to the values as submitted, the normalisers afterwards.

/// The limits shared by both schemas, on the optional texts.
template <class Input>
void check_optional_texts(validation::Problems& problems, const Input& input)
{
    problems.at_most("prenom", input.prenom, 120);
    problems.at_most("email", input.email, 120);
    problems.at_most("ville", input.ville, 80);
    problems.at_most("adresse", input.adresse, 255);
    problems.at_most("ncc", input.ncc, 40);
    problems.at_most("notes", input.notes, 1000);
}

template <class Input>
void normalise_optional_texts(Input& input)
{
    input.ncc = normaliser_ncc(std::move(input.ncc));
    input.prenom = sans_none_texte(std::move(input.prenom));
    input.email = sans_none_texte(std::move(input.email));
    input.ville = sans_none_texte(std::move(input.ville));
    input.adresse = sans_none_texte(std::move(input.adresse));
    input.notes = sans_none_texte(std::move(input.notes));
}

// ---- Storage.

/// The foreign key would refuse the row anyway; checking first, inside the write transaction, turns that into a
/// message for the form. It says "n'existe pas" rather than "introuvable" so that the API answers 400, not 404.
std::optional<std::string> unknown_boutique(db::Session& session, const std::optional<std::int64_t>& boutique_id)
{
    if (!boutique_id || boutique_service::boutique_exists(session, *boutique_id))
        return std::nullopt;
    return "La boutique #" + std::to_string(*boutique_id) + " n'existe pas.";
}

void bind_fields(SQLite::Statement& statement, const Client& client)
{
    db::bind(statement, ":nom", client.nom);
    db::bind(statement, ":prenom", client.prenom);
    db::bind(statement, ":phone", client.phone);
    db::bind(statement, ":email", client.email);
    db::bind(statement, ":ville", client.ville);
    db::bind(statement, ":adresse", client.adresse);
    db::bind(statement, ":ncc", client.ncc);
    db::bind(statement, ":notes", client.notes);
    db::bind(statement, ":actif", client.actif);
    db::bind(statement, ":boutique_id", client.boutique_id);
}

Client insert_client(db::Session& session, Client client)
{
    SQLite::Statement insert = session.prepare(
        "INSERT INTO clients (nom, prenom, phone, email, ville, adresse, ncc, notes, actif, boutique_id, created_at) "
        "VALUES (:nom, :prenom, :phone, :email, :ville, :adresse, :ncc, :notes, :actif, :boutique_id, :created_at)");
    bind_fields(insert, client);
    db::bind(insert, ":created_at", client.created_at);
    insert.exec();
    client.id = session.last_insert_id();
    return client;
}

void write_client(db::Session& session, const Client& client)
{
    SQLite::Statement update = session.prepare(
        "UPDATE clients SET nom = :nom, prenom = :prenom, phone = :phone, email = :email, ville = :ville, "
        "adresse = :adresse, ncc = :ncc, notes = :notes, actif = :actif, boutique_id = :boutique_id WHERE id = :id");
    bind_fields(update, client);
    db::bind(update, ":id", client.id);
    update.exec();
}

void apply_changes(Client& client, ClientUpdate&& changes)
{
    using validation::set_if_given;
    set_if_given(client.nom, std::move(changes.nom));
    set_if_given(client.prenom, std::move(changes.prenom));
    set_if_given(client.phone, std::move(changes.phone));
    set_if_given(client.email, std::move(changes.email));
    set_if_given(client.ville, std::move(changes.ville));
    set_if_given(client.adresse, std::move(changes.adresse));
    set_if_given(client.ncc, std::move(changes.ncc));
    set_if_given(client.notes, std::move(changes.notes));
    set_if_given(client.actif, std::move(changes.actif));
    set_if_given(client.boutique_id, std::move(changes.boutique_id));
}

std::optional<std::string>& clearable(Client& client, ClearableField field)
{
    switch (field) {
    case ClearableField::Ncc: return client.ncc;
    case ClearableField::Prenom: return client.prenom;
    case ClearableField::Email: return client.email;
    case ClearableField::Ville: return client.ville;
    case ClearableField::Adresse: return client.adresse;
    case ClearableField::Notes: return client.notes;
    }
    throw std::logic_error("unknown clearable client field");
}

// ---- Listing.

// SQLite's planner has no statistics on a fresh database, so the query is written to lead it to the right index:
// - to test search words that the text index finds in few rows, those rows, read by id and sorted;
// - to test other search words, the search index: its rows are in name order (for active clients) and hold every
//   searched column, so the walk tests each word without fetching the row and stops at the limit;
// - by name without words, the name index, whose entries are in (name, id) order: the search index would give
//   the names in order but not the ids, and every row of the first names would be fetched to sort them by id (a
//   surname shared by hundreds of clients makes that most of the page's time); "+actif" keeps the planner off it;
// - the most recent first without words, the date index walked backwards ("+actif" again keeps the planner off
//   the search index, which would sort the whole table by date); with words, the search index and a sort of the
//   matches ("+created_at" keeps it off the date index, which would fetch every row to test the words);
// - "boutique_id = :b OR boutique_id IS NULL" would send it through the shop index and a sort of a third of the
//   table; the same condition written with coalesce() is tested on the walked index.
// LIKE already ignores the case of ASCII letters, which is all SQLite's lower() would fold, so the columns are
// compared as they are and the words are lower-cased once.
std::string list_sql(const ClientFilter& filter, std::size_t word_count, bool from_text_index)
{
    const bool recent_first = filter.order == ClientOrder::RecentFirst;
    const bool walk_dates = recent_first && word_count == 0;
    std::string sql = std::string("SELECT ") + CLIENT_COLUMNS + " FROM clients WHERE ";
    if (from_text_index)
        sql += db::found_by(records::CLIENTS_TEXT, "found") + " AND +actif = 1";
    else
        sql += word_count == 0 ? "+actif = 1" : "actif = 1";
    if (filter.boutique_id)
        sql += " AND coalesce(boutique_id, :boutique_id) = :boutique_id";
    for (std::size_t i = 0; i < word_count; ++i) {
        const std::string like = " LIKE :w" + std::to_string(i) + std::string(text_search::LIKE_ESCAPE);
        sql += " AND (nom" + like + " OR prenom" + like + " OR phone" + like + ")";
    }
    if (!recent_first)
        sql += " ORDER BY nom, id";
    else
        sql += walk_dates ? " ORDER BY created_at DESC, id DESC" : " ORDER BY +created_at DESC, id DESC";
    return sql + " LIMIT :limit OFFSET :offset";
}

struct RepairReference {
    std::int64_t id;
    std::string reference;
};

std::vector<RepairReference> repairs_of(db::Session& session, std::int64_t client_id)
{
    SQLite::Statement query =
        session.prepare("SELECT id, reference FROM repairs WHERE client_id = :client_id ORDER BY id");
    db::bind(query, ":client_id", client_id);
    std::vector<RepairReference> repairs;
    while (query.executeStep())
        repairs.push_back({query.getColumn(0).getInt64(), db::read_text(query.getColumn(1))});
    return repairs;
}

void log_deletion(db::Session& session, const Client& client, const std::vector<RepairReference>& repairs,
    std::optional<std::int64_t> author_id, std::optional<std::string> ip_address)
{
    nlohmann::ordered_json references = nlohmann::ordered_json::array();
    for (const RepairReference& repair : repairs)
        references.push_back(repair.reference);
    nlohmann::ordered_json details = {{"nom", client.nom}, {"prenom", nullptr}, {"repairs", std::move(references)}};
    if (client.prenom)
        details["prenom"] = *client.prenom;
    audit::log({.action = "client.deleted", .user_id = author_id, .entity = "client", .entity_id = client.id,
                   .details = std::move(details), .ip_address = std::move(ip_address)},
        &session);
}

core::Outcome<> deactivate(db::Session& session, std::int64_t client_id)
{
    SQLite::Statement update = session.prepare("UPDATE clients SET actif = 0 WHERE id = :id");
    db::bind(update, ":id", client_id);
    update.exec();
    return core::accept("Désactivé");
}

std::string deletion_message(std::size_t repair_count)
{
    if (repair_count == 0)
        return "Client supprimé définitivement";
    return "Client supprimé définitivement (avec " + std::to_string(repair_count) + " réparation(s))";
}

std::string json_array_of(std::span<const std::int64_t> ids)
{
    std::string text = "[";
    for (const std::int64_t id : ids) {
        if (text.size() > 1)
            text += ',';
        text += std::to_string(id);
    }
    return text + "]";
}

} // namespace

std::optional<std::string> normaliser_ncc(std::optional<std::string> value)
{
    if (!value)
        return std::nullopt;
    std::string collapsed;
    for (const std::string& word : core::split_words(*value)) {
        if (!collapsed.empty())
            collapsed += ' ';
        collapsed += word;
    }
    collapsed = core::to_upper_utf8(collapsed);
    if (collapsed.empty() || collapsed == "NONE")
        return std::nullopt;
    return collapsed;
}

std::optional<std::string> sans_none_texte(std::optional<std::string> value)
{
    if (value && core::trim(*value) == "None")
        return std::nullopt;
    return value;
}

core::Outcome<ClientCreate> validate(ClientCreate input)
{
    validation::Problems problems;
    problems.required("nom", input.nom, 120);
    problems.required("phone", input.phone, 40);
    check_optional_texts(problems, input);
    if (const std::optional<std::string> text = problems.text())
        return core::refuse<ClientCreate>(*text);
    normalise_optional_texts(input);
    return core::accept(std::move(input));
}

core::Outcome<ClientUpdate> validate(ClientUpdate input)
{
    // "nom" and "phone" may be left out of an update, not given blank: that would erase them.
    validation::Problems problems;
    problems.not_blank("nom", input.nom, 120);
    problems.not_blank("phone", input.phone, 40);
    check_optional_texts(problems, input);
    if (const std::optional<std::string> text = problems.text())
        return core::refuse<ClientUpdate>(*text);
    normalise_optional_texts(input);
    return core::accept(std::move(input));
}

std::string masked_name(std::int64_t client_id)
{
    return "Client #" + std::to_string(client_id);
}

ClientOutMasked ClientOutMasked::from_client(const Client& client)
{
    return ClientOutMasked{
        .id = client.id,
        .nom = masked_name(client.id),
        .phone = std::string(MASKED_PHONE),
        .ville = client.ville,
        .actif = client.actif,
        .boutique_id = client.boutique_id,
        .created_at = client.created_at,
    };
}

std::vector<Client> list_clients(db::Session& session, const ClientFilter& filter)
{
    const std::vector<std::string> words = core::split_words(filter.search);
    const std::optional<std::string> found =
        words.empty() ? std::nullopt : text_search::few_rows_query(session, records::CLIENTS_TEXT, words);
    SQLite::Statement query = session.prepare(list_sql(filter, words.size(), found.has_value()));
    if (found)
        db::bind(query, ":found", *found);
    if (filter.boutique_id)
        db::bind(query, ":boutique_id", *filter.boutique_id);
    for (std::size_t i = 0; i < words.size(); ++i)
        db::bind(query, (":w" + std::to_string(i)).c_str(), text_search::contains_pattern(words[i]));
    // A negative LIMIT means "no limit" to SQLite: never let a caller's arithmetic ask for everything.
    db::bind(query, ":limit", std::max(filter.limit, 0));
    db::bind(query, ":offset", std::max(filter.offset, 0));
    std::vector<Client> clients;
    while (query.executeStep())
        clients.push_back(read_client(query));
    return clients;
}

std::optional<Client> get_client(db::Session& session, std::int64_t client_id)
{
    SQLite::Statement query = session.prepare(std::string("SELECT ") + CLIENT_COLUMNS + " FROM clients WHERE id = :id");
    db::bind(query, ":id", client_id);
    if (!query.executeStep())
        return std::nullopt;
    return read_client(query);
}

std::map<std::int64_t, Client> find_clients(db::Session& session, std::span<const std::int64_t> client_ids)
{
    std::map<std::int64_t, Client> clients;
    if (client_ids.empty())
        return clients;
    SQLite::Statement query = session.prepare(std::string("SELECT ") + CLIENT_COLUMNS +
                                              " FROM clients WHERE id IN (SELECT value FROM json_each(:ids))");
    db::bind(query, ":ids", json_array_of(client_ids));
    while (query.executeStep()) {
        Client client = read_client(query);
        const std::int64_t id = client.id;
        clients.emplace(id, std::move(client));
    }
    return clients;
}

core::Outcome<Client> create_client(db::Session& session, ClientCreate input)
{
    core::Outcome<ClientCreate> valid = validate(std::move(input));
    if (!valid.ok)
        return core::refuse<Client>(valid.message);
    ClientCreate& fields = *valid.object;

    db::Transaction tx(session);
    if (const std::optional<std::string> problem = unknown_boutique(session, fields.boutique_id))
        return core::refuse<Client>(*problem);
    Client client = insert_client(session,
        Client{.nom = std::move(fields.nom), .prenom = std::move(fields.prenom), .phone = std::move(fields.phone),
            .email = std::move(fields.email), .ville = std::move(fields.ville), .adresse = std::move(fields.adresse),
            .ncc = std::move(fields.ncc), .notes = std::move(fields.notes), .actif = true,
            .boutique_id = fields.boutique_id, .created_at = core::now_utc()});
    tx.commit();
    return core::accept(std::move(client));
}

std::string_view field_name(ClearableField field)
{
    switch (field) {
    case ClearableField::Ncc: return "ncc";
    case ClearableField::Prenom: return "prenom";
    case ClearableField::Email: return "email";
    case ClearableField::Ville: return "ville";
    case ClearableField::Adresse: return "adresse";
    case ClearableField::Notes: return "notes";
    }
    throw std::logic_error("unknown clearable client field");
}

core::Outcome<Client> update_client(db::Session& session, std::int64_t client_id, ClientUpdate changes,
    std::span<const ClearableField> clear)
{
    core::Outcome<ClientUpdate> valid = validate(std::move(changes));
    if (!valid.ok)
        return core::refuse<Client>(valid.message);

    db::Transaction tx(session);
    std::optional<Client> client = get_client(session, client_id);
    if (!client)
        return core::refuse<Client>("Client introuvable");
    if (valid.object->boutique_id != client->boutique_id)
        if (const std::optional<std::string> problem = unknown_boutique(session, valid.object->boutique_id))
            return core::refuse<Client>(*problem);
    apply_changes(*client, std::move(*valid.object));
    for (const ClearableField field : clear)
        clearable(*client, field).reset();
    write_client(session, *client);
    tx.commit();
    return core::accept(std::move(*client));
}

core::Outcome<> delete_client(db::Session& session, std::int64_t client_id, Deletion mode,
    std::optional<std::int64_t> author_id, std::optional<std::string> ip_address)
{
    db::Transaction tx(session);
    const std::optional<Client> client = get_client(session, client_id);
    if (!client)
        return core::refuse("Client introuvable");
    if (mode == Deletion::Deactivate) {
        core::Outcome<> outcome = deactivate(session, client_id);
        tx.commit();
        return outcome;
    }
    const std::vector<RepairReference> repairs = repairs_of(session, client_id);
    if (mode == Deletion::Force && !repairs.empty())
        return core::refuse("Impossible : " + std::to_string(repairs.size()) + " réparation(s) rattachée(s)");

    log_deletion(session, *client, repairs, author_id, std::move(ip_address));
    // The foreign keys carry the cascade: repairs with their history, components used, photos, invoice and
    // payments; counter sales and message logs only lose their link. Consumed stock is not given back.
    SQLite::Statement remove = session.prepare("DELETE FROM clients WHERE id = :id");
    db::bind(remove, ":id", client_id);
    remove.exec();
    tx.commit();

    for (const RepairReference& repair : repairs)
        photo_service::purge_repair_dir(repair.id);
    return core::accept(deletion_message(repairs.size()));
}

ClientStats client_stats(db::Session& session, std::int64_t client_id)
{
    const std::int64_t ids[] = {client_id};
    return client_stats_for(session, ids).at(client_id);
}

std::map<std::int64_t, ClientStats> client_stats_for(db::Session& session, std::span<const std::int64_t> client_ids)
{
    std::map<std::int64_t, ClientStats> stats;
    if (client_ids.empty())
        return stats;
    // The ids travel as one JSON array parameter, so the statement text never depends on the values. Two index
    // lookups per id, rather than grouped scans merged in a temporary table, which took twice as long.
    SQLite::Statement query = session.prepare(
        "SELECT ids.value,"
        " (SELECT COUNT(*) FROM repairs WHERE client_id = ids.value),"
        " (SELECT coalesce(SUM(paid_amount), 0.0) FROM invoices WHERE client_id = ids.value"
        "  AND status != 'cancelled')"
        " FROM json_each(:ids) AS ids");
    db::bind(query, ":ids", json_array_of(client_ids));
    while (query.executeStep())
        stats[query.getColumn(0).getInt64()] = ClientStats{
            .nb_repairs = query.getColumn(1).getInt64(),
            .total_depense = query.getColumn(2).getDouble(),
        };
    return stats;
}

} // namespace client_service

namespace records {

scoping::ShopLinks shop_links(const Client& client)
{
    return scoping::ShopLinks{.own = client.boutique_id};
}

} // namespace records
