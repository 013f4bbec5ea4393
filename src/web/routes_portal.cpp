#include "web/routes_portal.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "services/photo_service.h"
#include "services/portal_service.h"
#include "services/repair_service.h"
#include "services/suivi_whatsapp.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/portal_views.h"
#include "web/printing.h"
#include "web/render.h"
#include "web/repair_access.h"
#include "web/router.h"

namespace web {

namespace {

using repair_service::RepairDetails;

// ---- The client's side. A token that names no repair, malformed or not, is answered the same way everywhere:
// nothing tells whether a repair exists.

std::optional<records::Repair> repair_of_link(RequestContext& ctx)
{
    return portal_service::repair_by_token(ctx.db(), ctx.path_param("token"));
}

/// The tracking page of the path's token, with a message for the client when one is given.
std::string page_path(const RequestContext& ctx, std::string_view msg = {})
{
    // Encoded: the token of the path is any decoded text, and it goes back into a header.
    const std::string path = "/r/" + percent_encode(ctx.path_param("token"));
    return msg.empty() ? path : path + "?msg=" + std::string(msg);
}

Response show_portal(RequestContext& ctx)
{
    const std::optional<records::Repair> repair = repair_of_link(ctx);
    if (!repair) {
        Values data;
        data.set("title", "Lien de suivi introuvable");
        return render(ctx, "portal_404.html", std::move(data));
    }
    const PortalPage page{.token = *repair->portal_token,
        .repair = portal_service::public_repair_data(ctx.db(), *repair),
        .devis_expired = portal_service::devis_is_expired(*repair),
        .suivi_wa_lien = suivi_whatsapp::lien(repair->reference),
        .suivi_wa_numero = suivi_whatsapp::numero_affiche(),
        .msg = ctx.query("msg").value_or("")};
    return render(ctx, "portal.html", page.to_data());
}

Response serve_photo(RequestContext& ctx)
{
    const std::optional<records::Repair> repair = repair_of_link(ctx);
    if (!repair)
        throw HttpError(404, "Not Found");
    const std::optional<records::RepairPhoto> photo = photo_service::get_photo(ctx.db(), ctx.path_id("photo_id"));
    if (!photo || photo->repair_id != repair->id)
        throw HttpError(404, "Not Found");
    // The device as handed back is shown once it is ready, not before.
    if (photo->kind != "before" && !portal_service::is_done(repair->status))
        throw HttpError(403, "Forbidden");
    const std::optional<std::filesystem::path> path = photo_service::photo_path(*photo);
    std::error_code error;
    if (!path || !std::filesystem::is_regular_file(*path, error))
        throw HttpError(404, "Not Found");
    return file(*path, photo->mime_type);
}

Response accept_quote(RequestContext& ctx)
{
    const std::optional<records::Repair> repair = repair_of_link(ctx);
    if (!repair || repair->status != "devis")
        return see_other(page_path(ctx));
    if (portal_service::devis_is_expired(*repair))
        return see_other(page_path(ctx, "expired"));
    const bool accepted = portal_service::accept_devis(ctx.db(), *repair, std::nullopt);
    return see_other(page_path(ctx, accepted ? "accepted" : ""));
}

Response refuse_quote(RequestContext& ctx)
{
    const std::optional<records::Repair> repair = repair_of_link(ctx);
    if (!repair || repair->status != "devis")
        return see_other(page_path(ctx));
    // The validity date limits an acceptance only: a client may always say no.
    const bool refused = portal_service::refuse_devis(ctx.db(), *repair, std::nullopt);
    return see_other(page_path(ctx, refused ? "refused" : ""));
}

// ---- The staff's side.

Response share_link(RequestContext& ctx)
{
    const std::int64_t repair_id = ctx.path_id("repair_id");
    std::optional<RepairDetails> details = visible_repair(ctx);
    if (!details)
        return see_other(repair_path(repair_id));
    records::Repair& repair = details->repair;
    repair.portal_token = repair_service::get_or_create_token(ctx.db(), repair);
    const std::string message = portal_service::share_link(
        ctx.db(), repair, details->client, portal_service::portal_url(repair, public_base_url(ctx)));
    return see_other(repair_path(repair_id) + "?success=" + percent_encode(message));
}

/// The quote decision taken at the counter (a client's telephone call): the validity date does not bind the staff.
Handler staff_decision(bool (*decide)(db::Session&, const records::Repair&, std::optional<std::int64_t>))
{
    return [decide](RequestContext& ctx) {
        if (const std::optional<RepairDetails> details = visible_repair(ctx))
            decide(ctx.db(), details->repair, ctx.signed_in_user().id);
        return see_other(repair_path(ctx.path_id("repair_id")));
    };
}

} // namespace

void register_portal_routes(Router& router)
{
    router.get("/r/{token}", show_portal, public_access());
    router.get("/r/{token}/photo/{photo_id:int}", serve_photo, public_access());
    router.post("/r/{token}/accept", accept_quote, public_access());
    router.post("/r/{token}/refuse", refuse_quote, public_access());
    router.post("/repairs/{repair_id:int}/portal/share", share_link, require_module("repairs", "write"));
    router.post("/repairs/{repair_id:int}/devis/accept", staff_decision(portal_service::accept_devis),
        require_module("repairs", "write"));
    router.post("/repairs/{repair_id:int}/devis/refuse", staff_decision(portal_service::refuse_devis),
        require_module("repairs", "write"));
}

} // namespace web
