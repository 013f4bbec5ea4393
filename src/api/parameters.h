#pragma once

#include <cstdint>
#include <limits>

#include "web/route_doc.h"

// The query parameters that several API lists share.
namespace api {

/// A shop asked for; shop staff always get their own shop whatever they ask.
inline const web::QueryParameter SCOPED_BOUTIQUE{.name = "boutique_id", .type = web::QueryParameter::Type::Integer,
    .description = "Boutique demandée ; le personnel rattaché à une boutique obtient toujours la sienne"};

/// A search text: at most 120 characters and 20 words.
inline const web::QueryParameter SEARCH{.name = "search", .type = web::QueryParameter::Type::Search,
    .description = "Texte cherché (120 caractères et 20 mots au plus)", .maximum = 120};

/// Rows to skip before the first one answered (within what the services' int offsets hold).
inline const web::QueryParameter OFFSET{.name = "offset", .type = web::QueryParameter::Type::Integer,
    .description = "Lignes sautées avant la première", .minimum = 0,
    .maximum = std::numeric_limits<std::int32_t>::max(), .default_value = 0};

/// How many rows at most: from 1 to `maximum`, `fallback` when not given.
inline web::QueryParameter limit(std::int64_t maximum, std::int64_t fallback)
{
    return web::QueryParameter{.name = "limit", .type = web::QueryParameter::Type::Integer,
        .description = "Nombre de lignes au plus", .minimum = 1, .maximum = maximum, .default_value = fallback};
}

/// A declared integer parameter that has a default, as an int (its bounds were checked before the handler ran).
inline int bounded(const web::Request& request, const web::QueryParameter& parameter)
{
    return static_cast<int>(web::query_integer(request, parameter).value_or(0));
}

} // namespace api
