#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/http.h"

namespace web {

class RequestContext;

using Handler = std::function<Response(RequestContext&)>;
/// Checks a request before its handler runs; refuses by throwing HttpError.
using Guard = std::function<void(RequestContext&)>;
/// Runs before routing; answers instead of the route when it returns a response.
using Filter = std::function<std::optional<Response>(RequestContext&)>;

/// The router's own refusals (no route for the path: 404; a path known for other methods only: 405). They are
/// answered with the JSON default on every path, unlike an HttpError raised by a guard or a route.
class RoutingError : public HttpError {
public:
    using HttpError::HttpError;
};

/// A route table matched in registration order, first match wins. Patterns are paths whose segments may be
/// parameters: "{name}" (any one non-empty segment), "{name:int}" (one segment that must be an integer: otherwise
/// 422 once the route matched) and "{name:path}" (the rest of the path, slashes included, possibly empty; last
/// segment only). A parameter may have literal text around it within its segment ("/exports/{kind}.csv").
/// A malformed pattern throws std::invalid_argument at registration.
class Router {
public:
    void get(std::string pattern, Handler handler, Guard guard = {});
    void post(std::string pattern, Handler handler, Guard guard = {});
    void put(std::string pattern, Handler handler, Guard guard = {});
    void patch(std::string pattern, Handler handler, Guard guard = {});
    void del(std::string pattern, Handler handler, Guard guard = {});
    void add(std::string method, std::string pattern, Handler handler, Guard guard = {});

    /// Finds the route, runs its guard, checks typed parameters, then runs its handler. The guard comes first so
    /// that an anonymous visitor is sent to sign in rather than told about a malformed id.
    /// No route for the path: RoutingError 404 "Not Found"; the path exists for other methods only: RoutingError
    /// 405 "Method Not Allowed"; a typed parameter that fails: ValidationError.
    Response dispatch(RequestContext& ctx) const;

    struct Description {
        std::string method;
        std::string pattern;
    };
    /// Every route, in registration order (the API description is generated from it).
    std::vector<Description> describe() const;

private:
    struct Segment {
        std::string text;  // literal text, or the parameter's name
        enum class Kind { Literal, Any, Int, Path } kind = Kind::Literal;
        std::string prefix;  // literal text before a parameter within its segment
        std::string suffix;  // literal text after it
    };
    struct Route {
        std::string method;
        std::string pattern;
        std::vector<Segment> segments;
        Handler handler;
        Guard guard;
    };
    static std::vector<Segment> parse_pattern(std::string_view pattern);
    static std::optional<NameValues> match(const Route& route, const std::vector<std::string_view>& path_segments);
    static void check_typed_parameters(const Route& route, const NameValues& params);

    std::vector<Route> m_routes;
};

} // namespace web
