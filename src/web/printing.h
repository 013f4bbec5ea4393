#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/outcome.h"
#include "records/boutique.h"
#include "services/sale_service.h"
#include "web/http.h"

// What the routes that print share: the shop a record is printed for, its currency, the ".bin" download of ticket
// bytes, their direct print with the shop's transport, and the address that begins the tracking links.
namespace web {

class RequestContext;

/// The record's own shop when it has one that still exists, else the shop of the user (their own, else the first
/// active one); nothing when the workshop has no shop.
std::optional<records::Boutique> print_shop(RequestContext& ctx, std::optional<std::int64_t> record_shop);
/// That shop's currency, or the default currency without a shop.
std::string print_currency(const std::optional<records::Boutique>& shop);

/// Ticket bytes as the attachment "{file_name}", application/octet-stream.
Response ticket_download(std::string bytes, std::string_view file_name);
/// Sends the bytes with the shop's printer transport; the transport's message either way.
core::Outcome<> print_ticket(std::string_view bytes, const std::optional<records::Boutique>& shop);

/// The counter-sale receipt, for the shop it is printed for; under production certification it says that it is not
/// a certified invoice.
std::string sale_receipt(const sale_service::SaleDetails& details, const std::optional<records::Boutique>& shop);

/// The address customers' phones reach the server by, without a trailing "/": the general settings' public address
/// when one is set, else the address under which the request reached the server ("http://192.168.1.10:8765").
/// Every tracking link (tickets, stickers, the link shared with the client) starts with it.
std::string public_base_url(const RequestContext& ctx);

} // namespace web
