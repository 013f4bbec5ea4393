#include "web/routes_components.h"

#include <chrono>
#include <cmath>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_settings.h"
#include "core/clock.h"
#include "core/text.h"
#include "documents/label_sheet.h"
#include "services/component_service.h"
#include "services/permissions.h"
#include "web/component_views.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/render.h"
#include "web/router.h"

namespace web {

namespace {

using component_service::ComponentCreate;
using component_service::ComponentUpdate;
using records::Component;
namespace label_sheet = documents::label_sheet;

constexpr std::string_view SAVED = "Modifications enregistrées";
constexpr std::string_view MOVEMENT_SAVED = "Mouvement de stock enregistré";
constexpr std::int64_t DEFAULT_DAYS = 30;
constexpr std::int64_t SHEET_COPIES = 1;
constexpr std::int64_t SINGLE_LABEL_COPIES = 12;

// ---- Reading the query and the forms.

/// A yes/no of the query: absent or empty is no; "true", "1", "yes", "on" and their opposites (any case);
/// anything else is refused with 422.
bool query_flag(const RequestContext& ctx, std::string_view name)
{
    const std::string word = core::to_lower_ascii(core::trim(ctx.query(name).value_or("")));
    if (word.empty() || word == "false" || word == "0" || word == "no" || word == "off")
        return false;
    if (word == "true" || word == "1" || word == "yes" || word == "on")
        return true;
    refuse_input({"query", std::string(name)}, "value could not be parsed to a boolean", "type_error.bool");
}

/// An integer of the query, where a filter left empty in a form counts as not given.
std::optional<std::int64_t> given_int(const RequestContext& ctx, std::string_view name,
    std::optional<std::int64_t> min = std::nullopt, std::optional<std::int64_t> max = std::nullopt)
{
    if (core::trim(ctx.query(name).value_or("")).empty())
        return std::nullopt;
    return ctx.query_int(name, min, max);
}

/// A number of the form; a value that does not read as a finite number is dropped, like an empty one.
std::optional<double> number(const Form& form, std::string_view name)
{
    const std::optional<std::string> text = form.text(name);
    const std::optional<double> value = text ? core::parse_double(core::trim(*text)) : std::nullopt;
    return value && std::isfinite(*value) ? value : std::nullopt;
}

ComponentCreate creation_input(const Form& form)
{
    return ComponentCreate{.reference = form.text("reference").value_or(""), .name = form.text("name").value_or(""),
        .category = form.text("category"), .description = form.long_text("description"),
        .quantity = form.integer("quantity").value_or(0), .unit_price = number(form, "unit_price").value_or(0.0),
        .stock_alert_threshold = form.integer("stock_alert_threshold").value_or(0), .supplier = form.text("supplier"),
        .location = form.text("location"), .barcode = form.text("barcode")};
}

ComponentUpdate posted_changes(const Form& form)
{
    return ComponentUpdate{.reference = form.text("reference"), .name = form.text("name"),
        .category = form.text("category"), .description = form.long_text("description"),
        .quantity = form.integer("quantity"), .unit_price = number(form, "unit_price"),
        .stock_alert_threshold = form.integer("stock_alert_threshold"), .supplier = form.text("supplier"),
        .location = form.text("location"), .barcode = form.text("barcode"), .actif = form.boolean("actif")};
}

component_service::StockMovementCreate movement_input(const Form& form, std::int64_t component_id)
{
    const std::optional<long long> delta = parse_integer_input(form.required("delta"));
    if (!delta)
        refuse_input({"body", "delta"}, "value is not a valid integer", "type_error.integer");
    return component_service::StockMovementCreate{.component_id = component_id, .delta = *delta,
        .reason = form.text("reason").value_or(std::string(component_service::DEFAULT_REASON)),
        .note = form.text("note")};
}

// ---- The list and the forms.

Response show_list(RequestContext& ctx)
{
    ComponentListPage page{.search = ctx.search_text("search"), .only_low_stock = query_flag(ctx, "only_low_stock")};
    page.components = component_service::list_components(
        ctx.db(), {.search = page.search, .only_low_stock = page.only_low_stock});
    // The figure is commercially sensitive: it is not even computed for the roles that may not see it.
    if (permissions::has_permission(ctx.signed_in_user().role, "stock_value", "read"))
        page.stock_value = component_service::stock_value(ctx.db());
    return render(ctx, "components_list.html", page.to_data());
}

Response render_form(RequestContext& ctx, const ComponentFormPage& page)
{
    return render(ctx, "component_form.html", page.to_data());
}

std::optional<Component> component_of_path(RequestContext& ctx)
{
    return component_service::get_component(ctx.db(), ctx.path_id("comp_id"));
}

Response new_component_form(RequestContext& ctx)
{
    return render_form(ctx, ComponentFormPage{});
}

Response create_component(RequestContext& ctx)
{
    core::Outcome<Component> created = component_service::create_component(ctx.db(), creation_input(ctx.form()));
    if (!created.ok)
        return render_form(ctx, ComponentFormPage{.form = ctx.form().values(), .error = created.message});
    return see_other("/components/" + std::to_string(created.object->id));
}

Response show_component(RequestContext& ctx)
{
    std::optional<Component> component = component_of_path(ctx);
    if (!component)
        return see_other("/components");
    return render_form(ctx, ComponentFormPage{.component = std::move(component)});
}

Response update_component(RequestContext& ctx)
{
    std::optional<Component> component = component_of_path(ctx);
    if (!component)
        return see_other("/components");
    core::Outcome<Component> updated =
        component_service::update_component(ctx.db(), component->id, posted_changes(ctx.form()));
    if (!updated.ok)
        return render_form(ctx, ComponentFormPage{.component = std::move(component), .form = ctx.form().values(),
                                    .error = updated.message});
    return render_form(ctx, ComponentFormPage{.component = std::move(updated.object), .success = std::string(SAVED)});
}

Response adjust_stock(RequestContext& ctx)
{
    std::optional<Component> component = component_of_path(ctx);
    if (!component)
        return see_other("/components");
    const core::Outcome<records::StockMovement> adjusted = component_service::adjust_stock(
        ctx.db(), movement_input(ctx.form(), component->id), ctx.signed_in_user().id);
    if (!adjusted.ok)
        return render_form(ctx, ComponentFormPage{.component = std::move(component), .error = adjusted.message});
    return render_form(ctx,
        ComponentFormPage{.component = component_of_path(ctx), .success = std::string(MOVEMENT_SAVED)});
}

Response delete_component(RequestContext& ctx)
{
    std::optional<Component> component = component_of_path(ctx);
    if (!component)
        return see_other("/components");
    const core::Outcome<> deleted = component_service::delete_component(ctx.db(), component->id);
    if (!deleted.ok)
        return render_form(ctx, ComponentFormPage{.component = std::move(component), .error = deleted.message});
    return see_other("/components");
}

// ---- Scanning.

Response show_scan_page(RequestContext& ctx)
{
    return render(ctx, "barcode_scan.html", barcode_scan_data());
}

std::string json_of(const nlohmann::ordered_json& value)
{
    // A code typed into the address may hold bytes that are not UTF-8: they must not stop the answer.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Response find_barcode(RequestContext& ctx)
{
    const std::string code = ctx.path_param("code");
    const std::optional<Component> component = component_service::find_by_barcode(ctx.db(), code);
    if (!component)
        return json_text(json_of({{"detail", "Aucun composant pour le code '" + code + "'"}}), 404);
    return json_text(json_of({{"id", component->id}, {"reference", component->reference}, {"name", component->name},
        {"unit_price", component->unit_price}, {"quantity", component->quantity}, {"barcode", *component->barcode}}));
}

// ---- Label sheets.

/// "7,3,99" in that order; a list with anything but integers (blanks around them aside) gives none.
std::vector<std::int64_t> listed_ids(std::string_view text)
{
    std::vector<std::int64_t> ids;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string piece = core::trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (piece.empty())
            continue;
        const std::optional<long long> id = core::parse_int(piece);
        if (!id)
            return {};
        ids.push_back(*id);
    }
    return ids;
}

/// Refuses, before anything is built, a sheet that would tie the server up.
void check_label_count(std::size_t items, std::int64_t copies)
{
    const core::Outcome<> allowed = label_sheet::check_label_count(items, copies);
    if (!allowed.ok)
        throw HttpError(422, allowed.message);
}

Response pdf_of_labels(const std::vector<Component>& items, std::int64_t copies, std::string_view filename)
{
    check_label_count(items.size(), copies);
    return shown_inline(label_sheet::build_label_sheet(items, copies, core::get_default_currency()), filename,
        "application/pdf");
}

Response show_label_sheet(RequestContext& ctx)
{
    const std::int64_t copies = given_int(ctx, "copies").value_or(SHEET_COPIES);
    std::vector<Component> items;
    if (query_flag(ctx, "all")) {
        // One more than a sheet may hold is enough to refuse it.
        items = component_service::list_components(ctx.db(), {.limit = label_sheet::MAX_LABELS + 1});
    } else {
        const std::vector<std::int64_t> ids = listed_ids(ctx.query("ids").value_or(""));
        check_label_count(ids.size(), copies);
        items = component_service::components_in_order(ctx.db(), ids);
    }
    return pdf_of_labels(items, copies, "etiquettes_qr.pdf");
}

Response show_single_label(RequestContext& ctx)
{
    const std::int64_t copies = given_int(ctx, "copies").value_or(SINGLE_LABEL_COPIES);
    std::optional<Component> component = component_of_path(ctx);
    if (!component)
        return see_other("/components");
    const std::string filename = "etiquette_" + component->reference + ".pdf";
    return pdf_of_labels({std::move(*component)}, copies, filename);
}

// ---- The movement log.

Response show_movements(RequestContext& ctx)
{
    StockMovementsPage page{.selected_component_id = given_int(ctx, "component_id"),
        .days = given_int(ctx, "days", 1, 365).value_or(DEFAULT_DAYS)};
    if (const std::optional<std::string> reason = ctx.query("reason"); reason && !reason->empty())
        page.reason_filter = reason;
    page.movements = component_service::list_movements(ctx.db(),
        {.since = core::now_utc() - std::chrono::days(page.days), .component_id = page.selected_component_id,
            .reason = page.reason_filter});
    page.components = component_service::list_component_choices(ctx.db());
    return render(ctx, "stock_movements.html", page.to_data());
}

} // namespace

void register_component_routes(Router& router)
{
    router.get("/components", show_list, require_module("components", "read"));
    router.get("/components/new", new_component_form, require_module("components", "write"));
    router.post("/components/new", create_component, require_module("components", "write"));
    router.get("/components/scan", show_scan_page, require_module("components", "read"));
    router.get("/components/labels.pdf", show_label_sheet, require_module("components", "read"));
    router.get("/components/{comp_id:int}/label.pdf", show_single_label, require_module("components", "read"));
    router.get("/components/{comp_id:int}", show_component, require_module("components", "read"));
    router.post("/components/{comp_id:int}", update_component, require_module("components", "write"));
    router.post("/components/{comp_id:int}/stock", adjust_stock, require_module("stock", "write"));
    router.post("/components/{comp_id:int}/delete", delete_component, require_module("components", "delete"));
    router.get("/stock", show_movements, require_module("stock", "read"));
    router.get("/api/components/barcode/{code}", find_barcode, require_module("components", "read"));
}

} // namespace web
