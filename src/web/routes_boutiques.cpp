#include "web/routes_boutiques.h"

#include <optional>
#include <string>

#include "core/app_settings.h"
#include "core/countries.h"
#include "core/text.h"
#include "services/boutique_service.h"
#include "services/fne_settings.h"
#include "services/logo_store.h"
#include "web/admin_views.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/render.h"
#include "web/router.h"

namespace web {

namespace {

using boutique_service::BoutiqueFields;
using records::Boutique;

constexpr const char* SHOPS_HOME = "/admin/settings";

BoutiqueFormPage form_page(std::optional<Boutique> boutique)
{
    return BoutiqueFormPage{.boutique = std::move(boutique),
        .fne = fne_settings::get_fne_config(),
        .default_country = core::get_default_country()};
}

Response show_form(const RequestContext& ctx, const BoutiqueFormPage& page)
{
    return render(ctx, "boutique_form.html", page.to_data());
}

template <class Input>
Input posted_fields(const Form& form)
{
    Input input;
    for (const boutique_service::BoutiqueField& field : boutique_service::BOUTIQUE_FIELDS)
        input.*field.member = form.text(field.name);
    return input;
}

/// A new shop starts from the default country: its phone prefix and currency.
NameValues prefilled_fields()
{
    const std::string country = core::to_upper_ascii(core::get_default_country());
    return {{"pays", country}, {"code_pays", core::phone_code_for_country(country).value_or("")},
        {"currency", core::currency_for_country(country).value_or("")}};
}

Response new_boutique(RequestContext& ctx)
{
    BoutiqueFormPage page = form_page(std::nullopt);
    page.form = prefilled_fields();
    return show_form(ctx, page);
}

Response create_boutique(RequestContext& ctx)
{
    const Form& form = ctx.form();
    const auto outcome =
        boutique_service::create_boutique(ctx.db(), posted_fields<boutique_service::BoutiqueCreate>(form));
    if (outcome.ok)
        return see_other(SHOPS_HOME);
    BoutiqueFormPage page = form_page(std::nullopt);
    page.form = form.values();
    page.error = outcome.message;
    return show_form(ctx, page);
}

std::optional<Boutique> boutique_of_path(RequestContext& ctx)
{
    return boutique_service::find_boutique(ctx.db(), ctx.path_id("boutique_id"));
}

Response edit_boutique(RequestContext& ctx)
{
    std::optional<Boutique> boutique = boutique_of_path(ctx);
    if (!boutique)
        return see_other(SHOPS_HOME);
    return show_form(ctx, form_page(std::move(boutique)));
}

Response update_boutique(RequestContext& ctx)
{
    std::optional<Boutique> boutique = boutique_of_path(ctx);
    if (!boutique)
        return see_other(SHOPS_HOME);
    const Form& form = ctx.form();
    auto changes = posted_fields<boutique_service::BoutiqueUpdate>(form);
    changes.actif = form.flag("actif");
    const auto outcome = boutique_service::update_boutique(ctx.db(), boutique->id, changes);
    if (!outcome.ok) {
        BoutiqueFormPage page = form_page(std::move(boutique));
        page.form = form.values();
        page.error = outcome.message;
        return show_form(ctx, page);
    }
    BoutiqueFormPage page = form_page(*outcome.object);
    page.success = "Boutique mise à jour";
    return show_form(ctx, page);
}

Response upload_logo(RequestContext& ctx)
{
    std::optional<Boutique> boutique = boutique_of_path(ctx);
    if (!boutique)
        return see_other(SHOPS_HOME);  // no logo file for a shop that does not exist
    const UploadedFile* file = ctx.request().file("logo");
    if (!file) {
        BoutiqueFormPage page = form_page(std::move(boutique));
        page.error = "Aucun fichier sélectionné.";
        return show_form(ctx, page);
    }
    const std::string content_type = file->content_type.empty() ? "image/png" : file->content_type;
    const auto saved = logo_store::save_logo(boutique->id, file->content, content_type);
    if (saved.ok)
        boutique_service::set_logo_path(ctx.db(), boutique->id, saved.object->string());
    BoutiqueFormPage page = form_page(boutique_service::find_boutique(ctx.db(), boutique->id));
    (saved.ok ? page.success : page.error) = saved.message;
    return show_form(ctx, page);
}

Response delete_logo(RequestContext& ctx)
{
    const std::optional<Boutique> boutique = boutique_of_path(ctx);
    if (!boutique)
        return see_other(SHOPS_HOME);
    logo_store::delete_logo(boutique->id);
    boutique_service::set_logo_path(ctx.db(), boutique->id, std::nullopt);
    BoutiqueFormPage page = form_page(boutique_service::find_boutique(ctx.db(), boutique->id));
    page.success = "Logo supprimé.";
    return show_form(ctx, page);
}

Response public_logo(RequestContext& ctx)
{
    const std::optional<std::filesystem::path> logo = logo_store::logo_path_for(ctx.path_id("boutique_id"));
    if (!logo)
        return Response{.status = 404};
    Response answer = file(*logo, logo_store::media_type_of(*logo));
    answer.set_header("Cache-Control", "public, max-age=86400");
    return answer;
}

} // namespace

void register_boutique_routes(Router& router)
{
    router.get("/admin/boutiques/new", new_boutique, require_module("settings", "write"));
    router.post("/admin/boutiques/new", create_boutique, require_module("settings", "write"));
    router.get("/admin/boutiques/{boutique_id:int}", edit_boutique, require_module("settings", "read"));
    router.post("/admin/boutiques/{boutique_id:int}", update_boutique, require_module("settings", "write"));
    router.post("/admin/boutiques/{boutique_id:int}/logo", upload_logo, require_module("settings", "write"),
        Body::Upload);
    router.post("/admin/boutiques/{boutique_id:int}/logo/delete", delete_logo, require_module("settings", "write"));
    router.get("/boutique-logo/{boutique_id:int}", public_logo, public_access());
}

} // namespace web
