#pragma once

namespace web {

class Router;

/// The repair pages: the list "/repairs" and its live-search fragment "/repairs/list", the intake "/repairs/new",
/// a repair's page "/repairs/{repair_id}" and its actions (update, status, components, delete). The fixed paths are
/// registered before the repair's page.
void register_repair_routes(Router& router);

/// The photos of a repair: the upload "/repairs/{repair_id}/photos", the file of one photo
/// "/repairs/{repair_id}/photos/{photo_id}" and its deletion.
void register_photo_routes(Router& router);

} // namespace web
