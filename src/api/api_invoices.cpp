/*
 * Serves the invoice endpoints of the JSON API. Handlers that act on one invoice first fetch it
 * through visible_invoice, so an invoice the user may not see answers 404 before any body is read
 * or any row is changed. Request bodies go through the schema reader and then the service's
 * validation, and service outcomes become answers or refusals through accepted and check. The
 * schema constants shape both the JSON written and the description of the routes registered at the
 * end.
 */
#include "api/api_invoices.h"

#include <string>

#include "api/api_repairs.h"
#include "api/outcomes.h"
#include "api/parameters.h"
#include "api/schema.h"
#include "services/invoice_service.h"
#include "services/scoping.h"
#include "web/context.h"
#include "web/router.h"

namespace api {

namespace {

using invoice_service::InvoiceDetails;
using invoice_service::ListedInvoice;
using invoice_service::PaymentCreate;
using records::Invoice;
using records::Payment;

// The keys written for each invoice, in this order; its doc() is the answer shape that the routes
// declare.
const OutputSchema<Invoice> INVOICE_OUT("InvoiceOut",
    {{"id", &Invoice::id}, {"reference", &Invoice::reference}, {"repair_id", &Invoice::repair_id},
        {"client_id", &Invoice::client_id}, {"total_amount", &Invoice::total_amount},
        {"paid_amount", &Invoice::paid_amount}, {"status", &Invoice::status}, {"notes", &Invoice::notes},
        {"created_at", &Invoice::created_at}, {"updated_at", &Invoice::updated_at}});

const OutputSchema<Payment> PAYMENT_OUT("PaymentOut",
    {{"id", &Payment::id}, {"invoice_id", &Payment::invoice_id}, {"amount", &Payment::amount},
        {"method", &Payment::method}, {"reference", &Payment::reference}, {"note", &Payment::note},
        {"user_id", &Payment::user_id}, {"created_at", &Payment::created_at}});

// Only amount is required, and the length limits are taken from the service's constants, so the
// declared limits follow them.
const InputSchema<PaymentCreate> PAYMENT_CREATE("PaymentCreate",
    {{"amount", &PaymentCreate::amount, {.required = true}},
        {"method", &PaymentCreate::method, {.max_length = invoice_service::MAX_METHOD_LENGTH}},
        {"reference", &PaymentCreate::reference, {.max_length = invoice_service::MAX_REFERENCE_LENGTH}},
        {"note", &PaymentCreate::note, {.max_length = invoice_service::MAX_NOTE_LENGTH}}});

const web::QueryParameter LIMIT = limit(500, 100);
const web::QueryParameter STATUS{
    .name = "status", .description = "Statut exact : unpaid, partial, paid ou cancelled"};
const web::QueryParameter CLIENT_ID{
    .name = "client_id", .type = web::QueryParameter::Type::Integer, .description = "Factures de ce client"};

constexpr const char* NOT_FOUND = "Facture introuvable";

/// The invoice of the path that the user may see; 404 for a missing one or another shop's.
InvoiceDetails visible_invoice(web::RequestContext& ctx)
{
    return in_sight(
        ctx.signed_in_user(), invoice_service::get_invoice(ctx.db(), ctx.path_id("invoice_id")), NOT_FOUND);
}

web::Response list_invoices(web::RequestContext& ctx)
{
    const web::Request& request = ctx.request();
    // Unlike the repair list, no shop is read from the query here: effective_boutique gets nullopt
    // as the requested shop.
    const invoice_service::InvoiceFilter filter{.status = web::query_text(request, STATUS),
        .client_id = web::query_integer(request, CLIENT_ID),
        // Staff of a shop see the invoices of their shop and of no shop, as on the invoice list.
        .visible_to_shop = scoping::effective_boutique(ctx.signed_in_user(), std::nullopt),
        .limit = bounded(request, LIMIT),
        .offset = bounded(request, OFFSET)};
    // The service returns listed rows that wrap an invoice, and the projection hands answer_list
    // only the invoice to write.
    return answer_list(INVOICE_OUT, invoice_service::list_invoices(ctx.db(), filter),
        [](const ListedInvoice& listed) -> const Invoice& { return listed.invoice; });
}

web::Response show_invoice(web::RequestContext& ctx)
{
    return answer(INVOICE_OUT, visible_invoice(ctx).invoice);
}

web::Response invoice_repair(web::RequestContext& ctx)
{
    // The repair is fetched first, so a repair of another shop answers 404 before any invoice is
    // made; success answers 201.
    const std::int64_t repair_id = visible_repair(ctx).repair.id;
    return answer(INVOICE_OUT, accepted(invoice_service::create_invoice_for_repair(ctx.db(), repair_id)), 201);
}

web::Response add_payment(web::RequestContext& ctx)
{
    // The invoice is checked before the body is read, so an unseen invoice answers 404 even when
    // the body is invalid; the payment records the signed-in user's id.
    const std::int64_t invoice_id = visible_invoice(ctx).invoice.id;
    PaymentCreate input = validated(invoice_service::validate(PAYMENT_CREATE.read(ctx.request())));
    return answer(PAYMENT_OUT,
        accepted(invoice_service::add_payment(ctx.db(), invoice_id, std::move(input), ctx.signed_in_user().id)),
        201);
}

web::Response cancel_invoice(web::RequestContext& ctx)
{
    const std::int64_t invoice_id = visible_invoice(ctx).invoice.id;
    // check turns a failed outcome into a refusal, and on success only the outcome's message is
    // sent back, since cancelling yields no row.
    const core::Outcome<> outcome = invoice_service::cancel_invoice(ctx.db(), invoice_id, ctx.signed_in_user().id);
    check(outcome);
    return ok_message(outcome.message);
}

} // namespace

// Each route declares its guard, body kind, answer shape and refusals; the payment route needs the
// "payments" write permission rather than the invoices one.
void register_invoice_routes(web::Router& router)
{
    using web::Body;
    using web::require_module;
    const web::RefusalDoc missing{404, NOT_FOUND};
    router.get("/api/invoices", list_invoices, require_module("invoices", "read"),
        {.summary = "Factures, des plus récentes aux plus anciennes (celles de sa boutique et sans boutique pour le "
                    "personnel d'une boutique)",
            .query = {STATUS, CLIENT_ID, LIMIT, OFFSET},
            .answers = {&INVOICE_OUT.doc()},
            .answer_is_list = true});
    router.get("/api/invoices/{invoice_id:int}", show_invoice, require_module("invoices", "read"),
        {.summary = "Une facture", .answers = {&INVOICE_OUT.doc()}, .refusals = {missing}});
    // The placeholder must be named "repair_id", because visible_repair reads the path id under
    // that name.
    router.post("/api/invoices/from-repair/{repair_id:int}", invoice_repair, require_module("invoices", "write"),
        Body::Form,
        {.summary = "Établit la facture d'une réparation prête ou livrée",
            .answers = {&INVOICE_OUT.doc()},
            .success_status = 201,
            .refusals = {{404, "Réparation introuvable"},
                {400, "La réparation doit être en statut 'prêt' ou 'livré' (actuel : en_cours)"},
                {400, "Facture déjà existante (FAC-AB12)"}}});
    router.post("/api/invoices/{invoice_id:int}/payments", add_payment, require_module("payments", "write"),
        Body::Json,
        {.summary = "Enregistre un paiement dans la session de caisse ouverte de la boutique de la réparation",
            .body = &PAYMENT_CREATE.doc(),
            .answers = {&PAYMENT_OUT.doc()},
            .success_status = 201,
            .refusals = {missing, {400, "Trop perçu : reste à payer = 10000"},
                {400, "Aucune session de caisse ouverte. Veuillez ouvrir une session avant d'enregistrer des "
                      "paiements."}}});
    router.post("/api/invoices/{invoice_id:int}/cancel", cancel_invoice, require_module("invoices", "write"),
        Body::Form,
        {.summary = "Annule une facture qui n'a rien reçu",
            .answers = {&ok_message_doc()},
            .refusals = {missing, {400, "Impossible : la facture a déjà reçu des paiements"}}});
}

} // namespace api
