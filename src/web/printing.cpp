/*
 * Shared steps of the routes that print. print_shop chooses the shop, whose currency and printer
 * config then drive sale_receipt and print_ticket. public_base_url gives the address that tracking
 * links start with. The shop passed around may be absent, and each helper then falls back to
 * defaults.
 */
#include "web/printing.h"

#include "core/app_settings.h"
#include "core/config.h"
#include "documents/printer_config.h"
#include "documents/ticket_layouts.h"
#include "outside/printer_transport.h"
#include "services/boutique_service.h"
#include "services/fne_settings.h"
#include "services/printer_settings.h"
#include "web/context.h"

namespace web {

std::optional<records::Boutique> print_shop(RequestContext& ctx, std::optional<std::int64_t> record_shop)
{
    // A record shop id that no longer resolves falls through to the user's shop, as if there were
    // no id at all.
    if (record_shop)
        if (std::optional<records::Boutique> shop = boutique_service::find_boutique(ctx.db(), *record_shop))
            return shop;
    return printer_settings::shop_of_user(ctx.db(), ctx.signed_in_user());
}

std::string print_currency(const std::optional<records::Boutique>& shop)
{
    return shop ? boutique_service::effective_currency(*shop) : core::get_default_currency();
}

Response ticket_download(std::string bytes, std::string_view file_name)
{
    return download(std::move(bytes), file_name, "application/octet-stream");
}

core::Outcome<> print_ticket(std::string_view bytes, const std::optional<records::Boutique>& shop)
{
    // Without a shop, config_from_boutique gets nullptr.
    return outside::send_bytes(bytes, documents::config_from_boutique(shop ? &*shop : nullptr));
}

std::string sale_receipt(const sale_service::SaleDetails& details, const std::optional<records::Boutique>& shop)
{
    // lines starts empty and is filled, in order, from the line of each LineDetails.
    documents::tickets::SaleTicket ticket{.sale = details.sale, .lines = {}, .payments = details.payments,
        .seller = details.seller, .client = details.client, .shop = shop};
    for (const sale_service::LineDetails& line : details.lines)
        ticket.lines.push_back(line.line);
    return documents::tickets::build_sale_receipt(ticket, print_currency(shop), fne_settings::fne_officielle());
}

std::string public_base_url(const RequestContext& ctx)
{
    std::string address = core::get_public_url();
    if (address.empty()) {
        // Behind an https front (secure cookies on), the browser reached us over https.
        address = (core::config().secure_cookies ? "https://" : "http://") +
                  ctx.request().header("Host").value_or("127.0.0.1");
    }
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    return address;
}

} // namespace web
