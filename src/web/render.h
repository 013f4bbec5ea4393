#pragma once

#include <string>
#include <string_view>

#include <kainjow/mustache.hpp>

#include "web/http.h"

// Pages are Mustache templates in the templates folder, HTML-escaped by default ({{value}} escapes,
// {{{value}}} does not: keep it for HTML the system built itself).
//
// Layout: a page writes {{> _layout_top}} first and {{> _layout_bottom}} last; the route passes `title` (a French
// text, translated by the layout). Partials are included textually when a template is loaded, so a page and its
// partials are parsed once together; a partial name without extension means "name.html".
//
// Translation: {{#_}}Texte français{{/_}}. The section's content is rendered first (so {{#_}}{{title}}{{/_}}
// translates a value), then looked up whole in the English table, and written HTML-escaped. Put no markup inside:
// a text with variable parts is translated piece by piece around the variables.
//
// Status labels: {{#status_text}}{{status}}{{/status_text}} writes the translated label of a stored status value.
namespace web {

class RequestContext;

/// The values a route gives a template: an object of strings, booleans, lists and objects. A number goes as text
/// (the engine would take an int for a boolean).
using Values = kainjow::mustache::data;
using ValueList = kainjow::mustache::list;

/// Renders the named template with the route's values and the shared values (user, permissions, navigation,
/// company, currency, language, static_v ...: each one the route did not give itself); answers 200, text/html
/// UTF-8. A missing template or a template error throws (the server's 500 answer).
Response render(const RequestContext& ctx, std::string_view template_name, Values values = Values{});

/// The same, as text.
std::string render_text(const RequestContext& ctx, std::string_view template_name, Values values = Values{});

/// True when the request comes from HTMX (header "HX-Request: true"): the route then answers a fragment.
bool is_htmx(const Request& request);

} // namespace web
