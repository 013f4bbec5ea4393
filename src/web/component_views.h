#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/component.h"
#include "services/component_service.h"
#include "web/http.h"
#include "web/render.h"

// View models of the component and stock pages. The stock's value reaches the list only for the roles that may
// see it: for the others the page's values do not hold it, whatever the template does.
namespace web {

/// "components_list.html".
struct ComponentListPage {
    std::vector<records::Component> components;
    std::string search;
    bool only_low_stock = false;
    std::optional<component_service::StockValue> stock_value;

    Values to_data() const;
};

/// "component_form.html": an empty form for a new component, or one component's record.
struct ComponentFormPage {
    std::optional<records::Component> component;
    /// The values as submitted, to refill the fields after a refusal.
    std::optional<NameValues> form;
    std::optional<std::string> error;
    std::optional<std::string> success;

    Values to_data() const;
};

/// "stock_movements.html".
struct StockMovementsPage {
    std::vector<component_service::MovementEntry> movements;
    /// The active components, by name, for the filter.
    std::vector<component_service::ComponentChoice> components;
    std::optional<std::int64_t> selected_component_id;
    std::optional<std::string> reason_filter;
    std::int64_t days = 30;

    Values to_data() const;
};

/// "barcode_scan.html".
Values barcode_scan_data();

} // namespace web
