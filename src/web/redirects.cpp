/*
 * Builds the answers that send the browser back to a page: a 303 carrying a percent-encoded
 * notice, the reading of that notice, and a reload that takes HTMX into account.
 */
#include "web/redirects.h"

#include "core/text.h"
#include "web/context.h"
#include "web/render.h"

namespace web {

Response see_other_with(std::string_view page, std::string_view parameter, std::string_view message)
{
    // "?" is appended directly, so page must carry no query string of its own.
    return see_other(std::string(page) + "?" + std::string(parameter) + "=" + percent_encode(message));
}

std::optional<std::string> query_notice(const RequestContext& ctx, std::string_view name)
{
    std::optional<std::string> text = ctx.query(name);
    // A notice made only of whitespace counts as none.
    if (text && core::trim(*text).empty())
        return std::nullopt;
    return text;
}

Response page_again(const RequestContext& ctx, std::string_view page)
{
    if (is_htmx(ctx.request()))
        return html("").set_header("HX-Redirect", std::string(page));
    return see_other(std::string(page));
}

} // namespace web
