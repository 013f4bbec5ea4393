#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "web/context.h"
#include "web/guards.h"
#include "web/router.h"

namespace {

using web::NameValues;
using web::RequestContext;
using web::Response;

web::Request request_for(std::string method, std::string path)
{
    web::Request request;
    request.method = std::move(method);
    request.path = std::move(path);
    return request;
}

// A handler that answers its own name and the path parameters it received, "name a=1 b=2".
web::Handler named(std::string name)
{
    return [name](RequestContext& ctx) {
        std::string body = name;
        for (const auto& [key, value] : ctx.path_params())
            body += " " + key + "=" + value;
        return web::text(body, "text/plain");
    };
}

/// The call is refused with exactly one input problem, that one.
void expect_problem(const std::function<void()>& call, std::vector<std::string> location, std::string_view message,
    std::string_view type)
{
    try {
        call();
        ADD_FAILURE() << "no refusal";
    } catch (const web::ValidationError& error) {
        ASSERT_EQ(error.problems().size(), 1U);
        EXPECT_EQ(error.problems()[0].location, location);
        EXPECT_EQ(error.problems()[0].message, message);
        EXPECT_EQ(error.problems()[0].type, type);
    }
}

web::Router sample_router()
{
    web::Router router;
    const web::Access anyone = web::public_access();
    router.get("/", named("home"), anyone);
    router.get("/repairs", named("list"), anyone);
    router.get("/repairs/new", named("new"), anyone);
    router.get("/repairs/{id:int}", named("show"), anyone);
    router.post("/repairs/{id:int}", named("update"), anyone);
    router.get("/repairs/{id}/photos/{photo_id:int}", named("photo"), anyone);
    router.get("/exports/{kind}.csv", named("csv"), anyone);
    router.get("/r/{token}", named("portal"), anyone);
    router.get("/static/{path:path}", named("static"), web::static_asset());
    router.del("/clients/{id:int}", named("delete"), anyone);
    router.get("/repairs/{anything}", named("never reached for integers"), anyone);
    return router;
}

struct RouteCase {
    std::string_view name;
    std::string method;
    std::string path;
    std::string_view answer;
};

const std::vector<RouteCase> ROUTES = {
    {"root", "GET", "/", "home"},
    {"literal", "GET", "/repairs", "list"},
    {"literal before parameter", "GET", "/repairs/new", "new"},
    {"integer parameter", "GET", "/repairs/42", "show id=42"},
    {"negative integer", "GET", "/repairs/-3", "show id=-3"},
    {"same path, other method", "POST", "/repairs/7", "update id=7"},
    {"two parameters", "GET", "/repairs/abc/photos/3", "photo id=abc photo_id=3"},
    {"parameter with suffix", "GET", "/exports/clients.csv", "csv kind=clients"},
    {"parameter with dotted value", "GET", "/exports/a.b.csv", "csv kind=a.b"},
    {"decoded text parameter", "GET", "/r/to ken", "portal token=to ken"},
    {"path parameter", "GET", "/static/css/orva.css", "static path=css/orva.css"},
    {"empty path parameter", "GET", "/static/", "static path="},
    {"delete", "DELETE", "/clients/9", "delete id=9"},
};

TEST(Router, MatchesInRegistrationOrder)
{
    const web::Router router = sample_router();
    for (const RouteCase& c : ROUTES) {
        SCOPED_TRACE(c.name);
        RequestContext ctx(request_for(c.method, c.path));
        EXPECT_EQ(router.dispatch(ctx).body, c.answer);
    }
}

struct RefusalCase {
    std::string_view name;
    std::string method;
    std::string path;
    int status;
    std::string_view detail;
};

const std::vector<RefusalCase> REFUSALS = {
    {"unknown path", "GET", "/nothing", 404, "Not Found"},
    {"trailing slash is another path", "GET", "/repairs/", 404, "Not Found"},
    {"extra segment", "GET", "/repairs/1/extra", 404, "Not Found"},
    {"suffix missing", "GET", "/exports/clients.xlsx", 404, "Not Found"},
    {"empty parameter", "GET", "/r/", 404, "Not Found"},
    {"static needs its slash", "GET", "/static", 404, "Not Found"},
    {"wrong method", "DELETE", "/repairs", 405, "Method Not Allowed"},
    {"wrong method with parameter", "PUT", "/repairs/1", 405, "Method Not Allowed"},
};

TEST(Router, RefusesUnknownPathsAndMethods)
{
    const web::Router router = sample_router();
    for (const RefusalCase& c : REFUSALS) {
        SCOPED_TRACE(c.name);
        RequestContext ctx(request_for(c.method, c.path));
        try {
            router.dispatch(ctx);
            ADD_FAILURE() << "no refusal";
        } catch (const web::RoutingError& error) {
            EXPECT_EQ(error.status(), c.status);
            EXPECT_EQ(error.detail(), c.detail);
        }
    }
}

TEST(Router, RefusesANonIntegerTypedParameterOnceThePathMatched)
{
    const web::Router router = sample_router();
    for (const std::string path : {"/repairs/abc", "/repairs/1.5", "/repairs/99999999999999999999", "/repairs/ "}) {
        SCOPED_TRACE(path);
        RequestContext ctx(request_for("GET", path));
        expect_problem([&] { router.dispatch(ctx); }, {"path", "id"}, "value is not a valid integer",
            "type_error.integer");
    }
}

TEST(Router, ListsEveryBadTypedParameter)
{
    web::Router router;
    router.get("/a/{x:int}/{y:int}", named("a"), web::public_access());
    RequestContext ctx(request_for("GET", "/a/one/two"));
    try {
        router.dispatch(ctx);
        ADD_FAILURE() << "no refusal";
    } catch (const web::ValidationError& error) {
        ASSERT_EQ(error.problems().size(), 2U);
        EXPECT_EQ(error.problems()[1].location, (std::vector<std::string>{"path", "y"}));
    }
}

records::User user_of_role(std::string role)
{
    records::User user;
    user.id = 7;
    user.username = role;
    user.role = std::move(role);
    return user;
}

struct AccessCase {
    std::string_view name;
    std::optional<std::string> role;  // nobody signed in when absent
    int status;                       // 0: let through
    std::string_view page_detail;
    std::string_view api_detail;
};

const std::vector<AccessCase> ACCESS_CASES = {
    {"anonymous", std::nullopt, 401, "not_logged_in", "Non authentifié"},
    {"role without the permission", "technicien", 403, "forbidden:clients.delete", "Permission refusée : clients.delete"},
    {"role with the permission", "admin", 0, "", ""},
    {"super_admin", "super_admin", 0, "", ""},
};

// The access check comes before the type check of the parameters, and the handler runs only once both passed.
TEST(Router, ChecksTheDeclaredAccessBeforeTheParametersAndTheHandler)
{
    std::vector<std::string> handled;
    web::Router router;
    router.post(
        "/clients/{id:int}/delete",
        [&handled](RequestContext& ctx) {
            handled.push_back(ctx.path_param("id"));
            return web::html("deleted");
        },
        web::require_module("clients", "delete"));
    for (const AccessCase& c : ACCESS_CASES)
        for (const std::string id : {"12", "not-a-number"}) {
            SCOPED_TRACE(std::string(c.name) + " " + id);
            handled.clear();
            RequestContext ctx(request_for("POST", "/clients/" + id + "/delete"));
            if (c.role)
                ctx.set_user(user_of_role(*c.role));
            try {
                router.dispatch(ctx);
                EXPECT_EQ(c.status, 0);
                EXPECT_EQ(handled, std::vector<std::string>{id});
            } catch (const web::AccessDenied& denied) {
                EXPECT_EQ(denied.status(), c.status);
                EXPECT_EQ(denied.detail(), c.page_detail);
                EXPECT_EQ(denied.api_detail(), c.api_detail);
                EXPECT_TRUE(handled.empty());
            } catch (const web::ValidationError&) {
                EXPECT_EQ(c.status, 0);
                EXPECT_EQ(id, "not-a-number");
                EXPECT_TRUE(handled.empty());
            }
        }
}

TEST(Router, SignedInAccessLetsAnyRoleThrough)
{
    web::Router router;
    router.get("/clients/picker", named("picker"), web::require_user());
    RequestContext anonymous(request_for("GET", "/clients/picker"));
    EXPECT_THROW(router.dispatch(anonymous), web::AccessDenied);
    RequestContext signed_in(request_for("GET", "/clients/picker"));
    signed_in.set_user(user_of_role("caissier"));
    EXPECT_EQ(router.dispatch(signed_in).body, "picker");
}

TEST(Router, RefusesAnAccessDeclaredOnAnUnknownModuleOrAction)
{
    EXPECT_THROW(web::require_module("client", "read"), std::invalid_argument);
    EXPECT_THROW(web::require_module("clients", "lire"), std::invalid_argument);
    EXPECT_NO_THROW(web::require_module("crm", "delete"));
}

TEST(Router, DescribesRoutesInOrderWithTheirAccessAndBody)
{
    web::Router router;
    router.get("/a", named("a"), web::public_access());
    router.post("/b/{id:int}", named("b"), web::require_module("settings", "write"), web::Body::Upload);
    const std::vector<web::Router::Description> routes = router.describe();
    ASSERT_EQ(routes.size(), 2U);
    EXPECT_EQ(routes[0].method, "GET");
    EXPECT_EQ(routes[0].pattern, "/a");
    EXPECT_EQ(routes[0].access.kind(), web::Access::Kind::Public);
    EXPECT_EQ(routes[0].body, web::Body::Form);
    EXPECT_EQ(routes[1].method, "POST");
    EXPECT_EQ(routes[1].pattern, "/b/{id:int}");
    EXPECT_EQ(routes[1].access.kind(), web::Access::Kind::Module);
    EXPECT_EQ(routes[1].access.module(), "settings");
    EXPECT_EQ(routes[1].access.action(), "write");
    EXPECT_EQ(routes[1].body, web::Body::Upload);
}

TEST(Router, RefusesMalformedPatterns)
{
    for (const std::string pattern :
        {"", "relative", "/a/{id", "/a/id}", "/a/{}", "/a/{x}{y}", "/a/{x:float}", "/{p:path}/more", "/x{p:path}"}) {
        SCOPED_TRACE(pattern);
        web::Router router;
        EXPECT_THROW(router.get(pattern, named("x"), web::public_access()), std::invalid_argument);
    }
}

// ---- RequestContext input helpers ------------------------------------------------------------------------------

TEST(RequestContext, ReadsBoundedIntegerQueryParameters)
{
    web::Request request = request_for("GET", "/repairs");
    request.query = {{"page", "3"}, {"limit", "500"}, {"zero", "0"}, {"word", "abc"}, {"empty", ""}};
    const RequestContext ctx(std::move(request));
    EXPECT_EQ(ctx.query_int("page", 1, 100), 3);
    EXPECT_EQ(ctx.query_int("absent", 1, 100), std::nullopt);
    expect_problem([&] { ctx.query_int("limit", 1, 200); }, {"query", "limit"},
        "ensure this value is less than or equal to 200", "value_error.number.not_le");
    expect_problem([&] { ctx.query_int("zero", 1); }, {"query", "zero"},
        "ensure this value is greater than or equal to 1", "value_error.number.not_ge");
    expect_problem([&] { ctx.query_int("word"); }, {"query", "word"}, "value is not a valid integer", "type_error.integer");
    expect_problem([&] { ctx.query_int("empty"); }, {"query", "empty"}, "value is not a valid integer", "type_error.integer");
}

TEST(RequestContext, SignedInUserIsRequired)
{
    RequestContext ctx(request_for("GET", "/"));
    EXPECT_THROW(ctx.signed_in_user(), web::HttpError);
    records::User user;
    user.username = "awa";
    ctx.set_user(user);
    EXPECT_EQ(ctx.signed_in_user().username, "awa");
}

} // namespace
