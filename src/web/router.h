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

/// A route table matched in registration order, first match wins. Patterns are paths whose segments may be
/// parameters: "{name}" (any one segment), "{name:int}" (one segment that must be an integer: otherwise 422 once
/// the route matched) and "{name:path}" (the rest of the path, slashes included; last segment only).
class Router {
public:
    void get(std::string pattern, Handler handler, Guard guard = {});
    void post(std::string pattern, Handler handler, Guard guard = {});
    void put(std::string pattern, Handler handler, Guard guard = {});
    void patch(std::string pattern, Handler handler, Guard guard = {});
    void del(std::string pattern, Handler handler, Guard guard = {});
    void add(std::string method, std::string pattern, Handler handler, Guard guard = {});

    /// Finds the route, checks typed parameters, runs its guard and its handler.
    /// No route for the path: HttpError 404 "Not Found"; the path exists for other methods only: 405
    /// "Method Not Allowed"; a typed parameter that fails: ValidationError.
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
    };
    struct Route {
        std::string method;
        std::string pattern;
        std::vector<Segment> segments;
        Handler handler;
        Guard guard;
    };
    static std::vector<Segment> parse_pattern(std::string_view pattern);
    static std::optional<NameValues> match(const Route& route, const std::vector<std::string>& path_segments);

    std::vector<Route> m_routes;
};

} // namespace web
