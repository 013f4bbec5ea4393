#include "web/routes_cash.h"

#include <string>

#include "services/boutique_service.h"
#include "services/cash_service.h"
#include "services/invoice_service.h"
#include "services/permissions.h"
#include "services/scoping.h"
#include "web/cash_views.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/render.h"
#include "web/router.h"

namespace web {

namespace {

using cash_service::SessionDetails;

/// Beyond ten years a day count would only overflow the date it is taken from.
constexpr int MAX_LIST_DAYS = 3650;

std::string session_path(std::int64_t session_id)
{
    return "/cash/sessions/" + std::to_string(session_id);
}

// ---- The drawer.

CashIndexPage index_page(RequestContext& ctx, int days)
{
    const std::optional<std::int64_t> shop = ctx.signed_in_user().boutique_id;
    CashIndexPage page{.open_session = cash_service::get_open_session(ctx.db(), shop),
        .sessions = cash_service::list_sessions(ctx.db(), {.boutique_id = shop, .days = days}), .days = days,
        .boutiques = boutique_service::list_boutiques(ctx.db()), .staff = staff_names(ctx.db())};
    if (page.open_session)
        page.open_summary = cash_service::session_summary(ctx.db(), *page.open_session);
    return page;
}

Response show_index(RequestContext& ctx)
{
    const int days =
        static_cast<int>(ctx.query_int("days", 1, MAX_LIST_DAYS).value_or(cash_service::DEFAULT_LIST_DAYS));
    return render(ctx, "cash_index.html", index_page(ctx, days).to_data());
}

Response open_session(RequestContext& ctx)
{
    const Form& form = ctx.form();
    const records::User& user = ctx.signed_in_user();
    const core::Outcome<records::CashSession> opened = cash_service::open_session(ctx.db(), user.id,
        user.boutique_id, optional_amount(form, "opening_amount", 0.0), form.long_text("notes").value_or(""));
    if (opened.ok)
        return see_other(session_path(opened.object->id));
    CashIndexPage page = index_page(ctx, cash_service::DEFAULT_LIST_DAYS);
    page.form = form.values();
    page.error = opened.message;
    return render(ctx, "cash_index.html", page.to_data());
}

// ---- A session.

/// The session of the URL that the user may see; nothing for a missing one or another shop's.
std::optional<SessionDetails> visible_session(RequestContext& ctx)
{
    return scoping::visible(ctx.signed_in_user(), cash_service::get_session(ctx.db(), ctx.path_id("session_id")));
}

std::string currency_of(RequestContext& ctx, const SessionDetails& details)
{
    return ShopCurrencies(boutique_service::list_boutiques(ctx.db())).label(details.session.boutique_id);
}

CashSessionPage session_page(RequestContext& ctx, SessionDetails details)
{
    cash_service::SessionSummary summary = cash_service::session_summary(ctx.db(), details.session);
    std::string currency = currency_of(ctx, details);
    return CashSessionPage{.details = std::move(details), .summary = std::move(summary), .staff = staff_names(ctx.db()),
        .currency = std::move(currency)};
}

Response show_session(RequestContext& ctx)
{
    std::optional<SessionDetails> details = visible_session(ctx);
    if (!details)
        return see_other("/cash");
    return render(ctx, "cash_session.html", session_page(ctx, std::move(*details)).to_data());
}

/// The session's page again, reloaded, with the action's outcome.
Response after_action(RequestContext& ctx, std::int64_t session_id, bool ok, const std::string& message)
{
    std::optional<SessionDetails> details = cash_service::get_session(ctx.db(), session_id);
    if (!details)
        return see_other("/cash");
    CashSessionPage page = session_page(ctx, std::move(*details));
    if (ok) {
        page.success = message;
    } else {
        page.error = message;
        page.form = ctx.form().values();
    }
    return render(ctx, "cash_session.html", page.to_data());
}

Response add_movement(RequestContext& ctx)
{
    const std::optional<SessionDetails> details = visible_session(ctx);
    if (!details)
        return see_other("/cash");
    const Form& form = ctx.form();
    // A label of spaces gets the service's own message rather than the form's 422.
    const std::string kind = form.required("kind");
    const double amount = required_amount(form, "amount");
    const std::string label = form.required("label", BlankField::Accepted);
    const core::Outcome<records::CashMovement> recorded = cash_service::add_movement(ctx.db(), details->session.id,
        ctx.signed_in_user().id, kind, amount, label, form.long_text("note").value_or(""));
    return after_action(ctx, details->session.id, recorded.ok, recorded.message);
}

Response close_session(RequestContext& ctx)
{
    const std::optional<SessionDetails> details = visible_session(ctx);
    if (!details)
        return see_other("/cash");
    const Form& form = ctx.form();
    const core::Outcome<records::CashSession> closed = cash_service::close_session(ctx.db(), details->session.id,
        ctx.signed_in_user().id, required_amount(form, "counted_amount"), form.long_text("notes").value_or(""));
    if (closed.ok)
        return see_other(session_path(details->session.id) + "/report");
    return after_action(ctx, details->session.id, false, closed.message);
}

// ---- The Z report.

Response render_report(RequestContext& ctx, SessionDetails details, const std::optional<core::Outcome<>>& outcome)
{
    const std::int64_t session_id = details.session.id;
    CashSessionPage session = session_page(ctx, std::move(details));
    CashReportPage page{.details = std::move(session.details), .summary = std::move(session.summary),
        .payments = invoice_service::session_payments(ctx.db(), session_id), .staff = std::move(session.staff),
        .currency = std::move(session.currency),
        .can_see_pii = permissions::can_see_client_pii(ctx.signed_in_user().role)};
    page.clients = invoice_service::clients_of(ctx.db(), page.payments);
    if (outcome)
        (outcome->ok ? page.success : page.error) = outcome->message;
    return render(ctx, "cash_report.html", page.to_data());
}

Response show_report(RequestContext& ctx)
{
    std::optional<SessionDetails> details = visible_session(ctx);
    if (!details)
        return see_other("/cash");
    return render_report(ctx, std::move(*details), std::nullopt);
}

} // namespace

Response show_report_after_action(RequestContext& ctx, std::int64_t session_id, const core::Outcome<>& outcome)
{
    std::optional<SessionDetails> details = cash_service::get_session(ctx.db(), session_id);
    if (!details)
        return see_other("/cash");
    return render_report(ctx, std::move(*details), outcome);
}

void register_cash_routes(Router& router)
{
    router.get("/cash", show_index, require_module("cash", "read"));
    router.post("/cash/open", open_session, require_module("cash", "write"));
    router.get("/cash/sessions/{session_id:int}", show_session, require_module("cash", "read"));
    router.post("/cash/sessions/{session_id:int}/movements", add_movement, require_module("cash", "write"));
    router.post("/cash/sessions/{session_id:int}/close", close_session, require_module("cash", "write"));
    router.get("/cash/sessions/{session_id:int}/report", show_report, require_module("cash", "read"));
}

} // namespace web
