#pragma once

namespace web {

class Router;

/// The component pages: the list "/components", creation "/components/new", the scan page "/components/scan", the
/// label sheets "/components/labels.pdf" and "/components/{comp_id}/label.pdf", a component's record
/// "/components/{comp_id}" with its stock adjustment ".../stock" and deletion ".../delete", the movement log
/// "/stock", and the scan page's lookup "/api/components/barcode/{code}". The fixed paths are registered before the
/// component's record.
void register_component_routes(Router& router);

} // namespace web
