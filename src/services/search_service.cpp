#include "services/search_service.h"

#include <algorithm>
#include <span>
#include <tuple>

#include "core/formatting.h"
#include "core/text.h"
#include "db/session.h"
#include "db/values.h"
#include "records/client.h"
#include "records/component.h"
#include "records/repair.h"
#include "records/text_indexes.h"
#include "services/client_service.h"
#include "services/component_service.h"
#include "services/permissions.h"
#include "services/repair_device.h"
#include "services/repair_service.h"
#include "services/text_search.h"

namespace search_service {

namespace {

/// What every entity's search receives.
struct Search {
    db::Session& session;
    std::string text;  // trimmed
    std::string_view role;
    std::optional<std::int64_t> boutique_id;
    int limit;
};

// Base ranks: for equal text matches, open repairs and clients first, then invoices, then components and closed
// repairs.
constexpr int CLIENT_RANK = 0;
constexpr int OPEN_REPAIR_RANK = 0;
constexpr int CLOSED_REPAIR_RANK = 2;
constexpr int INVOICE_RANK = 1;
constexpr int COMPONENT_RANK = 2;
constexpr int STARTS_WITH_BONUS = 5;
constexpr int CONTAINS_BONUS = 2;

std::string with_id(std::string_view path, std::int64_t id)
{
    return std::string(path) + std::to_string(id);
}

void add_clients(const Search& search, std::vector<SearchHit>& hits)
{
    const bool sees_pii = permissions::can_see_client_pii(search.role);
    for (const records::Client& client : client_service::list_clients(search.session,
             {.boutique_id = search.boutique_id, .search = search.text, .limit = search.limit})) {
        std::string title = sees_pii ? client.display_name() : std::string();
        if (title.empty())
            title = client_service::masked_name(client.id);
        const std::string subtitle = !sees_pii               ? std::string(client_service::MASKED_PHONE)
                                     : client.phone.empty() ? std::string("—")
                                                            : client.phone;
        hits.push_back({"client", "👥", std::move(title), subtitle, with_id("/clients/", client.id), CLIENT_RANK});
    }
}

void add_repairs(const Search& search, std::vector<SearchHit>& hits)
{
    for (const records::Repair& repair : repair_service::list_repairs(search.session,
             {.boutique_id = search.boutique_id, .search = search.text, .limit = search.limit})) {
        const bool closed = repair.status == "livré" || repair.status == "annulé";
        hits.push_back({"repair", "🔧", repair.reference,
            repair_service::device_text(repair).value_or("—") + " · " + repair.status,
            with_id("/repairs/", repair.id), closed ? CLOSED_REPAIR_RANK : OPEN_REPAIR_RANK});
    }
}

/// Invoices whose reference, or whose client's surname or first name, holds the text, newest first; for a user of
/// a shop, those its staff may see (the repair's shop, else the client's, is that shop or none). When the text
/// indexes find few invoice references and few clients' names for the text, only those are read; otherwise the
/// invoices are walked newest first from the search index alone, their clients tested once, as a set (testing
/// each walked invoice's client would read a client row per invoice).
void add_invoices(const Search& search, std::vector<SearchHit>& hits)
{
    const std::string like = " LIKE :pattern" + std::string(text_search::LIKE_ESCAPE);
    const std::span<const std::string> words(&search.text, 1);
    const std::optional<std::string> references =
        text_search::few_rows_query(search.session, records::INVOICES_TEXT, words);
    const std::optional<std::string> names = references
        ? text_search::few_rows_query(search.session, records::CLIENTS_TEXT, words, "nom prenom")
        : std::nullopt;
    std::string sql = "SELECT i.id, i.reference, i.total_amount, i.status FROM invoices AS i ";
    if (names)
        sql += "WHERE ((" + db::found_by(records::INVOICES_TEXT, "references", "i.id") + " AND i.reference" + like +
               ") OR i.client_id IN (SELECT id FROM clients WHERE " + db::found_by(records::CLIENTS_TEXT, "names") +
               " AND (nom" + like + " OR prenom" + like + ")))";
    else
        // The planner, which has no statistics, would walk the date index and read each invoice's row to test it.
        sql += "INDEXED BY ix_invoices_search WHERE (i.reference" + like +
               " OR i.client_id IN (SELECT id FROM clients WHERE nom" + like + " OR prenom" + like + "))";
    if (search.boutique_id)
        sql += " AND (SELECT coalesce(r.boutique_id, c.boutique_id, :shop) FROM repairs AS r, clients AS c WHERE "
               "r.id = i.repair_id AND c.id = i.client_id) = :shop";
    SQLite::Statement query = search.session.prepare(sql + " ORDER BY i.created_at DESC, i.id DESC LIMIT :limit");
    db::bind(query, ":pattern", text_search::contains_pattern(search.text));
    if (names) {
        db::bind(query, ":references", *references);
        db::bind(query, ":names", *names);
    }
    if (search.boutique_id)
        db::bind(query, ":shop", *search.boutique_id);
    db::bind(query, ":limit", search.limit);
    while (query.executeStep())
        hits.push_back({"invoice", "🧾", db::read_text(query.getColumn(1)),
            core::format_amount(query.getColumn(2).getDouble()) + " · " + db::read_text(query.getColumn(3)),
            with_id("/invoices/", query.getColumn(0).getInt64()), INVOICE_RANK});
}

void add_components(const Search& search, std::vector<SearchHit>& hits)
{
    for (const records::Component& component :
        component_service::list_components(search.session, {.search = search.text, .limit = search.limit})) {
        hits.push_back({"component", "📦", component.reference,
            component.name + " · " + (component.is_low_stock() ? "⚠ " : "") + "stock " +
                std::to_string(component.quantity),
            with_id("/components/", component.id), COMPONENT_RANK});
    }
}

/// Each entity with the permission that lets a role see it.
struct Entity {
    std::string_view module;
    void (*add)(const Search&, std::vector<SearchHit>&);
};

constexpr Entity ENTITIES[] = {
    {"clients", add_clients},
    {"repairs", add_repairs},
    {"invoices", add_invoices},
    {"components", add_components},
};

void apply_text_bonus(SearchHit& hit, const std::string& lowered_query)
{
    const std::string title = core::to_lower_utf8(hit.title);
    if (core::starts_with(title, lowered_query))
        hit.rank -= STARTS_WITH_BONUS;
    else if (title.find(lowered_query) != std::string::npos)
        hit.rank -= CONTAINS_BONUS;
}

} // namespace

std::vector<SearchHit> search_global(db::Session& session, std::string_view query, std::string_view role,
    std::optional<std::int64_t> boutique_id, int limit_per_entity)
{
    Search search{session, core::trim(query), role, boutique_id, std::max(limit_per_entity, 0)};
    std::vector<SearchHit> hits;
    if (core::utf8_length(search.text) < MIN_QUERY_CHARACTERS)
        return hits;
    for (const Entity& entity : ENTITIES)
        if (permissions::has_permission(role, entity.module, "read"))
            entity.add(search, hits);
    const std::string lowered_query = core::to_lower_utf8(search.text);
    for (SearchHit& hit : hits)
        apply_text_bonus(hit, lowered_query);
    std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) {
        return std::tie(a.rank, a.title) < std::tie(b.rank, b.title);
    });
    return hits;
}

} // namespace search_service
