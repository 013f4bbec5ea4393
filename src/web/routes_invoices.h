#pragma once

namespace web {

class Router;

/// The invoice and payment pages: the list "/invoices", an invoice "/invoices/{invoice_id}" with its payment
/// "/invoices/{invoice_id}/pay" and its cancellation "/invoices/{invoice_id}/cancel", the payments overview
/// "/payments", and the hand-off from a repair's page "/repairs/{repair_id}/invoice".
void register_invoice_routes(Router& router);

} // namespace web
