#include "web/routes_clients.h"

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "services/boutique_service.h"
#include "services/client_service.h"
#include "services/permissions.h"
#include "services/repair_service.h"
#include "services/scoping.h"
#include "web/client_ip.h"
#include "web/client_views.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/render.h"
#include "web/router.h"

namespace web {

namespace {

using client_service::ClientFilter;
using client_service::ClientOrder;
using records::Client;

constexpr int PICKER_DEFAULT_LIMIT = 20;
constexpr int PICKER_MAX_LIMIT = 50;
constexpr int CLIENT_PAGE_REPAIRS = 50;
constexpr std::string_view CREATE_RESERVED = "Création de client réservée au secrétariat et à l'admin.";
constexpr std::string_view UPDATE_RESERVED = "Modification réservée au secrétariat et à l'admin.";
constexpr std::string_view SAVED = "Modifications enregistrées";

bool sees_pii(const RequestContext& ctx)
{
    return permissions::can_see_client_pii(ctx.signed_in_user().role);
}

// ---- Looking clients up.

/// "42" or "#42": the only search a role without access to personal data may make. Nothing for any other text.
std::optional<std::int64_t> client_number(std::string_view text)
{
    while (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return core::parse_int(text);  // nothing when the digits overflow: no client has such a number
}

/// The client with that number when it exists, is active and is visible to the user.
std::optional<Client> find_by_number(RequestContext& ctx, std::int64_t client_id)
{
    std::optional<Client> client =
        scoping::visible(ctx.signed_in_user(), client_service::get_client(ctx.db(), client_id));
    if (client && !client->actif)
        return std::nullopt;
    return client;
}

/// A client of the URL that the user may see; nothing for a missing one or another shop's.
std::optional<Client> visible_client(RequestContext& ctx)
{
    return scoping::visible(ctx.signed_in_user(), client_service::get_client(ctx.db(), ctx.path_id("client_id")));
}

/// The list pages' clients: the user's shop and the shared clients, searched by the text. A role that may not see
/// personal data may only look a client up by number: a name search would tell it who the shop's clients are.
std::vector<Client> listed_clients(RequestContext& ctx, const std::string& search)
{
    const records::User& user = ctx.signed_in_user();
    if (sees_pii(ctx) || core::trim(search).empty())
        return client_service::list_clients(ctx.db(), ClientFilter{.boutique_id = user.boutique_id, .search = search});
    const std::optional<std::int64_t> number = client_number(core::trim(search));
    const std::optional<Client> client = number ? find_by_number(ctx, *number) : std::nullopt;
    return client ? std::vector<Client>{*client} : std::vector<Client>{};
}

ClientListPage list_page(RequestContext& ctx)
{
    const std::string search = ctx.search_text("search");
    ClientListPage page{.clients = listed_clients(ctx, search), .can_see_pii = sees_pii(ctx)};
    std::vector<std::int64_t> ids;
    for (const Client& client : page.clients)
        ids.push_back(client.id);
    page.stats = client_service::client_stats_for(ctx.db(), ids);
    if (!search.empty())
        page.search = search;
    return page;
}

// ---- The list, its fragment and the picker.

Response show_list(RequestContext& ctx)
{
    return render(ctx, "clients_list.html", list_page(ctx).to_data());
}

Response show_list_fragment(RequestContext& ctx)
{
    return render(ctx, "_clients_list.html", list_page(ctx).to_data());
}

bool may_pick_clients(const records::User& user)
{
    return permissions::has_permission(user.role, "clients", "read") ||
           permissions::has_permission(user.role, "repairs", "write") ||
           permissions::has_permission(user.role, "sales", "write");
}

std::vector<Client> picked_clients(RequestContext& ctx, const std::string& query, int limit)
{
    const records::User& user = ctx.signed_in_user();
    const ClientFilter recent{.boutique_id = user.boutique_id, .limit = limit, .order = ClientOrder::RecentFirst};
    if (query.empty())
        return client_service::list_clients(ctx.db(), recent);
    if (sees_pii(ctx))
        return client_service::list_clients(ctx.db(), ClientFilter{.boutique_id = user.boutique_id, .search = query,
                                                          .limit = limit});
    const std::optional<std::int64_t> number = client_number(query);
    const std::optional<Client> client = number ? find_by_number(ctx, *number) : std::nullopt;
    return client ? std::vector<Client>{*client} : std::vector<Client>{};
}

Response pick_client(RequestContext& ctx)
{
    const std::string query = core::trim(ctx.search_text("q"));
    const int limit = static_cast<int>(ctx.query_int("limit", 1, PICKER_MAX_LIMIT).value_or(PICKER_DEFAULT_LIMIT));
    if (!may_pick_clients(ctx.signed_in_user()))
        return json_text(R"({"detail": "forbidden"})", 403);

    const bool pii = sees_pii(ctx);
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const Client& client : picked_clients(ctx, query, limit))
        items.push_back({{"id", client.id},
            {"name", pii ? client.display_name() : client_service::masked_name(client.id)},
            {"phone", pii ? client.phone : std::string()}});
    return json_text(items.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// ---- Forms.

ClientFormPage form_page(RequestContext& ctx, std::optional<Client> client)
{
    ClientFormPage page{.client = std::move(client), .can_see_pii = sees_pii(ctx), .current_user = ctx.signed_in_user()};
    if (page.can_see_pii)
        page.boutiques = boutique_service::list_active_boutiques(ctx.db());
    if (page.client)
        page.repairs = repair_service::list_repairs(ctx.db(),
            repair_service::RepairFilter{.client_id = page.client->id, .limit = CLIENT_PAGE_REPAIRS});
    return page;
}

Response render_form(RequestContext& ctx, const ClientFormPage& page)
{
    return render(ctx, "client_form.html", page.to_data());
}

Response refused_form(RequestContext& ctx, std::optional<Client> client, std::string error)
{
    ClientFormPage page = form_page(ctx, std::move(client));
    page.form = ctx.form().values();
    page.error = std::move(error);
    return render_form(ctx, page);
}

// ---- Creation.

Response new_client_form(RequestContext& ctx)
{
    if (!sees_pii(ctx))
        return render(ctx, "clients_list.html", ClientListPage{.error = std::string(CREATE_RESERVED)}.to_data());
    return render_form(ctx, form_page(ctx, std::nullopt));
}

client_service::ClientCreate creation_input(const RequestContext& ctx)
{
    const Form& form = ctx.form();
    const std::optional<std::int64_t> chosen_boutique = form.integer("boutique_id");
    return client_service::ClientCreate{
        .nom = form.text("nom").value_or(""),
        .prenom = form.text("prenom"),
        .phone = form.text("phone").value_or(""),
        .email = form.text("email"),
        .ville = form.text("ville"),
        .adresse = form.text("adresse"),
        .ncc = form.text("ncc"),
        .notes = form.long_text("notes"),
        // Staff of a shop create that shop's clients unless they chose another.
        .boutique_id = chosen_boutique ? chosen_boutique : ctx.signed_in_user().boutique_id,
    };
}

Response create_client(RequestContext& ctx)
{
    if (!sees_pii(ctx)) {
        ClientFormPage page = form_page(ctx, std::nullopt);
        page.error = std::string(CREATE_RESERVED);
        return render_form(ctx, page);
    }
    core::Outcome<Client> created = client_service::create_client(ctx.db(), creation_input(ctx));
    if (!created.ok)
        return refused_form(ctx, std::nullopt, created.message);
    return see_other("/clients/" + std::to_string(created.object->id));
}

// ---- A client's record.

Response show_client(RequestContext& ctx)
{
    std::optional<Client> client = visible_client(ctx);
    if (!client)
        return see_other("/clients");
    return render_form(ctx, form_page(ctx, std::move(client)));
}

/// The optional fields sent blank: the form empties them (a field already empty stays as it is).
std::vector<client_service::ClearableField> fields_to_clear(const Form& form)
{
    std::vector<client_service::ClearableField> clear;
    for (const client_service::ClearableField field : client_service::CLEARABLE_FIELDS)
        if (form.state(client_service::field_name(field)) == Posted::Blank)
            clear.push_back(field);
    return clear;
}

client_service::ClientUpdate posted_changes(const Form& form)
{
    return client_service::ClientUpdate{.nom = form.text("nom"), .prenom = form.text("prenom"),
        .phone = form.text("phone"), .email = form.text("email"), .ville = form.text("ville"),
        .adresse = form.text("adresse"), .ncc = form.text("ncc"), .notes = form.long_text("notes"),
        .actif = form.boolean("actif"), .boutique_id = form.integer("boutique_id")};
}

Response update_client(RequestContext& ctx)
{
    std::optional<Client> client = visible_client(ctx);
    if (!sees_pii(ctx)) {
        ClientFormPage page = form_page(ctx, std::move(client));
        page.error = std::string(UPDATE_RESERVED);
        return render_form(ctx, page);
    }
    // Another shop's client counts as missing before anything else, so that no answer reveals it.
    if (!client)
        return see_other("/clients");

    core::Outcome<Client> updated = client_service::update_client(
        ctx.db(), client->id, posted_changes(ctx.form()), fields_to_clear(ctx.form()));
    if (!updated.ok)
        return refused_form(ctx, client, updated.message);

    ClientFormPage page = form_page(ctx, std::move(updated.object));
    page.success = std::string(SAVED);
    return render_form(ctx, page);
}

Response delete_client(RequestContext& ctx)
{
    const std::optional<Client> client = visible_client(ctx);
    if (client)
        client_service::delete_client(ctx.db(), client->id, client_service::Deletion::ForceWithCascade,
            ctx.signed_in_user().id, client_ip(ctx.request()));
    return see_other("/clients");
}

} // namespace

void register_client_routes(Router& router)
{
    router.get("/clients", show_list, require_module("clients", "read"));
    router.get("/clients/list", show_list_fragment, require_module("clients", "read"));
    router.get("/clients/picker", pick_client, require_user());
    router.get("/clients/new", new_client_form, require_module("clients", "write"));
    router.post("/clients/new", create_client, require_module("clients", "write"));
    router.get("/clients/{client_id:int}", show_client, require_module("clients", "read"));
    router.post("/clients/{client_id:int}", update_client, require_module("clients", "write"));
    router.post("/clients/{client_id:int}/delete", delete_client, require_module("clients", "delete"));
}

} // namespace web
