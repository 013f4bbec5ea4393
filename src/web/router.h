#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/guards.h"
#include "web/http.h"
#include "web/route_doc.h"

namespace web {

class RequestContext;

using Handler = std::function<Response(RequestContext&)>;
/// Runs before the route's access check; answers instead of the route when it returns a response.
using Filter = std::function<std::optional<Response>(RequestContext&)>;

/// The body a route accepts, which sets how much of it the server core reads. Any route takes an urlencoded or
/// multipart form of a few fields (the small limit); a JSON route takes a JSON document (a larger limit) and
/// refuses any other media type; an upload route takes multipart files (the large limit), read only once the
/// route's access has let the request through.
enum class Body { Form, Json, Upload };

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
/// A malformed pattern throws std::invalid_argument at registration. Every route declares its access (guards.h);
/// a route may describe itself further (route_doc.h): its declared query parameters are checked like its typed path
/// parameters, and the API description is made from these declarations.
class Router {
public:
    void get(std::string pattern, Handler handler, Access access, RouteDoc doc = {});
    void post(std::string pattern, Handler handler, Access access, Body body = Body::Form, RouteDoc doc = {});
    void put(std::string pattern, Handler handler, Access access, Body body = Body::Form, RouteDoc doc = {});
    void patch(std::string pattern, Handler handler, Access access, Body body = Body::Form, RouteDoc doc = {});
    void del(std::string pattern, Handler handler, Access access, Body body = Body::Form, RouteDoc doc = {});
    void add(std::string method, std::string pattern, Handler handler, Access access, Body body = Body::Form,
        RouteDoc doc = {});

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
        Access access;
        Body body;
        RouteDoc doc;
    };

    /// The first route for the method and path, with its path parameters; without one, the router's refusal:
    /// 404 when no route has that path, 405 when the path exists for other methods only.
    struct Match {
        const Route* route = nullptr;
        NameValues params;
        int refusal = 404;
    };
    Match match(std::string_view method, std::string_view path) const;
    /// Throws the RoutingError of a match without route: 404 "Not Found" or 405 "Method Not Allowed".
    [[noreturn]] static void refuse(const Match& match);

    /// Lets a matched request through to its handler: attaches the path parameters, checks the route's access
    /// (AccessDenied), then its typed path parameters and declared query parameters (ValidationError). The access
    /// comes first so that an anonymous visitor is sent to sign in rather than told about a malformed id.
    static void admit(const Match& match, RequestContext& ctx);

    /// match(), then RoutingError for a refusal, then admit() and the handler.
    Response dispatch(RequestContext& ctx) const;

    struct Description {
        std::string method;
        std::string pattern;
        Access access;
        Body body;
        RouteDoc doc;
    };
    /// Every route, in registration order (the API description and the access test are generated from it).
    std::vector<Description> describe() const;

private:
    static std::vector<Segment> parse_pattern(std::string_view pattern);
    static std::optional<NameValues> match_route(const Route& route, const std::vector<std::string_view>& path_segments);
    static void check_typed_parameters(const Route& route, const NameValues& params, const Request& request);

    std::vector<Route> m_routes;
};

} // namespace web
