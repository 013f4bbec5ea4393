#include "web/routes_documents.h"

#include <optional>
#include <string>

#include "core/app_settings.h"
#include "core/config.h"
#include "documents/invoice_pdf.h"
#include "documents/repair_sheet.h"
#include "services/boutique_service.h"
#include "services/fne_service.h"
#include "services/invoice_service.h"
#include "services/logo_store.h"
#include "services/permissions.h"
#include "services/repair_service.h"
#include "services/scoping.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/router.h"

namespace web {

namespace {

using documents::letterhead::Letterhead;
using repair_service::RepairDetails;

/// The issuer of a document of that shop: its logo file, else the product logo of the static images.
Letterhead letterhead_of(RequestContext& ctx, std::optional<std::int64_t> boutique_id)
{
    Letterhead letterhead{.product_logo = core::config().static_dir / "img" / "orva_logo_full.png",
        .default_currency = core::get_default_currency(), .generated_at = core::now_utc()};
    if (boutique_id) {
        letterhead.shop = boutique_service::find_boutique(ctx.db(), *boutique_id);
        letterhead.shop_logo = logo_store::logo_path_for(*boutique_id);
    }
    return letterhead;
}

/// The client as the user's role may see it: roles that may not see clients' personal data get "Client #{id}"
/// and nothing else, as on the repair page.
std::optional<records::Client> client_for(const RequestContext& ctx, std::optional<records::Client> client)
{
    if (!client || permissions::can_see_client_pii(ctx.signed_in_user().role))
        return client;
    records::Client masked;
    masked.id = client->id;
    masked.nom = "Client #" + std::to_string(client->id);
    return masked;
}

Response show_repair_pdf(RequestContext& ctx)
{
    const std::optional<RepairDetails> details =
        scoping::visible(ctx.signed_in_user(), repair_service::get_repair(ctx.db(), ctx.path_id("repair_id")));
    if (!details)
        throw HttpError(404, "Réparation introuvable");
    const records::Repair& repair = details->repair;
    const documents::repair_sheet::RepairSheetDocument document{.repair = repair,
        .client = client_for(ctx, details->client),
        .technician_name = details->technician ? std::optional(details->technician->display_name()) : std::nullopt,
        .history = details->history,
        // The WhatsApp follow-up box waits for the assistant's number settings.
        .whatsapp = std::nullopt,
        .letterhead = letterhead_of(ctx, repair.boutique_id)};
    return shown_inline(documents::repair_sheet::build_repair_pdf(document), "fiche_" + repair.reference + ".pdf",
        "application/pdf");
}

/// The repair's components as the invoice lists them.
std::vector<documents::invoice_pdf::ComponentLine> component_lines(RequestContext& ctx, std::int64_t repair_id)
{
    std::vector<documents::invoice_pdf::ComponentLine> lines;
    const std::optional<RepairDetails> repair = repair_service::get_repair(ctx.db(), repair_id);
    if (repair)
        for (const repair_service::UsedComponent& used : repair->components)
            lines.push_back({.name = used.name, .quantity = used.row.quantity,
                .unit_price_at_use = used.row.unit_price_at_use});
    return lines;
}

Response show_invoice_pdf(RequestContext& ctx)
{
    std::optional<invoice_service::InvoiceDetails> details = scoping::visible(
        ctx.signed_in_user(), invoice_service::get_invoice(ctx.db(), ctx.path_id("invoice_id")));
    if (!details)
        throw HttpError(404, "Facture introuvable");
    const std::string file_name = "facture_" + details->invoice.reference + ".pdf";
    const std::optional<std::int64_t> boutique_id = details->repair.boutique_id;
    std::optional<records::FneCertification> certification =
        fne_service::certification_valide(ctx.db(), details->invoice.id);
    documents::invoice_pdf::InvoiceDocument document{.invoice = std::move(details->invoice),
        .payments = std::move(details->payments), .client = client_for(ctx, std::move(details->client)),
        .repair = details->repair, .components = component_lines(ctx, details->repair.id),
        .certification = std::move(certification), .letterhead = letterhead_of(ctx, boutique_id)};
    return shown_inline(documents::invoice_pdf::build_invoice_pdf(document), file_name, "application/pdf");
}

} // namespace

void register_document_routes(Router& router)
{
    router.get("/invoices/{invoice_id:int}/pdf", show_invoice_pdf, require_module("invoices", "read"));
    router.get("/repairs/{repair_id:int}/pdf", show_repair_pdf, require_module("repairs", "read"));
}

} // namespace web
