#pragma once

namespace web {

class Router;

/// The printer settings of the user's shop "/admin/printer", their save, the test ticket
/// "/admin/printer/test.bin" and its direct print "/admin/printer/test", and the previews of the test ticket and
/// of the stickers "/admin/printer/preview.png".
void register_printer_routes(Router& router);

} // namespace web
