#pragma once

namespace web {
class Router;
}

namespace api {

/// The client's signatures drawn on a repair's page, posted by its script as JSON: POST
/// "/repairs/{repair_id}/signature" {"kind": "depot" or "retrait", "data": PNG data URL} stores one (answers
/// {"ok": true}, or {"ok": false, "error"} with 400 or 404), POST "/repairs/{repair_id}/signature/clear" {"kind"}
/// empties one.
void register_signature_routes(web::Router& router);

} // namespace api
