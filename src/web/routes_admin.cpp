#include "web/routes_admin.h"

#include <optional>
#include <string>
#include <vector>

#include "core/app_settings.h"
#include "services/boutique_service.h"
#include "services/permissions.h"
#include "services/user_service.h"
#include "web/admin_views.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/render.h"
#include "web/router.h"
#include "web/routes_boutiques.h"

namespace web {

namespace {

using records::User;

constexpr const char* USERS_HOME = "/admin/users";

// ---- Accounts.

UserFormPage user_page(RequestContext& ctx, std::optional<User> edit_user)
{
    return UserFormPage{.edit_user = std::move(edit_user),
        .boutiques = boutique_service::list_active_boutiques(ctx.db())};
}

Response show_user_form(const RequestContext& ctx, const UserFormPage& page)
{
    return render(ctx, "user_form.html", page.to_data());
}

Response list_accounts(RequestContext& ctx)
{
    const UsersListPage page{.users = user_service::list_users(ctx.db()),
        .boutiques = boutique_service::list_boutiques(ctx.db())};
    return render(ctx, "users_list.html", page.to_data());
}

Response new_account(RequestContext& ctx)
{
    return show_user_form(ctx, user_page(ctx, std::nullopt));
}

/// What a refused creation shows again: everything typed but the password.
NameValues refill_fields(const Form& form)
{
    NameValues fields = form.values();
    std::erase_if(fields, [](const auto& field) { return field.first == "password"; });
    return fields;
}

Response create_account(RequestContext& ctx)
{
    const Form& form = ctx.form();
    const user_service::UserCreate input{.username = form.text("username").value_or(""),
        .password = form.text("password").value_or(""),
        .role = form.text("role").value_or(user_service::UserCreate{}.role),
        .nom = form.text("nom"),
        .prenom = form.text("prenom"),
        .email = form.text("email"),
        .boutique_id = form.integer("boutique_id")};
    std::optional<std::string> refusal = user_service::validate(input);
    if (!refusal) {
        const auto created = user_service::create_user(ctx.db(), input);
        if (created.ok)
            return see_other(USERS_HOME);
        refusal = created.message;
    }
    UserFormPage page = user_page(ctx, std::nullopt);
    page.form = refill_fields(form);
    page.error = refusal;
    return show_user_form(ctx, page);
}

std::optional<User> account_of_path(RequestContext& ctx)
{
    return user_service::find_user(ctx.db(), ctx.path_id("user_id"));
}

Response edit_account(RequestContext& ctx)
{
    std::optional<User> account = account_of_path(ctx);
    if (!account)
        return see_other(USERS_HOME);
    return show_user_form(ctx, user_page(ctx, std::move(account)));
}

/// The box "actif" comes with a hidden "false" after it: ticked or not, the form says; not posted, the account keeps
/// its state.
user_service::UserUpdate posted_changes(const Form& form)
{
    return user_service::UserUpdate{.nom = form.text("nom"),
        .role = form.text("role"),
        .actif = form.boolean("actif"),
        .email = form.text("email"),
        .phone = form.text("phone"),
        .prenom = form.text("prenom"),
        .boutique_id = form.integer("boutique_id"),
        .password = form.text("password")};
}

/// Why the changes cannot be made, before the account operations are asked; nothing when they may be tried.
std::optional<std::string> edit_refusal(const RequestContext& ctx, const User& account,
    const user_service::UserUpdate& changes)
{
    // An administrator who demoted themselves would lose this very page halfway through.
    if (account.id == ctx.signed_in_user().id && changes.role && *changes.role != "admin")
        return "Vous ne pouvez pas changer votre propre rôle.";
    return user_service::validate(changes);
}

Response update_account(RequestContext& ctx)
{
    std::optional<User> account = account_of_path(ctx);
    if (!account)
        return see_other(USERS_HOME);
    const user_service::UserUpdate changes = posted_changes(ctx.form());
    if (const std::optional<std::string> refusal = edit_refusal(ctx, *account, changes)) {
        UserFormPage page = user_page(ctx, std::move(account));
        page.error = refusal;
        return show_user_form(ctx, page);
    }
    const core::Outcome<> outcome = user_service::update_user(ctx.db(), account->id, changes);
    UserFormPage page = user_page(ctx, user_service::find_user(ctx.db(), account->id));
    if (outcome.ok)
        page.success = "Utilisateur mis à jour";
    else
        page.error = outcome.message;
    return show_user_form(ctx, page);
}

Response delete_account(RequestContext& ctx)
{
    const std::int64_t user_id = ctx.path_id("user_id");
    const core::Outcome<> outcome = user_service::delete_user(ctx.db(), user_id, ctx.signed_in_user().id);
    if (outcome.ok)
        return see_other(USERS_HOME);
    UserFormPage page = user_page(ctx, user_service::find_user(ctx.db(), user_id));
    page.error = outcome.message;
    return show_user_form(ctx, page);
}

// ---- Settings.

Response settings_home(RequestContext& ctx)
{
    const SettingsPage page{.boutiques = boutique_service::list_boutiques(ctx.db()),
        .manages_messaging = ctx.signed_in_user().role == permissions::ADMIN};
    return render(ctx, "settings.html", page.to_data());
}

Response general_settings(RequestContext& ctx)
{
    const GeneralSettingsPage page{.settings = core::get_settings()};
    return render(ctx, "settings_general.html", page.to_data());
}

Response save_general_settings(RequestContext& ctx)
{
    const Form& form = ctx.form();
    // The public address is the one field that may be emptied: the request's own address then applies again.
    const std::optional<std::string> public_url =
        form.state("public_url") == Posted::Absent ? std::nullopt : std::optional(form.text("public_url").value_or(""));
    const core::Outcome<> outcome = core::save_settings(form.text("default_country_code"),
        form.text("default_currency"), form.text("default_country"), public_url);
    GeneralSettingsPage page{.settings = core::get_settings()};
    (outcome.ok ? page.success : page.error) = outcome.message;
    return render(ctx, "settings_general.html", page.to_data());
}

} // namespace

void register_admin_routes(Router& router)
{
    router.get("/admin/users", list_accounts, require_module("users", "read"));
    router.get("/admin/users/new", new_account, require_module("users", "write"));
    router.post("/admin/users/new", create_account, require_module("users", "write"));
    router.get("/admin/users/{user_id:int}", edit_account, require_module("users", "write"));
    router.post("/admin/users/{user_id:int}", update_account, require_module("users", "write"));
    router.post("/admin/users/{user_id:int}/delete", delete_account, require_module("users", "delete"));
    router.get("/admin/settings", settings_home, require_module("settings", "read"));
    router.get("/admin/settings/general", general_settings, require_module("settings", "read"));
    router.post("/admin/settings/general", save_general_settings, require_module("settings", "write"));
    register_boutique_routes(router);
}

} // namespace web
