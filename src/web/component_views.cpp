#include "web/component_views.h"

#include <array>
#include <string_view>
#include <utility>

#include "core/formatting.h"
#include "web/values.h"

namespace web {

namespace {

using records::Component;

/// The form fields of a component, in form order.
constexpr const char* COMPONENT_FORM_FIELDS[] = {"reference", "name", "category", "description", "quantity",
    "unit_price", "stock_alert_threshold", "supplier", "location", "barcode", "actif"};

/// The reasons the system writes, with the label the log shows; any other reason shows as stored.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> REASON_LABELS{{
    {"in", "Entrée stock"},
    {"out", "Sortie stock"},
    {"adjust", "Ajustement inventaire"},
    {"repair", "Réparation"},
    {"sale", "Vente"},
}};

/// A row of the component table: what the table shows, and no more (a list page renders 500 of them).
Values list_row(const Component& component)
{
    Values row;
    row.set("id", std::to_string(component.id));
    row.set("reference", component.reference);
    row.set("name", component.name);
    row.set("category", optional_text(component.category));
    row.set("quantity", std::to_string(component.quantity));
    row.set("is_low_stock", component.is_low_stock());
    row.set("stock_alert_threshold", std::to_string(component.stock_alert_threshold));
    row.set("unit_price", core::format_amount(component.unit_price));
    row.set("location", optional_text(component.location));
    return row;
}

/// The whole record, for its form: the row's values and the rest.
Values component_value(const Component& component)
{
    Values value = list_row(component);
    value.set("description", optional_text(component.description));
    value.set("unit_price_value", input_number(component.unit_price));
    value.set("supplier", optional_text(component.supplier));
    value.set("barcode", optional_text(component.barcode));
    value.set("actif", component.actif);
    value.set("created_at", core::format_day(component.created_at));
    value.set("updated_at", core::format_moment(component.updated_at));
    return value;
}

Values stock_value_data(const component_service::StockValue& stock)
{
    Values value;
    value.set("valeur", core::format_amount(stock.valeur));
    value.set("references", std::to_string(stock.references));
    value.set("pieces", std::to_string(stock.pieces));
    return value;
}

std::string reason_label(std::string_view reason)
{
    for (const auto& [code, label] : REASON_LABELS)
        if (code == reason)
            return std::string(label);
    return std::string(reason);
}

Values movement_value(const component_service::MovementEntry& entry)
{
    const records::StockMovement& movement = entry.movement;
    Values value;
    value.set("id", std::to_string(movement.id));
    value.set("created_at", core::format_moment(movement.created_at));
    value.set("delta", (movement.delta > 0 ? "+" : "") + std::to_string(movement.delta));
    value.set("is_entry", movement.delta > 0);
    value.set("reason", movement.reason);
    value.set("reason_label", reason_label(movement.reason));
    value.set("note", optional_text(movement.note));
    value.set("component_id", std::to_string(movement.component_id));
    value.set("component_reference", entry.component_reference);
    value.set("component_name", entry.component_name);
    value.set("user_name", optional_text(entry.user_name));
    value.set("repair_id", optional_id(movement.repair_id));
    value.set("repair_reference", optional_text(entry.repair_reference));
    return value;
}

Values component_choices(const std::vector<component_service::ComponentChoice>& components,
    std::optional<std::int64_t> selected)
{
    Values list = list_value();
    for (const component_service::ComponentChoice& component : components) {
        Values choice;
        choice.set("id", std::to_string(component.id));
        choice.set("reference", component.reference);
        choice.set("name", component.name);
        choice.set("selected", selected == component.id);
        append(list, std::move(choice));
    }
    return list;
}

Values reason_choices(const std::optional<std::string>& selected)
{
    Values list = list_value();
    for (const auto& [code, label] : REASON_LABELS) {
        Values choice;
        choice.set("code", std::string(code));
        choice.set("label", std::string(label));
        choice.set("selected", selected == code);
        append(list, std::move(choice));
    }
    return list;
}

} // namespace

Values ComponentListPage::to_data() const
{
    Values data;
    Values rows = list_value();
    for (const Component& component : components)
        append(rows, list_row(component));
    data.set("title", "Composants");
    data["components"] = std::move(rows);
    data.set("count", std::to_string(components.size()));
    data.set("search", search);
    data.set("only_low_stock", only_low_stock);
    // Absent, not empty, for the roles without the permission: the template cannot show what it never gets.
    if (stock_value)
        data["stock_value"] = stock_value_data(*stock_value);
    return data;
}

Values ComponentFormPage::to_data() const
{
    Values data;
    data.set("title", component ? "Composant" : "Nouveau composant");
    data["component"] = component ? component_value(*component) : Values{false};
    data["form"] = submitted_form(form, COMPONENT_FORM_FIELDS);
    if (error)
        data.set("error", *error);
    if (success)
        data.set("success", *success);
    return data;
}

Values StockMovementsPage::to_data() const
{
    Values data;
    Values rows = list_value();
    for (const component_service::MovementEntry& entry : movements)
        append(rows, movement_value(entry));
    data.set("title", "Mouvements de stock");
    data["movements"] = std::move(rows);
    data.set("count", std::to_string(movements.size()));
    data["components"] = component_choices(components, selected_component_id);
    data.set("selected_component_id", optional_id(selected_component_id));
    data.set("reason_filter", optional_text(reason_filter));
    data["reasons"] = reason_choices(reason_filter);
    data.set("days", std::to_string(days));
    return data;
}

Values barcode_scan_data()
{
    Values data;
    data.set("title", "Scanner un code-barres");
    data.set("active_module", "components");
    return data;
}

} // namespace web
