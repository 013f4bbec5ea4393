/*
 * Handles the two JSON posts for a repair's signatures. Each handler parses the body leniently,
 * looks the repair up through web::visible_repair, and passes the body's "kind" and its trimmed
 * "data" to portal_service. Saving answers 404 for a repair out of sight before it looks at the
 * body's shape. It then answers 400 for a body that is not an object or for a refusal from the
 * service. Clearing always answers {"ok": true}, and does nothing when the repair is out of sight
 * or the body is not an object.
 */
#include "api/api_signatures.h"

#include <optional>
#include <string>

#include "api/json_body.h"
#include "core/text.h"
#include "services/portal_service.h"
#include "services/repair_service.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/repair_access.h"
#include "web/router.h"

namespace api {

namespace {

// The error shape {"ok": false, "error": ...} that the page's script reads, sent with the given
// status.
web::Response refused(std::string error, int status)
{
    return json({{"ok", false}, {"error", std::move(error)}}, status);
}

web::Response done()
{
    return json({{"ok", true}});
}

/// A text field of the body as it came, empty when absent or not a text.
std::string text_field(const Json& body, const char* name)
{
    const auto it = body.find(name);
    // A number, array or other non-text value is passed on to the service as the empty string.
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

web::Response save_signature(web::RequestContext& ctx)
{
    // The third argument false turns a malformed body into a discarded value instead of an
    // exception, so the repair lookup still runs and a missing repair answers 404 first.
    const Json body = Json::parse(ctx.request().body, nullptr, false);
    const std::optional<repair_service::RepairDetails> details = web::visible_repair(ctx);
    if (!details)
        return refused("réparation introuvable", 404);
    // A body that is not an object carries no signature at all: a bad format, whatever else it says.
    if (!body.is_object())
        return refused("format invalide", 400);
    // Only the drawing's data is trimmed; the kind goes to the service exactly as sent, along with
    // the signed-in user's id.
    const core::Outcome<> saved = portal_service::save_signature(ctx.db(), details->repair, text_field(body, "kind"),
        core::trim(text_field(body, "data")), ctx.signed_in_user().id);
    return saved.ok ? done() : refused(saved.message, 400);
}

web::Response clear_signature(web::RequestContext& ctx)
{
    const Json body = Json::parse(ctx.request().body, nullptr, false);
    if (const std::optional<repair_service::RepairDetails> details = web::visible_repair(ctx);
        details && body.is_object())
        portal_service::clear_signature(ctx.db(), details->repair, text_field(body, "kind"));
    // The same answer comes back whether something was cleared, the repair was out of sight or the
    // body was not an object.
    return done();
}

} // namespace

void register_signature_routes(web::Router& router)
{
    // Both routes take a JSON body and require "write" access on the "repairs" module.
    router.post("/repairs/{repair_id:int}/signature", save_signature, web::require_module("repairs", "write"),
        web::Body::Json);
    router.post("/repairs/{repair_id:int}/signature/clear", clear_signature, web::require_module("repairs", "write"),
        web::Body::Json);
}

} // namespace api
