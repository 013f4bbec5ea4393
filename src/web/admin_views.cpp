/*
 * Turns the administration pages' view models into the Values trees their templates read. Each
 * page's to_data builds a fresh object through the helpers in the anonymous namespace. The shop
 * and account forms first settle every field, taking the posted or prefilled value, then the
 * stored one, then empty. Those settled fields then decide which country, currency, role and shop
 * are preselected. The audit page adds its paging bounds, plus previous and next links that keep
 * the current filters. Error and success messages are written only when present.
 */
#include "web/admin_views.h"

#include <filesystem>
#include <system_error>

#include "core/clock.h"
#include "core/countries.h"
#include "core/formatting.h"
#include "core/text.h"
#include "services/boutique_service.h"
#include "services/logo_store.h"
#include "services/permissions.h"
#include "services/user_service.h"
#include "web/values.h"

namespace web {

namespace {

using records::Boutique;
using records::User;

void set_message(Values& data, const char* name, const std::optional<std::string>& message)
{
    // An absent message writes no key at all, rather than an empty string.
    if (message)
        data.set(name, *message);
}

/// "YYYY-MM-DD HH:MM:SS" of a stored time (UTC).
std::string format_moment(core::DateTime value)
{
    // Keeps the first 19 characters, the length of "YYYY-MM-DD HH:MM:SS", so any text the
    // formatter puts after the seconds is cut.
    return core::format_datetime(value).substr(0, 19);
}

// ---- Shops.

/// The logo's address marked with the file's time: browsers keep a logo for a day, and a new one must show at once.
Values logo_value(std::int64_t boutique_id)
{
    // A shop with no logo file gives false, so the template can test logo_url directly.
    const std::optional<std::filesystem::path> file = logo_store::logo_path_for(boutique_id);
    if (!file)
        return Values{false};
    // The error_code overload does not throw; if the time can't be read, the version becomes 0,
    // e.g. "...?v=0".
    std::error_code error;
    const auto written = std::filesystem::last_write_time(*file, error);
    // The tick count only has to change when the file is rewritten, so its unit does not matter.
    return Values{logo_store::logo_route(boutique_id) + "?v=" +
        std::to_string(error ? 0 : written.time_since_epoch().count())};
}

// Shared by the shop form and the settings list. Currency and country code come from
// boutique_service's effective_* functions, not straight from the stored fields.
Values boutique_value(const Boutique& boutique)
{
    Values value;
    value.set("id", std::to_string(boutique.id));
    value.set("nom", boutique.nom);
    value.set("ville", non_empty_text(boutique.ville));
    value.set("pays", non_empty_text(boutique.pays));
    value.set("telephone", non_empty_text(boutique.telephone));
    value.set("actif", boutique.actif);
    value.set("created_at", core::format_day(boutique.created_at));
    value.set("currency", boutique_service::effective_currency(boutique));
    value.set("country_code", boutique_service::effective_country_code(boutique));
    value.set("fne_etablissement", non_empty_text(boutique.fne_etablissement));
    value.set("logo_url", logo_value(boutique.id));
    return value;
}

/// Every field of the shop form, as posted or prefilled, else as stored, else empty: a template never falls back
/// on a value of an outer context.
NameValues shown_fields(const BoutiqueFormPage& page)
{
    // A new shop gets default-constructed fields, so each field then falls back to the posted
    // value or to "".
    const boutique_service::BoutiqueFields stored =
        page.boutique ? boutique_service::fields_of(*page.boutique) : boutique_service::BoutiqueFields{};
    NameValues shown;
    for (const boutique_service::BoutiqueField& field : boutique_service::BOUTIQUE_FIELDS) {
        const std::string name(field.name);
        // find_value returns an optional, so a posted empty string still counts as a value. A
        // field the user cleared stays cleared and is not refilled from storage.
        std::optional<std::string> value = page.form ? find_value(*page.form, name) : std::nullopt;
        if (!value)
            value = stored.*field.member;
        // Entries follow BOUTIQUE_FIELDS order, and each name appears once per entry there.
        shown.emplace_back(name, value.value_or(""));
    }
    return shown;
}

/// The country that decides what the form proposes: as posted or prefilled, else the shop's, else the default.
std::string retained_country(const BoutiqueFormPage& page)
{
    // A posted "pays" is kept even when empty, and a stored one counts only when non-empty. The
    // default country is used only when neither applies.
    std::optional<std::string> country = page.form ? find_value(*page.form, "pays") : std::nullopt;
    if (!country && page.boutique && page.boutique->pays && !page.boutique->pays->empty())
        country = page.boutique->pays;
    // Upper-cased so that a posted "ci" gives "CI", the exact code to_data compares against.
    return core::to_upper_ascii(country.value_or(page.default_country));
}

// Builds an object keyed by country code, whose values are the chosen string_view member of each
// core::COUNTRIES entry.
Values country_map(std::string_view core::Country::*member)
{
    Values map = Values::type::object;
    for (const core::Country& country : core::COUNTRIES)
        map.set(std::string(country.code), std::string(country.*member));
    return map;
}

// A shop that already has an establishment label keeps the FNE section relevant, whatever its
// country.
bool has_establishment_label(const std::optional<Boutique>& boutique)
{
    return boutique && boutique->fne_etablissement && !boutique->fne_etablissement->empty();
}

// ---- Accounts.

std::optional<std::string> boutique_name(const std::vector<Boutique>& boutiques, std::optional<std::int64_t> id)
{
    // No shop gives nothing. A shop missing from the list gives its id, e.g. 42 → "#42".
    if (!id)
        return std::nullopt;
    for (const Boutique& boutique : boutiques)
        if (boutique.id == *id)
            return boutique.nom;
    return "#" + std::to_string(*id);
}

// Everything a template shows about one account. Its shop is named from the given list, through
// boutique_name.
Values account_value(const User& user, const std::vector<Boutique>& boutiques)
{
    Values value;
    value.set("id", std::to_string(user.id));
    value.set("username", user.username);
    value.set("display_name", user.display_name());
    value.set("nom", non_empty_text(user.nom));
    value.set("prenom", non_empty_text(user.prenom));
    value.set("email", non_empty_text(user.email));
    value.set("phone", non_empty_text(user.phone));
    value.set("actif", user.actif);
    value.set("lang", user.lang);
    value.set("boutique_id", optional_id(user.boutique_id));
    value.set("boutique", non_empty_text(boutique_name(boutiques, user.boutique_id)));
    value.set("created_at", core::format_day(user.created_at));
    set_role_badge(value, user.role);
    return value;
}

// Maps each role key to its label, as listed in permissions::ROLE_LABELS.
Values role_labels_value()
{
    Values labels = Values::type::object;
    for (const auto& [role, badge] : permissions::ROLE_LABELS)
        labels.set(std::string(role), std::string(badge.label));
    return labels;
}

// Settles the values of a new account's form. No password appears among them.
constexpr const char* USER_FORM_FIELDS[] = {"username", "nom", "prenom", "email", "phone", "role", "boutique_id"};

/// The account form's fields: as posted for a new account, as stored for an existing one.
NameValues user_fields(const UserFormPage& page)
{
    NameValues shown;
    // An existing account always shows its stored values; the posted form is not consulted on this
    // path.
    if (page.edit_user) {
        const User& user = *page.edit_user;
        shown = {{"username", user.username}, {"nom", user.nom.value_or("")}, {"prenom", user.prenom.value_or("")},
            {"email", user.email.value_or("")}, {"phone", user.phone.value_or("")}, {"role", user.role},
            {"boutique_id", user.boutique_id ? std::to_string(*user.boutique_id) : ""}};
        return shown;
    }
    // A field missing from the post, or a page with no form, shows "".
    for (const std::string name : USER_FORM_FIELDS) {
        std::string value = page.form ? find_value(*page.form, name).value_or("") : "";
        // An empty role, posted or missing, takes the default role that a new account is created
        // with.
        if (name == "role" && value.empty())
            value = user_service::UserCreate{}.role;  // the role a new account gets when none is chosen
        shown.emplace_back(name, std::move(value));
    }
    return shown;
}

// Marks the chosen role as selected. A role not among ASSIGNABLE_ROLES leaves no choice selected.
Values role_choices(const std::string& chosen)
{
    Values list = list_value();
    for (std::string_view role : permissions::ASSIGNABLE_ROLES) {
        Values item;
        set_role_badge(item, std::string(role));
        item.set("selected", role == chosen);
        append(list, std::move(item));
    }
    return list;
}

// ---- Journal.

constexpr std::pair<const char*, const char*> PERIOD_LABELS[] = {
    {"24h", "24 heures"}, {"7d", "7 jours"}, {"30d", "30 jours"}, {"all", "Tout"}};

// Marks the chosen period as selected. A value outside PERIOD_LABELS leaves none selected.
Values period_choices(const std::string& chosen)
{
    Values list = list_value();
    for (const auto& [value, label] : PERIOD_LABELS) {
        Values item;
        item.set("value", value);
        item.set("label", label);
        item.set("selected", chosen == value);
        append(list, std::move(item));
    }
    return list;
}

// Keeps period, action and user filters, and puts the page last. Period is always present, even
// when empty. Example: period "7d", user 3, page 2 gives
// "/admin/audit?period=7d&user_id=3&page=2".
std::string audit_link(const AuditPage& page, std::int64_t target_page)
{
    std::string link = "/admin/audit?period=" + percent_encode(page.period);
    if (!page.action_filter.empty())
        link += "&action=" + percent_encode(page.action_filter);
    if (page.user_filter)
        link += "&user_id=" + std::to_string(*page.user_filter);
    return link + "&page=" + std::to_string(target_page);
}

// user_name is false when the entry has no author or the author is missing from the map.
Values log_value(const records::AuditLog& log, const std::map<std::int64_t, User>& users)
{
    Values value;
    value.set("id", std::to_string(log.id));
    value.set("created_at", format_moment(log.created_at));
    value.set("action", log.action);
    value.set("entity", non_empty_text(log.entity));
    value.set("entity_id", optional_id(log.entity_id));
    value.set("details", non_empty_text(log.details));
    value.set("ip_address", non_empty_text(log.ip_address));
    value.set("user_id", optional_id(log.user_id));
    const auto author = log.user_id ? users.find(*log.user_id) : users.end();
    value.set("user_name", author != users.end() ? Values{author->second.display_name()} : Values{false});
    // Plain substring search: "login_failed" contains "fail", so it gets "danger". Any action
    // without those three words gets "info".
    value.set("tone", std::string(log.action.find("fail") != std::string::npos ||
                                          log.action.find("locked") != std::string::npos ||
                                          log.action.find("deleted") != std::string::npos
                                      ? "danger"
                                      : "info"));
    return value;
}

// Compares an optional to each id, so with no user filter no choice is selected.
Values filter_users_value(const AuditPage& page)
{
    Values list = list_value();
    for (const User& user : page.all_users) {
        Values item;
        item.set("id", std::to_string(user.id));
        item.set("label", user.display_name() + " (" + user.username + ")");
        item.set("selected", page.user_filter == user.id);
        append(list, std::move(item));
    }
    return list;
}

} // namespace

// Messages are set after the fields, and the country is settled once for both the FNE flag and the
// choices.
Values BoutiqueFormPage::to_data() const
{
    Values data;
    data.set("title", boutique ? "Modifier la boutique" : "Nouvelle boutique");
    data.set("boutique", boutique ? boutique_value(*boutique) : Values{false});
    data.set("form", form ? object_of(*form) : Values{false});
    const NameValues fields = shown_fields(*this);
    data.set("fields", object_of(fields));
    set_message(data, "error", error);
    set_message(data, "success", success);
    const std::string country = retained_country(*this);
    data.set("fne_mode", fne.mode);
    data.set("fne_actif", fne.actif());
    data.set("fne_ncc", non_empty_text(fne.ncc_emetteur));
    // The FNE section shows for Ivory Coast ("CI"), for active FNE settings, or for a shop that
    // already has an establishment label.
    data.set("fne_pertinent", country == "CI" || fne.actif() || has_establishment_label(boutique));
    // Both dereferences need BOUTIQUE_FIELDS to name "pays" and "currency", since shown_fields
    // emits exactly those names.
    data.set("countries", country_choices(*find_value(fields, "pays")));
    data.set("currencies_list", currency_choices(*find_value(fields, "currency")));
    data.set("phone_codes_by_country", country_map(&core::Country::phone_prefix));
    data.set("currencies_by_country", country_map(&core::Country::currency));
    return data;
}

Values UsersListPage::to_data() const
{
    Values data;
    data.set("title", "Utilisateurs");
    Values rows = list_value();
    for (const User& user : users)
        append(rows, account_value(user, boutiques));
    data["users"] = std::move(rows);
    data.set("count", std::to_string(users.size()));
    data.set("role_labels", role_labels_value());
    return data;
}

// Both branches of user_fields emit "role" and "boutique_id", so the dereferences below always
// find a value.
Values UserFormPage::to_data() const
{
    Values data;
    data.set("title", edit_user ? "Modifier l'utilisateur" : "Nouvel utilisateur");
    data.set("edit_user", edit_user ? account_value(*edit_user, boutiques) : Values{false});
    const NameValues fields = user_fields(*this);
    data.set("fields", object_of(fields));
    data.set("form", form ? object_of(*form) : Values{false});
    data.set("roles", role_choices(*find_value(fields, "role")));
    data.set("role_labels", role_labels_value());
    // boutique_id is "" when no shop applies, so then no shop matches it.
    data.set("boutiques", shop_choices(boutiques, *find_value(fields, "boutique_id")));
    set_message(data, "error", error);
    set_message(data, "success", success);
    return data;
}

Values SettingsPage::to_data() const
{
    Values data;
    data.set("title", "Paramètres");
    Values rows = list_value();
    for (const Boutique& boutique : boutiques)
        append(rows, boutique_value(boutique));
    data["boutiques"] = std::move(rows);
    data.set("count", std::to_string(boutiques.size()));
    data.set("manages_messaging", manages_messaging);
    return data;
}

// Shows the stored settings, and lists every known currency code for the page to offer.
Values GeneralSettingsPage::to_data() const
{
    Values data;
    data.set("title", "Paramètres généraux");
    Values stored;
    stored.set("default_country_code", settings.default_country_code);
    stored.set("default_currency", settings.default_currency);
    stored.set("default_country", settings.default_country);
    stored.set("public_url", settings.public_url);
    data.set("settings", stored);
    data.set("countries", country_choices(settings.default_country));
    data.set("currencies", currency_choices(settings.default_currency));
    Values codes = list_value();
    for (const core::Currency& currency : core::CURRENCIES)
        append(codes, Values{std::string(currency.code)});
    data["currency_codes"] = std::move(codes);
    set_message(data, "error", error);
    set_message(data, "success", success);
    return data;
}

// Builds one page of the journal, with its rows, filters and paging.
Values AuditPage::to_data() const
{
    Values data;
    data.set("title", "Journal d'audit");
    Values rows = list_value();
    for (const records::AuditLog& log : logs)
        append(rows, log_value(log, users));
    data["logs"] = std::move(rows);
    Values authors = Values::type::object;
    for (const auto& [id, user] : users)
        authors.set(std::to_string(id), account_value(user, {}));
    data.set("users", authors);
    data.set("total", std::to_string(total));
    data.set("page", std::to_string(page));
    data.set("pages", std::to_string(pages));
    data.set("period", period);
    data.set("periods", period_choices(period));
    data.set("action_filter", action_filter);
    data.set("user_filter", optional_id(user_filter));
    data.set("filter_users", filter_users_value(*this));
    data.set("page_size", std::to_string(page_size));
    // Worked example: page 3, page_size 50, 20 entries, total 120 gives first 101 and last 120. A
    // total of 0 gives 0 and 0.
    const std::int64_t first = total == 0 ? 0 : (page - 1) * page_size + 1;
    data.set("first", std::to_string(first));
    data.set("last", std::to_string(total == 0 ? 0 : first + static_cast<std::int64_t>(logs.size()) - 1));
    // A link exists only when the target page lies within 1..pages. Otherwise the value is false.
    data.set("prev_url", page > 1 ? Values{audit_link(*this, page - 1)} : Values{false});
    data.set("next_url", page < pages ? Values{audit_link(*this, page + 1)} : Values{false});
    data.set("paginated", pages > 1);
    return data;
}

} // namespace web
