#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"

namespace records {

/// A stock item of the installation's single stock.
struct Component {
    std::int64_t id = 0;
    std::string reference;
    std::string name;
    std::optional<std::string> category;
    std::optional<std::string> description;
    std::int64_t quantity = 0;
    double unit_price = 0.0;
    std::int64_t stock_alert_threshold = 0;
    std::optional<std::string> supplier;
    std::optional<std::string> location;
    std::optional<std::string> barcode;
    bool actif = true;
    core::DateTime created_at{};
    core::DateTime updated_at{};

    bool is_low_stock() const { return quantity <= stock_alert_threshold; }
};

/// One change of a component's quantity.
struct StockMovement {
    std::int64_t id = 0;
    std::int64_t component_id = 0;
    std::int64_t delta = 0;
    std::string reason;
    std::optional<std::int64_t> repair_id;
    std::optional<std::int64_t> user_id;
    std::optional<std::string> note;
    core::DateTime created_at{};
};

} // namespace records
