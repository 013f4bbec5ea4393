#pragma once

namespace web {

class Router;

/// The shop pages: creation "/admin/boutiques/new", a shop's form "/admin/boutiques/{id}" with its logo upload
/// and deletion, and the public logo "/boutique-logo/{id}". Any holder of the settings permission manages every
/// shop: these pages are not scoped to the user's shop.
void register_boutique_routes(Router& router);

} // namespace web
