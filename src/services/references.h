#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The references of numbered records ("ORV-7K2Q" for a repair, "FAC-..." for an invoice, "TKT-..." for a counter
// sale, "CASH-..." for a cash session): a prefix, a hyphen and random symbols. They are unique but not sequential,
// so a reference tells nobody how many records the shop holds.
namespace references {

/// The symbols a reference is drawn from.
inline constexpr std::string_view SYMBOLS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
inline constexpr std::size_t DEFAULT_LENGTH = 4;

/// "{prefix}-" and `length` symbols, each drawn independently and uniformly from SYMBOLS with the system's
/// cryptographically secure source (throws std::runtime_error when that source fails).
std::string make_reference(std::string_view prefix = "ORV", std::size_t length = DEFAULT_LENGTH);

/// Draws references until `taken` says that no record bears the drawn one. The caller checks inside its write
/// transaction, and the column's unique index refuses what two simultaneous writers would both draw.
std::string make_unused_reference(std::string_view prefix, const std::function<bool(const std::string&)>& taken,
    std::size_t length = DEFAULT_LENGTH);

} // namespace references
