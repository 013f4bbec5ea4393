#include "web/router.h"

#include <stdexcept>
#include <utility>

#include "web/context.h"

namespace web {

namespace {

// "/a/b" gives {"a", "b"}, "/" gives {""} and "/a/" gives {"a", ""}: a trailing slash is a segment of its own,
// so "/clients/" and "/clients" are different paths.
std::vector<std::string_view> split_segments(std::string_view path)
{
    std::vector<std::string_view> segments;
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            segments.push_back(path.substr(start));
            return segments;
        }
        segments.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
}

[[noreturn]] void bad_pattern(std::string_view pattern, std::string_view why)
{
    throw std::invalid_argument("route pattern \"" + std::string(pattern) + "\": " + std::string(why));
}

} // namespace

std::vector<Router::Segment> Router::parse_pattern(std::string_view pattern)
{
    if (pattern.empty() || pattern.front() != '/')
        bad_pattern(pattern, "must start with /");
    std::vector<Segment> segments;
    for (std::string_view text : split_segments(pattern)) {
        if (!segments.empty() && segments.back().kind == Segment::Kind::Path)
            bad_pattern(pattern, "a {name:path} parameter must come last");
        const std::size_t open = text.find('{');
        if (open == std::string_view::npos) {
            if (text.find('}') != std::string_view::npos)
                bad_pattern(pattern, "unbalanced }");
            segments.push_back(Segment{.text = std::string(text)});
            continue;
        }
        const std::size_t close = text.find('}', open);
        if (close == std::string_view::npos || text.find_first_of("{}", close + 1) != std::string_view::npos
            || text.substr(0, open).find('}') != std::string_view::npos)
            bad_pattern(pattern, "one {parameter} per segment");
        std::string_view name = text.substr(open + 1, close - open - 1);
        Segment segment{.prefix = std::string(text.substr(0, open)), .suffix = std::string(text.substr(close + 1))};
        segment.kind = Segment::Kind::Any;
        if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
            const std::string_view type = name.substr(colon + 1);
            name = name.substr(0, colon);
            if (type == "int")
                segment.kind = Segment::Kind::Int;
            else if (type == "path")
                segment.kind = Segment::Kind::Path;
            else if (type != "str")
                bad_pattern(pattern, "unknown parameter type");
        }
        if (name.empty())
            bad_pattern(pattern, "a parameter needs a name");
        if (segment.kind == Segment::Kind::Path && !(segment.prefix.empty() && segment.suffix.empty()))
            bad_pattern(pattern, "a {name:path} parameter fills its segments alone");
        segment.text = std::string(name);
        segments.push_back(std::move(segment));
    }
    return segments;
}

std::optional<NameValues> Router::match_route(const Route& route, const std::vector<std::string_view>& path_segments)
{
    NameValues params;
    const std::vector<Segment>& segments = route.segments;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = segments[i];
        if (i >= path_segments.size())
            return std::nullopt;
        const std::string_view actual = path_segments[i];
        if (segment.kind == Segment::Kind::Literal) {
            if (actual != segment.text)
                return std::nullopt;
            continue;
        }
        if (segment.kind == Segment::Kind::Path) {
            std::string rest(actual);
            for (std::size_t j = i + 1; j < path_segments.size(); ++j)
                rest.append("/").append(path_segments[j]);
            params.emplace_back(segment.text, std::move(rest));
            return params;
        }
        const std::size_t fixed = segment.prefix.size() + segment.suffix.size();
        if (actual.size() <= fixed || !actual.starts_with(segment.prefix) || !actual.ends_with(segment.suffix))
            return std::nullopt;
        params.emplace_back(segment.text, std::string(actual.substr(segment.prefix.size(), actual.size() - fixed)));
    }
    if (segments.size() != path_segments.size())
        return std::nullopt;
    return params;
}

void Router::check_typed_parameters(const Route& route, const NameValues& params, const Request& request)
{
    std::vector<InputProblem> problems;
    for (const Segment& segment : route.segments) {
        if (segment.kind != Segment::Kind::Int)
            continue;
        const std::optional<std::string> value = find_value(params, segment.text);
        if (value && !parse_integer_input(*value))
            problems.push_back(InputProblem{
                .location = {"path", segment.text},
                .message = "value is not a valid integer",
                .type = "type_error.integer",
            });
    }
    for (InputProblem& problem : query_problems(request, route.doc.query))
        problems.push_back(std::move(problem));
    if (!problems.empty())
        throw ValidationError(std::move(problems));
}

void Router::add(std::string method, std::string pattern, Handler handler, Access access, Body body, RouteDoc doc)
{
    std::vector<Segment> segments = parse_pattern(pattern);
    m_routes.push_back(Route{
        .method = std::move(method),
        .pattern = std::move(pattern),
        .segments = std::move(segments),
        .handler = std::move(handler),
        .access = std::move(access),
        .body = body,
        .doc = std::move(doc),
    });
}

void Router::get(std::string pattern, Handler handler, Access access, RouteDoc doc)
{
    add("GET", std::move(pattern), std::move(handler), std::move(access), Body::Form, std::move(doc));
}

void Router::post(std::string pattern, Handler handler, Access access, Body body, RouteDoc doc)
{
    add("POST", std::move(pattern), std::move(handler), std::move(access), body, std::move(doc));
}

void Router::put(std::string pattern, Handler handler, Access access, Body body, RouteDoc doc)
{
    add("PUT", std::move(pattern), std::move(handler), std::move(access), body, std::move(doc));
}

void Router::patch(std::string pattern, Handler handler, Access access, Body body, RouteDoc doc)
{
    add("PATCH", std::move(pattern), std::move(handler), std::move(access), body, std::move(doc));
}

void Router::del(std::string pattern, Handler handler, Access access, Body body, RouteDoc doc)
{
    add("DELETE", std::move(pattern), std::move(handler), std::move(access), body, std::move(doc));
}

Router::Match Router::match(std::string_view method, std::string_view path) const
{
    const std::vector<std::string_view> path_segments = split_segments(path);
    Match found;
    for (const Route& route : m_routes) {
        std::optional<NameValues> params = match_route(route, path_segments);
        if (!params)
            continue;
        if (route.method != method) {
            found.refusal = 405;
            continue;
        }
        found.route = &route;
        found.params = std::move(*params);
        return found;
    }
    return found;
}

void Router::refuse(const Match& match)
{
    if (match.refusal == 405)
        throw RoutingError(405, "Method Not Allowed");
    throw RoutingError(404, "Not Found");
}

void Router::admit(const Match& match, RequestContext& ctx)
{
    ctx.set_path_params(match.params);
    match.route->access.check(ctx);
    check_typed_parameters(*match.route, match.params, ctx.request());
}

Response Router::dispatch(RequestContext& ctx) const
{
    const Match found = match(ctx.request().method, ctx.request().path);
    if (!found.route)
        refuse(found);
    admit(found, ctx);
    return found.route->handler(ctx);
}

std::vector<Router::Description> Router::describe() const
{
    std::vector<Description> routes;
    routes.reserve(m_routes.size());
    for (const Route& route : m_routes)
        routes.push_back(
            Description{.method = route.method, .pattern = route.pattern, .access = route.access, .body = route.body,
                .doc = route.doc});
    return routes;
}

} // namespace web
