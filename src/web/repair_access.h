#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "services/repair_service.h"
#include "web/context.h"

// What the routes acting on one repair share: the repair of the URL within the user's sight, and its page.
namespace web {

/// The repair of the URL's "{repair_id}" that the user may see; nothing for a missing one or another shop's.
std::optional<repair_service::RepairDetails> visible_repair(RequestContext& ctx);

/// "/repairs/{id}": the repair's page, where its actions send the user back.
std::string repair_path(std::int64_t repair_id);

} // namespace web
