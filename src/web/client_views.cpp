#include "web/client_views.h"

#include "core/formatting.h"
#include "services/repair_device.h"
#include "web/values.h"

namespace web {

namespace {

/// The form fields of a client, in form order.
constexpr const char* CLIENT_FORM_FIELDS[] = {
    "nom", "prenom", "phone", "email", "ville", "adresse", "ncc", "notes", "boutique_id", "actif"};

Values stats_value(const client_service::ClientStats& stats)
{
    Values value;
    value.set("nb_repairs", std::to_string(stats.nb_repairs));
    value.set("total_depense", core::format_amount(stats.total_depense));
    return value;
}

Values user_value(const records::User& user)
{
    Values value;
    value.set("id", std::to_string(user.id));
    value.set("display_name", user.display_name());
    value.set("role", user.role);
    value.set("boutique_id", optional_id(user.boutique_id));
    return value;
}

Values repair_value(const records::Repair& repair)
{
    Values value;
    value.set("id", std::to_string(repair.id));
    value.set("reference", repair.reference);
    value.set("device", optional_text(repair_service::device_text(repair)));
    value.set("status", repair.status);
    value.set("created_at", core::format_day(repair.created_at));
    return value;
}

/// The shop the form's select shows as chosen: as submitted, else the client's, else the user's own.
std::string chosen_boutique(const ClientFormPage& page)
{
    if (page.form)
        return find_value(*page.form, "boutique_id").value_or("");
    const std::optional<std::int64_t> id = page.client ? page.client->boutique_id : page.current_user.boutique_id;
    return id ? std::to_string(*id) : "";
}

const client_service::ClientStats NO_STATS{};

/// A row of the client table: what the table shows, its statistics beside it (a name such as "stats.nb_repairs"
/// would cost the engine a string stream at every row), the personal data only for the roles that may see it.
Values list_row(const records::Client& client, bool can_see_pii, const client_service::ClientStats& stats)
{
    Values row = stats_value(stats);
    row.set("id", std::to_string(client.id));
    row.set("ville", optional_text(client.ville));
    if (!can_see_pii)
        return row;
    row.set("display_name", client.display_name());
    row.set("phone", client.phone);
    row.set("ncc", optional_text(client.ncc));
    return row;
}

} // namespace

Values client_value(const records::Client& client, bool can_see_pii)
{
    Values value;
    value.set("id", std::to_string(client.id));
    value.set("ville", optional_text(client.ville));
    value.set("actif", client.actif);
    value.set("boutique_id", optional_id(client.boutique_id));
    value.set("created_at", core::format_day(client.created_at));
    if (!can_see_pii)
        return value;
    value.set("display_name", client.display_name());
    value.set("nom", client.nom);
    value.set("prenom", optional_text(client.prenom));
    value.set("phone", client.phone);
    value.set("email", optional_text(client.email));
    value.set("adresse", optional_text(client.adresse));
    value.set("ncc", optional_text(client.ncc));
    value.set("notes", optional_text(client.notes));
    return value;
}

Values ClientListPage::to_data() const
{
    Values data;
    Values rows = list_value();
    Values stats_by_id = Values::type::object;
    for (const records::Client& client : clients) {
        const auto found = stats.find(client.id);
        const client_service::ClientStats& client_stats = found == stats.end() ? NO_STATS : found->second;
        stats_by_id[std::to_string(client.id)] = stats_value(client_stats);
        append(rows, list_row(client, can_see_pii, client_stats));
    }
    data.set("title", "Clients");
    data["clients"] = std::move(rows);
    data.set("count", std::to_string(clients.size()));
    data["stats"] = std::move(stats_by_id);
    data.set("search", optional_text(search));
    data.set("can_see_pii", can_see_pii);
    if (error)
        data.set("error", *error);
    return data;
}

Values ClientFormPage::to_data() const
{
    Values data;
    data.set("title", client ? "Fiche client" : "Nouveau client");
    data["client"] = client ? client_value(*client, can_see_pii) : Values{false};
    data.set("can_see_pii", can_see_pii);
    data["boutiques"] = shop_choices(boutiques, chosen_boutique(*this));
    data["current_user"] = user_value(current_user);
    if (client) {
        Values rows = list_value();
        for (const records::Repair& repair : repairs)
            append(rows, repair_value(repair));
        data["repairs"] = std::move(rows);
    }
    data["form"] = submitted_form(form, CLIENT_FORM_FIELDS);
    if (error)
        data.set("error", *error);
    if (success)
        data.set("success", *success);
    return data;
}

} // namespace web
