#include "web/client_views.h"

#include "core/text.h"
#include "web/formatting.h"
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
    value.set("total_depense", format_amount(stats.total_depense));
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

/// "Brand Model", either part alone, or absent when neither is known.
std::optional<std::string> device_text(const records::Repair& repair)
{
    std::string device = core::trim(repair.device_brand.value_or("") + " " + repair.device_model.value_or(""));
    if (device.empty())
        return std::nullopt;
    return device;
}

Values repair_value(const records::Repair& repair)
{
    Values value;
    value.set("id", std::to_string(repair.id));
    value.set("reference", repair.reference);
    value.set("device", optional_text(device_text(repair)));
    value.set("status", repair.status);
    value.set("created_at", format_day(repair.created_at));
    return value;
}

/// Every form field, as submitted or empty, so that a template never falls back to a value of an outer context.
Values form_value(const NameValues& submitted)
{
    Values value;
    for (const char* field : CLIENT_FORM_FIELDS)
        value.set(field, find_value(submitted, field).value_or(""));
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

} // namespace

Values client_value(const records::Client& client, bool can_see_pii)
{
    Values value;
    value.set("id", std::to_string(client.id));
    value.set("ville", optional_text(client.ville));
    value.set("actif", client.actif);
    value.set("boutique_id", optional_id(client.boutique_id));
    value.set("created_at", format_day(client.created_at));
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
    ValueList rows;
    Values stats_by_id = Values::type::object;
    for (const records::Client& client : clients) {
        Values row = client_value(client, can_see_pii);
        const auto found = stats.find(client.id);
        const Values client_stats = stats_value(found == stats.end() ? client_service::ClientStats{} : found->second);
        row.set("stats", client_stats);
        stats_by_id.set(std::to_string(client.id), client_stats);
        rows.push_back(row);
    }
    data.set("title", "Clients");
    data.set("clients", Values{rows});
    data.set("count", std::to_string(clients.size()));
    data.set("stats", stats_by_id);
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
    data.set("client", client ? client_value(*client, can_see_pii) : Values{false});
    data.set("can_see_pii", can_see_pii);
    data.set("boutiques", shop_choices(boutiques, chosen_boutique(*this)));
    data.set("current_user", user_value(current_user));
    if (client) {
        ValueList rows;
        for (const records::Repair& repair : repairs)
            rows.push_back(repair_value(repair));
        data.set("repairs", Values{rows});
    }
    data.set("form", form ? form_value(*form) : Values{false});
    if (error)
        data.set("error", *error);
    if (success)
        data.set("success", *success);
    return data;
}

} // namespace web
