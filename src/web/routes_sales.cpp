#include "web/routes_sales.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "documents/printer_config.h"
#include "services/boutique_service.h"
#include "services/cash_service.h"
#include "services/client_service.h"
#include "services/component_service.h"
#include "services/permissions.h"
#include "services/sale_service.h"
#include "services/scoping.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/render.h"
#include "web/printing.h"
#include "web/router.h"
#include "web/sale_views.h"

namespace web {

namespace {

using nlohmann::json;
using sale_service::SaleCreate;
using sale_service::SaleDetails;
using sale_service::SaleLineCreate;

constexpr int MAX_LIST_DAYS = 365;
/// A lookup that finds nothing lists the sales of this many days, where the ticket may be looked for by eye.
constexpr int LOOKUP_DAYS = 90;
constexpr std::int64_t DEFAULT_SEARCH_LIMIT = 20;
constexpr std::int64_t MAX_SEARCH_LIMIT = 50;

bool sees_pii(const RequestContext& ctx)
{
    return permissions::can_see_client_pii(ctx.signed_in_user().role);
}

/// The shop the counter works for: the signed-in user's, none for a user of no shop (who then sees every shop).
std::optional<std::int64_t> user_shop(const RequestContext& ctx)
{
    return ctx.signed_in_user().boutique_id;
}

std::string sale_path(std::int64_t sale_id)
{
    return "/sales/" + std::to_string(sale_id);
}

/// A query value that selects something; nothing when absent or empty.
std::optional<std::string> query_choice(const RequestContext& ctx, std::string_view name)
{
    std::optional<std::string> value = ctx.query(name);
    if (value && value->empty())
        return std::nullopt;
    return value;
}

CounterState counter_state(RequestContext& ctx)
{
    const std::optional<std::int64_t> shop = user_shop(ctx);
    return CounterState{.today = sale_service::today_summary(ctx.db(), shop),
        .open_session = cash_service::get_open_session(ctx.db(), shop),
        .currency = ShopCurrencies(boutique_service::list_boutiques(ctx.db())).label(shop)};
}

// ---- The list and the lookup.

Response render_list(RequestContext& ctx, const sale_service::SaleFilter& filter,
    std::optional<std::string> lookup = std::nullopt, std::optional<std::string> error = std::nullopt)
{
    SaleListPage page{.sales = sale_service::list_sales(ctx.db(), filter), .staff = staff_names(ctx.db()),
        .counter = counter_state(ctx), .currencies = ShopCurrencies(boutique_service::list_boutiques(ctx.db())),
        .status_filter = filter.status, .days = filter.days, .can_see_pii = sees_pii(ctx),
        .lookup = std::move(lookup), .error = std::move(error)};
    page.clients = sale_service::clients_of(ctx.db(), page.sales);
    return render(ctx, "sales_list.html", page.to_data());
}

Response show_list(RequestContext& ctx)
{
    return render_list(ctx, sale_service::SaleFilter{
        .visible_to_shop = scoping::effective_boutique(ctx.signed_in_user(), std::nullopt),
        .status = query_choice(ctx, "status"),
        .days = static_cast<int>(ctx.query_int("days", 1, MAX_LIST_DAYS).value_or(sale_service::DEFAULT_LIST_DAYS))});
}

Response lookup_sale(RequestContext& ctx)
{
    const std::string text = ctx.query("q").value_or("");
    const std::optional<SaleDetails> found =
        scoping::visible(ctx.signed_in_user(), sale_service::get_sale_by_reference(ctx.db(), text));
    if (found)
        return see_other(sale_path(found->sale.id));
    return render_list(ctx,
        sale_service::SaleFilter{
            .visible_to_shop = scoping::effective_boutique(ctx.signed_in_user(), std::nullopt), .days = LOOKUP_DAYS},
        text, "Aucune vente trouvée pour « " + text + " »");
}

// ---- Ringing up.

/// A whole number of a cart line: a JSON integer, or a text holding one.
std::optional<std::int64_t> whole_number(const json& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::optional<std::int64_t>(value.get<std::int64_t>())
                   : std::nullopt;
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_string())
        return core::parse_int(core::trim(value.get<std::string>()));
    return std::nullopt;
}

/// A number of a cart line: a JSON number, or a text holding one ("nan" and "inf" included, for the line's checks
/// to refuse them by name).
std::optional<double> real_number(const json& value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string())
        return core::parse_double(core::trim(value.get<std::string>()));
    return std::nullopt;
}

/// One element of `lines_json` as a checked cart line.
core::Outcome<SaleLineCreate> cart_line(const json& element)
{
    if (!element.is_object())
        return core::refuse<SaleLineCreate>("objet attendu");
    SaleLineCreate line;
    if (const auto id = element.find("component_id"); id != element.end() && !id->is_null()) {
        line.component_id = whole_number(*id);
        if (!line.component_id)
            return core::refuse<SaleLineCreate>("Composant : nombre entier attendu");
    }
    if (const auto label = element.find("label"); label != element.end() && label->is_string())
        line.label = label->get<std::string>();
    const auto price = element.find("unit_price");
    const std::optional<double> unit_price = price == element.end() ? std::nullopt : real_number(*price);
    if (!unit_price)
        return core::refuse<SaleLineCreate>("Prix unitaire : nombre attendu");
    line.unit_price = *unit_price;
    if (const auto quantity = element.find("quantity"); quantity != element.end()) {
        const std::optional<std::int64_t> number = whole_number(*quantity);
        if (!number)
            return core::refuse<SaleLineCreate>("Quantité : nombre entier attendu");
        line.quantity = *number;
    }
    return sale_service::validate(std::move(line));
}

/// The cart of the screen's form: `lines_json` and the sale's own fields.
core::Outcome<SaleCreate> posted_cart(const Form& form)
{
    const json lines = json::parse(form.text("lines_json").value_or("[]"), nullptr, false);
    if (lines.is_discarded())
        return core::refuse<SaleCreate>("Panier illisible");
    if (!lines.is_array() || lines.empty())
        return core::refuse<SaleCreate>(std::string(sale_service::EMPTY_CART));
    SaleCreate cart;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        core::Outcome<SaleLineCreate> line = cart_line(lines[i]);
        if (!line.ok)
            return core::refuse<SaleCreate>("Lignes invalides : Ligne " + std::to_string(i + 1) + " : " + line.message);
        cart.lines.push_back(std::move(*line.object));
    }
    // A client id that is not a whole number makes an anonymous sale; a discount that reads as no number is none.
    cart.client_id = form.integer("client_id");
    cart.discount = core::parse_double(core::trim(form.text("discount").value_or(""))).value_or(0.0);
    cart.notes = form.long_text("notes");
    return core::accept(std::move(cart));
}

/// The amount to take at once: none when left empty, 0 when it reads as no number; refused when it is no finite
/// number ("nan", "inf"), before anything is created.
core::Outcome<double> posted_pay_amount(const Form& form)
{
    const std::optional<std::string> text = form.text("pay_amount");
    if (!text)
        return core::accept(0.0);
    const double amount = core::parse_double(core::trim(*text)).value_or(0.0);
    if (!std::isfinite(amount))
        return core::refuse<double>("Montant à encaisser invalide : nombre attendu");
    return core::accept(amount);
}

Response show_new(RequestContext& ctx)
{
    return render(ctx, "sale_new.html", SaleNewPage{.counter = counter_state(ctx)}.to_data());
}

/// The client picked on the screen, when the user may see it: a client of another shop counts as missing.
std::optional<records::Client> picked_client(RequestContext& ctx, std::optional<std::int64_t> client_id)
{
    if (!client_id)
        return std::nullopt;
    return scoping::visible(ctx.signed_in_user(), client_service::get_client(ctx.db(), *client_id));
}

Response refuse_cart(RequestContext& ctx, std::string message)
{
    SaleNewPage page{.counter = counter_state(ctx), .client = picked_client(ctx, ctx.form().integer("client_id")),
        .can_see_pii = sees_pii(ctx), .form = ctx.form().values(), .error = std::move(message)};
    return render(ctx, "sale_new.html", page.to_data());
}

/// The ticket of a sale just rung up with `auto_print`: a shop printing through its local agent gets the sale page,
/// which hands the ticket to the agent from the browser; any other printer gets it now, and a printer that fails
/// leaves the sale as it is (its page prints it again).
Response print_at_once(RequestContext& ctx, std::int64_t sale_id)
{
    if (ctx.form().text("auto_print").value_or("") != "1")
        return see_other(sale_path(sale_id));
    const std::optional<SaleDetails> details = sale_service::get_sale(ctx.db(), sale_id);
    const std::optional<records::Boutique> shop = print_shop(ctx, details ? details->sale.boutique_id : std::nullopt);
    if (documents::config_from_boutique(shop ? &*shop : nullptr).kind == "bridge")
        return see_other(sale_path(sale_id) + "?autoprint=1");
    if (details)
        print_ticket(sale_receipt(*details, shop), shop);
    return see_other(sale_path(sale_id));
}

Response create_sale(RequestContext& ctx)
{
    core::Outcome<SaleCreate> cart = posted_cart(ctx.form());
    if (!cart.ok)
        return refuse_cart(ctx, cart.message);
    const core::Outcome<double> pay_amount = posted_pay_amount(ctx.form());
    if (!pay_amount.ok)
        return refuse_cart(ctx, pay_amount.message);
    // Another shop's client counts as missing; one missing altogether is the service's to refuse, in its order.
    if (const std::optional<std::int64_t> client_id = cart.object->client_id) {
        const std::optional<records::Client> client = client_service::get_client(ctx.db(), *client_id);
        if (client && !scoping::is_allowed(ctx.signed_in_user(), *client))
            return refuse_cart(ctx, "Client #" + std::to_string(*client_id) + " introuvable");
    }

    const records::User& user = ctx.signed_in_user();
    const core::Outcome<records::Sale> sold =
        sale_service::create_sale(ctx.db(), std::move(*cart.object), user.id, user.boutique_id);
    if (!sold.ok)
        return refuse_cart(ctx, sold.message);
    const std::int64_t sale_id = sold.object->id;
    if (*pay_amount.object > 0) {
        const core::Outcome<records::Payment> paid = sale_service::add_payment(ctx.db(), sale_id,
            {.amount = *pay_amount.object, .method = ctx.form().text("pay_method").value_or("")}, user.id);
        // The sale stays, unpaid: its page shows why, and takes the payment again.
        if (!paid.ok)
            return see_other(sale_path(sale_id) + "?error=" + percent_encode(paid.message));
    }
    return print_at_once(ctx, sale_id);
}

// ---- A sale and its actions.

/// The sale of the URL that the user may see; nothing for a missing one or another shop's.
std::optional<SaleDetails> visible_sale(RequestContext& ctx)
{
    return scoping::visible(ctx.signed_in_user(), sale_service::get_sale(ctx.db(), ctx.path_id("sale_id")));
}

Response render_detail(RequestContext& ctx, SaleDetails details, std::optional<std::string> error = std::nullopt,
    std::optional<std::string> success = std::nullopt)
{
    std::string currency = ShopCurrencies(boutique_service::list_boutiques(ctx.db())).label(details.sale.boutique_id);
    SaleDetailPage page{.details = std::move(details), .staff = staff_names(ctx.db()), .currency = std::move(currency),
        .can_see_pii = sees_pii(ctx), .error = std::move(error), .success = std::move(success)};
    // A refused payment keeps what was typed.
    if (page.error && !ctx.form().values().empty())
        page.form = ctx.form().values();
    return render(ctx, "sale_detail.html", page.to_data());
}

Response show_sale(RequestContext& ctx)
{
    std::optional<SaleDetails> details = visible_sale(ctx);
    if (!details)
        return see_other("/sales");
    return render_detail(ctx, std::move(*details), query_choice(ctx, "error"), query_choice(ctx, "success"));
}

Response pay_sale(RequestContext& ctx)
{
    const std::optional<SaleDetails> details = visible_sale(ctx);
    if (!details)
        return see_other("/sales");
    const core::Outcome<records::Payment> paid =
        sale_service::add_payment(ctx.db(), details->sale.id, posted_payment(ctx.form()), ctx.signed_in_user().id);
    std::optional<SaleDetails> reloaded = sale_service::get_sale(ctx.db(), details->sale.id);
    if (!reloaded)
        return see_other("/sales");
    if (paid.ok)
        return render_detail(ctx, std::move(*reloaded), std::nullopt, paid.message);
    return render_detail(ctx, std::move(*reloaded), paid.message);
}

Response cancel_sale(RequestContext& ctx)
{
    const std::optional<SaleDetails> details = visible_sale(ctx);
    if (!details)
        return see_other("/sales");
    const core::Outcome<> cancelled = sale_service::cancel_sale(
        ctx.db(), details->sale.id, ctx.signed_in_user().id, ctx.form().text("reason"));
    return see_other(sale_path(details->sale.id) + (cancelled.ok ? "?success=" : "?error=") +
                     percent_encode(cancelled.message));
}

// ---- The screen's component search.

json search_item(const records::Component& component)
{
    return json{{"id", component.id}, {"reference", component.reference}, {"name", component.name},
        {"category", component.category.value_or("")}, {"unit_price", component.unit_price},
        {"quantity", component.quantity}, {"barcode", component.barcode.value_or("")},
        {"in_stock", component.quantity > 0}};
}

Response search_components(RequestContext& ctx)
{
    const std::string text = core::trim(ctx.search_text("q"));
    const std::int64_t limit =
        std::clamp<std::int64_t>(ctx.query_int("limit").value_or(DEFAULT_SEARCH_LIMIT), 1, MAX_SEARCH_LIMIT);
    json results = json::array();
    if (!text.empty()) {
        // A scanner types the exact barcode: that item alone, even out of stock, so the cashier sees why.
        if (const std::optional<records::Component> scanned = component_service::find_by_barcode(ctx.db(), text))
            results.push_back(search_item(*scanned));
        else
            for (const records::Component& component :
                component_service::search_components(ctx.db(), text, static_cast<int>(limit)))
                results.push_back(search_item(component));
    }
    return json_text(json{{"results", std::move(results)}}.dump(-1, ' ', false, json::error_handler_t::replace));
}

} // namespace

Response show_sale_after_action(RequestContext& ctx, std::int64_t sale_id, const core::Outcome<>& outcome)
{
    std::optional<SaleDetails> details = sale_service::get_sale(ctx.db(), sale_id);
    if (!details)
        return see_other("/sales");
    if (outcome.ok)
        return render_detail(ctx, std::move(*details), std::nullopt, outcome.message);
    return render_detail(ctx, std::move(*details), outcome.message);
}

void register_sale_routes(Router& router)
{
    router.get("/sales", show_list, require_module("sales", "read"));
    router.get("/sales/new", show_new, require_module("sales", "write"));
    router.post("/sales/new", create_sale, require_module("sales", "write"));
    // Before "/sales/{sale_id}", though a sale id is a whole number anyway.
    router.get("/sales/lookup", lookup_sale, require_module("sales", "read"));
    router.get("/sales/{sale_id:int}", show_sale, require_module("sales", "read"));
    router.post("/sales/{sale_id:int}/pay", pay_sale, require_module("sales", "write"));
    router.post("/sales/{sale_id:int}/cancel", cancel_sale, require_module("sales", "delete"));
    router.get("/api/sales/components/search", search_components, require_module("sales", "read"));
}

} // namespace web
