#include "api/api_printer.h"

#include <optional>

#include "api/json_body.h"
#include "documents/printer_config.h"
#include "services/printer_settings.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/router.h"

namespace api {

namespace {

web::Response printer_mode(web::RequestContext& ctx)
{
    const std::optional<records::Boutique> shop = printer_settings::shop_of_user(ctx.db(), ctx.signed_in_user());
    const documents::PrinterConfig config = documents::config_from_boutique(shop ? &*shop : nullptr);
    // The page hands the token to the shop's local agent itself, so every signed-in user of the shop gets it.
    return json({{"kind", config.kind}, {"target", config.target.value_or("")},
        {"bridge_port", printer_settings::BRIDGE_PORT}, {"bridge_url", config.bridge_url.value_or("")},
        {"bridge_token", config.bridge_token.value_or("")}});
}

} // namespace

void register_printer_routes(web::Router& router)
{
    router.get("/api/printer-mode", printer_mode, web::require_user());
}

} // namespace api
