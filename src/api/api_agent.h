#pragma once

namespace web {
class Router;
}

namespace api {

/// GET "/api/agent/suivi": the WhatsApp tracking assistant's one door, open only to its token (header
/// "X-ORVA-Agent-Token"). Without a configured token it answers as a route that does not exist.
void register_agent_routes(web::Router& router);

} // namespace api
