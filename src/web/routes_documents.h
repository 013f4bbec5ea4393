#pragma once

namespace web {

class Router;

/// The shop's A4 documents answered inline to the browser: the repair intake sheet "/repairs/{repair_id}/pdf".
void register_document_routes(Router& router);

} // namespace web
