#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "web/context.h"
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
    router.get("/", named("home"));
    router.get("/repairs", named("list"));
    router.get("/repairs/new", named("new"));
    router.get("/repairs/{id:int}", named("show"));
    router.post("/repairs/{id:int}", named("update"));
    router.get("/repairs/{id}/photos/{photo_id:int}", named("photo"));
    router.get("/exports/{kind}.csv", named("csv"));
    router.get("/r/{token}", named("portal"));
    router.get("/static/{path:path}", named("static"));
    router.del("/clients/{id:int}", named("delete"));
    router.get("/repairs/{anything}", named("never reached for integers"));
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
    router.get("/a/{x:int}/{y:int}", named("a"));
    RequestContext ctx(request_for("GET", "/a/one/two"));
    try {
        router.dispatch(ctx);
        ADD_FAILURE() << "no refusal";
    } catch (const web::ValidationError& error) {
        ASSERT_EQ(error.problems().size(), 2U);
        EXPECT_EQ(error.problems()[1].location, (std::vector<std::string>{"path", "y"}));
    }
}

TEST(Router, RunsTheGuardBeforeTheHandlerAndTheTypeCheck)
{
    web::Router router;
    std::vector<std::string> calls;
    const web::Guard refuse = [&calls](RequestContext&) {
        calls.push_back("guard");
        throw web::HttpError(401, "Non authentifié");
    };
    router.get("/private/{id:int}", [&calls](RequestContext&) {
        calls.push_back("handler");
        return web::html("secret");
    }, refuse);

    for (const std::string path : {"/private/1", "/private/not-a-number"}) {
        SCOPED_TRACE(path);
        calls.clear();
        RequestContext ctx(request_for("GET", path));
        try {
            router.dispatch(ctx);
            ADD_FAILURE() << "no refusal";
        } catch (const web::HttpError& error) {
            EXPECT_EQ(error.status(), 401);
        }
        EXPECT_EQ(calls, (std::vector<std::string>{"guard"}));
    }
}

TEST(Router, GuardThatPassesLetsTheHandlerRunWithItsParameters)
{
    web::Router router;
    bool guarded = false;
    router.get("/items/{id:int}", [](RequestContext& ctx) { return web::html(std::to_string(ctx.path_id("id") * 2)); },
        [&guarded](RequestContext& ctx) { guarded = !ctx.path_param("id").empty(); });
    RequestContext ctx(request_for("GET", "/items/21"));
    EXPECT_EQ(router.dispatch(ctx).body, "42");
    EXPECT_TRUE(guarded);
}

TEST(Router, DescribesRoutesInOrder)
{
    web::Router router;
    router.get("/a", named("a"));
    router.post("/b/{id:int}", named("b"));
    const std::vector<web::Router::Description> routes = router.describe();
    ASSERT_EQ(routes.size(), 2U);
    EXPECT_EQ(routes[0].method, "GET");
    EXPECT_EQ(routes[0].pattern, "/a");
    EXPECT_EQ(routes[1].method, "POST");
    EXPECT_EQ(routes[1].pattern, "/b/{id:int}");
}

TEST(Router, RefusesMalformedPatterns)
{
    for (const std::string pattern :
        {"", "relative", "/a/{id", "/a/id}", "/a/{}", "/a/{x}{y}", "/a/{x:float}", "/{p:path}/more", "/x{p:path}"}) {
        SCOPED_TRACE(pattern);
        web::Router router;
        EXPECT_THROW(router.get(pattern, named("x")), std::invalid_argument);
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
