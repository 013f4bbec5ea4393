#pragma once

namespace web {

class Router;

/// The backup page "/admin/backups" (administrators: module "settings"): the list of backups with their size and
/// age, the free space, the copy folder, and the actions create, download, restore and delete. A backup or a
/// restore runs off the request thread; the page polls "/admin/backups/progress" and shows the outcome at the end.
void register_backup_routes(Router& router);

} // namespace web
