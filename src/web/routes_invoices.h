#pragma once

#include <cstdint>

#include "core/outcome.h"
#include "web/http.h"

namespace web {

class RequestContext;
class Router;

/// The invoice and payment pages: the list "/invoices", an invoice "/invoices/{invoice_id}" with its payment
/// "/invoices/{invoice_id}/pay" and its cancellation "/invoices/{invoice_id}/cancel", the payments overview
/// "/payments", and the hand-off from a repair's page "/repairs/{repair_id}/invoice".
void register_invoice_routes(Router& router);

/// The invoice's page again after an action printed from it, with the action's message as `success` or `error`; an
/// invoice gone meanwhile sends to the list.
Response show_invoice_after_action(RequestContext& ctx, std::int64_t invoice_id, const core::Outcome<>& outcome);

} // namespace web
