#pragma once

namespace web {
class Router;
}

namespace api {

/// "/api/invoices": the invoices the user may see, one invoice, the invoice of a finished repair, a payment into the
/// open cash session of the repair's shop, and cancellation.
void register_invoice_routes(web::Router& router);

} // namespace api
