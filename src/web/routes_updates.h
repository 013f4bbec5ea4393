#pragma once

namespace web {

class Router;

/// The software updates page "/admin/updates" (administrators: module "settings"): the installed and announced
/// versions, the last check, the check now, the download of the installer (off the request thread: the page polls
/// "/admin/updates/progress"), the installer handed to the browser, its removal, and the update server's address.
void register_update_routes(Router& router);

} // namespace web
