#pragma once

namespace web {

class Router;

/// Files that browsers look for at the root of the site: the service worker ("/sw.js", whose address fixes the
/// pages it controls), the web manifest and the favicon.
void register_asset_routes(Router& router);

} // namespace web
