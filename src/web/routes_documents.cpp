#include "web/routes_documents.h"

#include <optional>
#include <string>

#include "core/app_settings.h"
#include "core/config.h"
#include "documents/invoice_pdf.h"
#include "documents/repair_sheet.h"
#include "documents/sticker.h"
#include "documents/ticket_layouts.h"
#include "documents/ticket_preview.h"
#include "documents/ticket_reader.h"
#include "services/boutique_service.h"
#include "services/cash_service.h"
#include "services/fne_settings.h"
#include "services/fne_service.h"
#include "services/invoice_service.h"
#include "services/logo_store.h"
#include "services/permissions.h"
#include "services/repair_service.h"
#include "services/sale_service.h"
#include "services/scoping.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/printing.h"
#include "web/router.h"
#include "web/routes_cash.h"
#include "web/routes_invoices.h"
#include "web/routes_repairs.h"
#include "web/routes_sales.h"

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

// ---- Thermal tickets: each one is built once, then either downloaded as a ".bin" file or printed directly with the
// transport of the shop it is printed for, after which the record's page is shown with the transport's message.

/// A ticket ready to leave: its bytes, its download name and the shop whose printer takes it.
struct Ticket {
    std::string bytes;
    std::string file_name;
    std::optional<records::Boutique> shop;
};

Ticket invoice_receipt(RequestContext& ctx)
{
    std::optional<invoice_service::InvoiceDetails> details = scoping::visible(
        ctx.signed_in_user(), invoice_service::get_invoice(ctx.db(), ctx.path_id("invoice_id")));
    if (!details)
        throw HttpError(404, "Facture introuvable");
    std::optional<records::Boutique> shop = print_shop(ctx, details->repair.boutique_id);
    const std::string currency = print_currency(shop);
    std::string file_name = "facture_" + details->invoice.reference + ".bin";
    std::optional<records::FneCertification> certification =
        fne_service::certification_valide(ctx.db(), details->invoice.id);
    const documents::tickets::InvoiceTicket ticket{.invoice = std::move(details->invoice),
        .payments = std::move(details->payments), .repair = std::move(details->repair),
        .client = client_for(ctx, std::move(details->client)), .shop = shop,
        .certification = std::move(certification), .verification_host = std::string(fne_settings::PRODUCTION_HOST)};
    return {documents::tickets::build_invoice_receipt(ticket, currency, fne_settings::fne_officielle()),
        std::move(file_name), std::move(shop)};
}

repair_service::RepairDetails visible_repair(RequestContext& ctx)
{
    std::optional<RepairDetails> details =
        scoping::visible(ctx.signed_in_user(), repair_service::get_repair(ctx.db(), ctx.path_id("repair_id")));
    if (!details)
        throw HttpError(404, "Réparation introuvable");
    return std::move(*details);
}

documents::tickets::RepairTicket repair_ticket(RequestContext& ctx, RepairDetails details,
    std::optional<records::Boutique> shop)
{
    return {.repair = std::move(details.repair), .client = client_for(ctx, std::move(details.client)),
        .technician = std::move(details.technician), .shop = std::move(shop)};
}

Ticket deposit_ticket(RequestContext& ctx)
{
    RepairDetails details = visible_repair(ctx);
    std::optional<records::Boutique> shop = print_shop(ctx, details.repair.boutique_id);
    std::string file_name = "depot_" + details.repair.reference + ".bin";
    const std::string bytes = documents::tickets::build_repair_deposit(
        repair_ticket(ctx, std::move(details), shop), public_base_url(ctx), print_currency(shop));
    return {bytes, std::move(file_name), std::move(shop)};
}

Ticket pickup_ticket(RequestContext& ctx)
{
    RepairDetails details = visible_repair(ctx);
    std::optional<records::Boutique> shop = print_shop(ctx, details.repair.boutique_id);
    std::string file_name = "retrait_" + details.repair.reference + ".bin";
    const std::string bytes =
        documents::tickets::build_repair_pickup(repair_ticket(ctx, std::move(details), shop), print_currency(shop));
    return {bytes, std::move(file_name), std::move(shop)};
}

/// The sticker of the model asked for; an empty or unknown model prints "tracabilite", and the file is named
/// after the model printed.
Ticket sticker(RequestContext& ctx, std::string_view asked_model)
{
    const RepairDetails details = visible_repair(ctx);
    std::optional<records::Boutique> shop = print_shop(ctx, details.repair.boutique_id);
    const std::string_view model = documents::sticker::modele_effectif(asked_model);
    return {documents::sticker::construire(model, details.repair, shop ? &*shop : nullptr, public_base_url(ctx)),
        "etiquette-" + details.repair.reference + "-" + std::string(model) + ".bin", std::move(shop)};
}

Ticket sale_ticket(RequestContext& ctx)
{
    const std::optional<sale_service::SaleDetails> details =
        scoping::visible(ctx.signed_in_user(), sale_service::get_sale(ctx.db(), ctx.path_id("sale_id")));
    if (!details)
        throw HttpError(404, "Vente introuvable");
    std::optional<records::Boutique> shop = print_shop(ctx, details->sale.boutique_id);
    return {sale_receipt(*details, shop), "ticket_" + details->sale.reference + ".bin", std::move(shop)};
}

Ticket z_report(RequestContext& ctx)
{
    std::optional<cash_service::SessionDetails> details =
        scoping::visible(ctx.signed_in_user(), cash_service::get_session(ctx.db(), ctx.path_id("session_id")));
    if (!details)
        throw HttpError(404, "Session introuvable");
    std::optional<records::Boutique> shop = print_shop(ctx, details->session.boutique_id);
    const documents::tickets::ZReport report{.session = details->session,
        .summary = cash_service::session_summary(ctx.db(), details->session), .opened_by = details->opened_by,
        .shop = shop};
    return {documents::tickets::build_z_report(report, print_currency(shop)),
        "zreport_" + details->session.reference + ".bin", std::move(shop)};
}

/// GET: the ticket as a ".bin" download.
template <Ticket (*build)(RequestContext&)>
Response download_ticket(RequestContext& ctx)
{
    Ticket ticket = build(ctx);
    return ticket_download(std::move(ticket.bytes), ticket.file_name);
}

Response download_sticker(RequestContext& ctx)
{
    Ticket ticket = sticker(ctx, ctx.query("modele").value_or(""));
    return ticket_download(std::move(ticket.bytes), ticket.file_name);
}

Response print_invoice_receipt(RequestContext& ctx)
{
    const Ticket ticket = invoice_receipt(ctx);
    return show_invoice_after_action(ctx, ctx.path_id("invoice_id"), print_ticket(ticket.bytes, ticket.shop));
}

template <Ticket (*build)(RequestContext&)>
Response print_repair_ticket(RequestContext& ctx)
{
    const Ticket ticket = build(ctx);
    return show_repair_after_action(ctx, ctx.path_id("repair_id"), print_ticket(ticket.bytes, ticket.shop));
}

Response print_sticker(RequestContext& ctx)
{
    const Ticket ticket = sticker(ctx, ctx.form().text("modele").value_or(""));
    return show_repair_after_action(ctx, ctx.path_id("repair_id"), print_ticket(ticket.bytes, ticket.shop));
}

Response print_sale_ticket(RequestContext& ctx)
{
    if (!scoping::visible(ctx.signed_in_user(), sale_service::get_sale(ctx.db(), ctx.path_id("sale_id"))))
        return see_other("/sales");
    const Ticket ticket = sale_ticket(ctx);
    return show_sale_after_action(ctx, ctx.path_id("sale_id"), print_ticket(ticket.bytes, ticket.shop));
}

/// The sale's ticket as its shop's printer would print it, for a shop without a printer to see its receipt.
Response show_sale_ticket(RequestContext& ctx)
{
    const Ticket ticket = sale_ticket(ctx);
    const documents::PrinterConfig config = documents::config_from_boutique(ticket.shop ? &*ticket.shop : nullptr);
    return text(documents::preview_png(documents::read_ticket(ticket.bytes), config), "image/png");
}

Response print_z_report(RequestContext& ctx)
{
    const Ticket ticket = z_report(ctx);
    return show_report_after_action(ctx, ctx.path_id("session_id"), print_ticket(ticket.bytes, ticket.shop));
}

} // namespace

void register_document_routes(Router& router)
{
    router.get("/invoices/{invoice_id:int}/pdf", show_invoice_pdf, require_module("invoices", "read"));
    router.get("/repairs/{repair_id:int}/pdf", show_repair_pdf, require_module("repairs", "read"));

    router.get("/invoices/{invoice_id:int}/receipt.bin", download_ticket<invoice_receipt>,
        require_module("invoices", "read"));
    router.post("/invoices/{invoice_id:int}/print", print_invoice_receipt, require_module("invoices", "write"));
    router.get("/repairs/{repair_id:int}/deposit.bin", download_ticket<deposit_ticket>,
        require_module("repairs", "read"));
    router.post("/repairs/{repair_id:int}/print-deposit", print_repair_ticket<deposit_ticket>,
        require_module("repairs", "write"));
    router.get("/repairs/{repair_id:int}/etiquette.bin", download_sticker, require_module("repairs", "read"));
    router.post("/repairs/{repair_id:int}/print-etiquette", print_sticker, require_module("printer", "write"));
    router.get("/repairs/{repair_id:int}/pickup.bin", download_ticket<pickup_ticket>,
        require_module("repairs", "read"));
    router.post("/repairs/{repair_id:int}/print-pickup", print_repair_ticket<pickup_ticket>,
        require_module("repairs", "write"));
    router.get("/sales/{sale_id:int}/receipt.bin", download_ticket<sale_ticket>, require_module("sales", "read"));
    router.get("/sales/{sale_id:int}/receipt.png", show_sale_ticket, require_module("sales", "read"));
    router.post("/sales/{sale_id:int}/print", print_sale_ticket, require_module("sales", "write"));
    router.get("/cash/sessions/{session_id:int}/zreport.bin", download_ticket<z_report>,
        require_module("cash", "read"));
    router.post("/cash/sessions/{session_id:int}/print-zreport", print_z_report, require_module("cash", "write"));
}

} // namespace web
