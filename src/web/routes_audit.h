#pragma once

namespace web {

class Router;

/// The audit journal "/admin/audit": filtered by action prefix, period and user, 50 entries a page, every shop.
void register_audit_routes(Router& router);

} // namespace web
