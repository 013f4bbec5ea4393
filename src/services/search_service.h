#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/forward.h"

// The search palette: clients, repairs, invoices and components at once, in one ranked list. Each entity is looked
// for with the substring search of its own list, only when the role may read it, within the user's shop; clients'
// personal data is masked for the roles that may not see it.
namespace search_service {

inline constexpr int DEFAULT_LIMIT_PER_ENTITY = 5;
/// A shorter query finds nothing: one letter would match most of the workshop.
inline constexpr std::size_t MIN_QUERY_CHARACTERS = 2;

struct SearchHit {
    std::string entity;    // "client", "repair", "invoice" or "component"
    std::string icon;
    std::string title;
    std::string subtitle;
    std::string url;
    int rank = 0;          // lower first
};

/// The hits of every entity the role may read, at most `limit_per_entity` each, sorted by rank then title. A hit
/// whose title starts with the query (case aside) ranks 5 lower, one whose title contains it 2 lower. The shop is
/// the user's own (none: every shop).
std::vector<SearchHit> search_global(db::Session& session, std::string_view query, std::string_view role,
    std::optional<std::int64_t> boutique_id, int limit_per_entity = DEFAULT_LIMIT_PER_ENTITY);

} // namespace search_service
