#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/http.h"

// Sending the browser back to a page: after an action, with its message in a query parameter ("ok", "err") that
// the page shows; after polling work that has ended, to show the page whole.
namespace web {

class RequestContext;

/// 303 to the page with the message in the named query parameter, percent-encoded.
Response see_other_with(std::string_view page, std::string_view parameter, std::string_view message);

/// The notice of that query parameter; nothing when absent or blank.
std::optional<std::string> query_notice(const RequestContext& ctx, std::string_view name);

/// The answer to a poll of work that has ended: the whole page again (through "HX-Redirect" for HTMX, whose swap
/// would put a page inside the fragment).
Response page_again(const RequestContext& ctx, std::string_view page);

} // namespace web
