#pragma once

namespace web {

class Router;

/// The owner's summary page "/patron", for the owner's phone.
void register_patron_routes(Router& router);

} // namespace web
