#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"

namespace records {

/// A repair job, from intake to delivery.
struct Repair {
    std::int64_t id = 0;
    std::string reference;
    std::int64_t client_id = 0;
    std::optional<std::int64_t> technician_id;
    std::optional<std::int64_t> boutique_id;
    std::optional<std::string> device_brand;
    std::optional<std::string> device_model;
    std::optional<std::string> serial_number;
    std::optional<std::string> problem_desc;
    std::optional<std::string> diagnostic;
    std::optional<std::string> travaux;
    std::string status = "reçu";
    std::string priority = "medium";
    std::optional<double> estimated_cost = 0.0;
    std::optional<double> final_cost;
    double deposit_amount = 0.0;
    std::int64_t warranty_days = 90;
    std::optional<std::string> devis_notes;
    std::optional<std::string> devis_valid_until;  // "YYYY-MM-DD"
    std::optional<core::DateTime> devis_accepted_at;
    std::optional<std::string> portal_token;
    std::optional<std::string> signature_depot;
    std::optional<std::string> signature_retrait;
    core::DateTime created_at{};
    core::DateTime updated_at{};
    std::optional<core::DateTime> completed_at;
};

/// One status change or staff note of a repair.
struct RepairHistory {
    std::int64_t id = 0;
    std::int64_t repair_id = 0;
    std::string status;
    std::optional<std::string> note;
    std::optional<std::int64_t> author_id;
    core::DateTime created_at{};
};

/// A stock item consumed by a repair, at the price of the day it was used.
struct RepairComponent {
    std::int64_t id = 0;
    std::int64_t repair_id = 0;
    std::int64_t component_id = 0;
    std::int64_t quantity = 1;
    double unit_price_at_use = 0.0;
    core::DateTime created_at{};
};

} // namespace records
