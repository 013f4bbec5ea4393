#include "web/routes_invoices.h"

#include "core/text.h"
#include "services/boutique_service.h"
#include "services/fne_service.h"
#include "services/fne_settings.h"
#include "services/invoice_service.h"
#include "services/permissions.h"
#include "services/repair_service.h"
#include "services/scoping.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/invoice_views.h"
#include "web/render.h"
#include "web/router.h"
#include "web/routes_repairs.h"

namespace web {

namespace {

using invoice_service::InvoiceDetails;

constexpr int MAX_OVERVIEW_DAYS = 365;

bool sees_pii(const RequestContext& ctx)
{
    return permissions::can_see_client_pii(ctx.signed_in_user().role);
}

/// The shop whose records a list shows: the user's own, or every shop for a user of no shop and the publisher.
std::optional<std::int64_t> listed_shop(const RequestContext& ctx)
{
    return scoping::effective_boutique(ctx.signed_in_user(), std::nullopt);
}

/// A query value that selects something; nothing when absent or empty.
std::optional<std::string> query_choice(const RequestContext& ctx, std::string_view name)
{
    std::optional<std::string> value = ctx.query(name);
    if (value && value->empty())
        return std::nullopt;
    return value;
}

// ---- The list.

Response show_list(RequestContext& ctx)
{
    const std::optional<std::string> status = query_choice(ctx, "status");
    InvoiceListPage page{
        .invoices = invoice_service::list_invoices(
            ctx.db(), invoice_service::InvoiceFilter{.status = status, .visible_to_shop = listed_shop(ctx)}),
        .status_filter = status,
        .currencies = ShopCurrencies(boutique_service::list_boutiques(ctx.db())),
        .can_see_pii = sees_pii(ctx)};
    page.clients = invoice_service::clients_of(ctx.db(), page.invoices);
    if (fne_settings::fne_active())
        for (const fne_service::RelanceEnAttente& pending : fne_service::relances_en_attente(ctx.db()))
            page.certification_pending.insert(pending.invoice_id);
    return render(ctx, "invoices_list.html", page.to_data());
}

// ---- An invoice and its actions.

/// The invoice of the URL that the user may see; nothing for a missing one or another shop's.
std::optional<InvoiceDetails> visible_invoice(RequestContext& ctx)
{
    return scoping::visible(
        ctx.signed_in_user(), invoice_service::get_invoice(ctx.db(), ctx.path_id("invoice_id")));
}

std::string currency_of(RequestContext& ctx, const InvoiceDetails& details)
{
    return ShopCurrencies(boutique_service::list_boutiques(ctx.db())).label(details.repair.boutique_id);
}

CertificationState certification_state(RequestContext& ctx, std::int64_t invoice_id)
{
    CertificationState state{.config = fne_settings::get_fne_config(),
        .valid = fne_service::certification_valide(ctx.db(), invoice_id),
        .latest = fne_service::derniere_certification(ctx.db(), invoice_id), .next_retry = std::nullopt};
    // Retries run only while certification is active.
    if (state.config.actif())
        for (const fne_service::RelanceEnAttente& pending : fne_service::relances_en_attente(ctx.db(), invoice_id))
            state.next_retry = pending.prochaine;
    return state;
}

Response render_detail(RequestContext& ctx, InvoiceDetails details, std::optional<std::string> error = std::nullopt,
    std::optional<std::string> success = std::nullopt)
{
    std::string currency = currency_of(ctx, details);
    CertificationState certification = certification_state(ctx, details.invoice.id);
    InvoiceDetailPage page{.details = std::move(details), .certification = std::move(certification),
        .staff = staff_names(ctx.db()), .currency = std::move(currency),
        .can_see_pii = sees_pii(ctx), .error = std::move(error), .success = std::move(success)};
    // A refused payment keeps what was typed; a refused cancellation posted nothing to keep, nor does a refused
    // certification touch the pay form.
    if (page.error && ctx.form().state("amount") != Posted::Absent)
        page.form = ctx.form().values();
    return render(ctx, "invoice_detail.html", page.to_data());
}

Response show_invoice(RequestContext& ctx)
{
    std::optional<InvoiceDetails> details = visible_invoice(ctx);
    if (!details)
        return see_other("/invoices");
    return render_detail(ctx, std::move(*details));
}

/// The page again with the invoice as it now is and the action's outcome.
Response after_action(RequestContext& ctx, std::int64_t invoice_id, bool ok, std::string message)
{
    std::optional<InvoiceDetails> details = invoice_service::get_invoice(ctx.db(), invoice_id);
    if (!details)
        return see_other("/invoices");
    if (ok)
        return render_detail(ctx, std::move(*details), std::nullopt, std::move(message));
    return render_detail(ctx, std::move(*details), std::move(message));
}

Response pay_invoice(RequestContext& ctx)
{
    const std::optional<InvoiceDetails> details = visible_invoice(ctx);
    if (!details)
        return see_other("/invoices");
    const core::Outcome<records::Payment> paid = invoice_service::add_payment(
        ctx.db(), details->invoice.id, posted_payment(ctx.form()), ctx.signed_in_user().id);
    return after_action(ctx, details->invoice.id, paid.ok, paid.message);
}

Response cancel_invoice(RequestContext& ctx)
{
    const std::optional<InvoiceDetails> details = visible_invoice(ctx);
    if (!details)
        return see_other("/invoices");
    const core::Outcome<> cancelled =
        invoice_service::cancel_invoice(ctx.db(), details->invoice.id, ctx.signed_in_user().id);
    return after_action(ctx, details->invoice.id, cancelled.ok, cancelled.message);
}

/// The rate of the certification form: the configured default when left empty, else a number (decimal comma
/// accepted) rounded to a whole one; nothing when that is no rate the platform knows.
std::optional<double> posted_rate(const Form& form, const fne_settings::FneConfig& config)
{
    const std::optional<std::string> typed = form.text("taux_taxe");
    if (!typed)
        return config.taux_taxe;
    const std::optional<double> rate = fne_settings::arrondir_taux(*typed);
    if (!rate || !fne_settings::taux_connu(*rate))
        return std::nullopt;
    return rate;
}

Response certify_invoice(RequestContext& ctx)
{
    std::optional<InvoiceDetails> details = visible_invoice(ctx);
    if (!details)
        return see_other("/invoices");
    const std::int64_t invoice_id = details->invoice.id;
    if (const std::optional<records::FneCertification> valid = fne_service::certification_valide(ctx.db(), invoice_id))
        return render_detail(
            ctx, std::move(*details), "Facture déjà certifiée (" + valid->reference_dgi.value_or("") + ").");
    const fne_settings::FneConfig config = fne_settings::get_fne_config();
    const std::optional<double> rate = posted_rate(ctx.form(), config);
    if (!rate)
        return render_detail(
            ctx, std::move(*details), "Taux de TVA non reconnu : la plateforme n'accepte que 0 %, 9 %, 18 %.");

    const core::Outcome<records::FneCertification> asked = fne_service::demander_certification(
        ctx.db(), invoice_id, rate, core::trim(ctx.signed_in_user().display_name()));
    if (!asked.ok)
        return after_action(ctx, invoice_id, false, asked.message);
    const records::FneCertification& attempt = *asked.object;
    if (attempt.statut != fne_service::STATUT_OK)
        return after_action(ctx, invoice_id, false, "Certification impossible : " + attempt.erreur.value_or(""));
    return after_action(ctx, invoice_id, true,
        "Facture certifiée par la DGI — n° " + attempt.reference_dgi.value_or("") +
            (attempt.officielle() ? "" : " (essai : ce numéro n'a aucune valeur fiscale)"));
}

// ---- The payments overview.

std::string listed_currency(RequestContext& ctx, std::optional<std::int64_t> shop)
{
    return ShopCurrencies(boutique_service::list_boutiques(ctx.db())).label(shop);
}

Response show_payments(RequestContext& ctx)
{
    const invoice_service::PaymentFilter filter{.method = query_choice(ctx, "method"),
        .days = static_cast<int>(
            ctx.query_int("days", 1, MAX_OVERVIEW_DAYS).value_or(invoice_service::DEFAULT_OVERVIEW_DAYS)),
        .boutique_id = listed_shop(ctx)};
    PaymentListPage page{.overview = invoice_service::payments_overview(ctx.db(), filter), .staff = staff_names(ctx.db()),
        .method_filter = filter.method, .days = filter.days, .currency = listed_currency(ctx, filter.boutique_id),
        .can_see_pii = sees_pii(ctx)};
    page.clients = invoice_service::clients_of(ctx.db(), page.overview.payments);
    return render(ctx, "payments_list.html", page.to_data());
}

// ---- The hand-off from a repair's page.

Response invoice_repair(RequestContext& ctx)
{
    const std::optional<repair_service::RepairDetails> repair = scoping::visible(
        ctx.signed_in_user(), repair_service::get_repair(ctx.db(), ctx.path_id("repair_id")));
    if (!repair)
        return see_other("/repairs");
    const core::Outcome<records::Invoice> raised =
        invoice_service::create_invoice_for_repair(ctx.db(), repair->repair.id);
    if (!raised.ok)
        return show_repair_after_action(ctx, repair->repair.id, core::refuse(raised.message));
    return see_other("/invoices/" + std::to_string(raised.object->id));
}

} // namespace

Response show_invoice_after_action(RequestContext& ctx, std::int64_t invoice_id, const core::Outcome<>& outcome)
{
    return after_action(ctx, invoice_id, outcome.ok, outcome.message);
}

void register_invoice_routes(Router& router)
{
    router.get("/invoices", show_list, require_module("invoices", "read"));
    router.get("/invoices/{invoice_id:int}", show_invoice, require_module("invoices", "read"));
    router.post("/invoices/{invoice_id:int}/pay", pay_invoice, require_module("payments", "write"));
    router.post("/invoices/{invoice_id:int}/cancel", cancel_invoice, require_module("invoices", "write"));
    router.post("/invoices/{invoice_id:int}/fne", certify_invoice, require_module("invoices", "write"));
    router.get("/payments", show_payments, require_module("payments", "read"));
    router.post("/repairs/{repair_id:int}/invoice", invoice_repair, require_module("invoices", "write"));
}

} // namespace web
