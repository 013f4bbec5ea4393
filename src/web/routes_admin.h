#pragma once

namespace web {

class Router;

/// The administration pages: staff accounts under "/admin/users", the settings home "/admin/settings" with the
/// shop pages (see routes_boutiques.h), and the general settings "/admin/settings/general". They are not scoped
/// to the user's shop: an administrator attached to a shop still manages every account and every shop.
void register_admin_routes(Router& router);

} // namespace web
