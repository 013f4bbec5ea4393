#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "db/session.h"
#include "server/app.h"
#include "services/auth.h"
#include "services/permissions.h"
#include "support/http_client.h"
#include "support/test_server.h"
#include "web/http.h"

// Every registered route, asked by every role of the permission matrix and by an anonymous visitor, against the
// real server: each answer must be what the route's declared access gives that visitor. A route added later is
// walked as soon as it is registered.
namespace {

using support::HttpResponse;
using support::RawConnection;

enum class Verdict { SignIn, Forbidden, Allowed };

std::string_view name_of(Verdict verdict)
{
    switch (verdict) {
    case Verdict::SignIn:
        return "sent to sign in";
    case Verdict::Forbidden:
        return "forbidden";
    case Verdict::Allowed:
        return "allowed";
    }
    return "";
}

/// A visitor: a role of the matrix with its session cookie, or nobody.
struct Visitor {
    std::optional<std::string> role;
    std::string cookie;
};

Verdict expected(const web::Access& access, const Visitor& visitor)
{
    switch (access.kind()) {
    case web::Access::Kind::Asset:
    case web::Access::Kind::Public:
        return Verdict::Allowed;
    case web::Access::Kind::SignedIn:
        return visitor.role ? Verdict::Allowed : Verdict::SignIn;
    case web::Access::Kind::Module:
        if (!visitor.role)
            return Verdict::SignIn;
        return permissions::has_permission(*visitor.role, access.module(), access.action()) ? Verdict::Allowed
                                                                                           : Verdict::Forbidden;
    case web::Access::Kind::Roles:
        if (!visitor.role)
            return Verdict::SignIn;
        return access.admits(*visitor.role) ? Verdict::Allowed : Verdict::Forbidden;
    }
    return Verdict::Allowed;
}

/// A concrete path for a pattern: integers name no record (999999), a path parameter names a stylesheet, any other
/// parameter is a word.
std::string concrete_path(const std::string& pattern)
{
    static const std::regex PARAMETER(R"(\{([A-Za-z_]+)(:(int|path|str))?\})");
    std::string path;
    auto last = pattern.cbegin();
    for (std::sregex_iterator it(pattern.begin(), pattern.end(), PARAMETER), end; it != end; ++it) {
        path.append(last, (*it)[0].first);
        const std::string type = (*it)[3];
        path += type == "int" ? "999999" : type == "path" ? "orva.css" : "x";
        last = (*it)[0].second;
    }
    return path.append(last, pattern.cend());
}

// What a page's refusal to an anonymous visitor looks like: the sign-in page, with the page asked for when it was
// a plain page visit.
std::string sign_in_location(const std::string& method, const std::string& path)
{
    if (method != "GET" || path == "/" || path == "/login")
        return "/login";
    return "/login?next=" + web::percent_encode(path);
}

Verdict verdict_of(const HttpResponse& answer, const std::string& method, const std::string& path)
{
    if (answer.status == 401 || (answer.status == 303 && answer.location() == sign_in_location(method, path)))
        return Verdict::SignIn;
    return answer.status == 403 ? Verdict::Forbidden : Verdict::Allowed;
}

std::string request_head(const std::string& method, const std::string& path, const Visitor& visitor)
{
    std::string head = method + " " + path + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n";
    if (!visitor.cookie.empty())
        head += "Cookie: orva_session=" + visitor.cookie + "\r\n";
    return head;
}

// A request with a body asks for "100 Continue" first: a refusal decided by the route's access comes instead of
// it, so a redirect to the sign-in page after it is the handler's own answer (signing out, for one).
Verdict ask(unsigned short port, const web::Router::Description& route, const Visitor& visitor)
{
    const std::string path = concrete_path(route.pattern);
    RawConnection connection(port);
    if (route.method == "GET") {
        connection.send(request_head(route.method, path, visitor) + "\r\n");
        return verdict_of(connection.read_response(), route.method, path);
    }
    const bool json = route.body == web::Body::Json;
    const std::string body = json ? "{}" : "a=1";
    connection.send(request_head(route.method, path, visitor) + "Content-Type: "
        + (json ? "application/json" : "application/x-www-form-urlencoded") + "\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\nExpect: 100-continue\r\n\r\n");
    const HttpResponse first = connection.read_response();
    if (first.status != 100)
        return verdict_of(first, route.method, path);
    connection.send(body);
    const HttpResponse answer = connection.read_response();
    if (answer.status == 401)
        return Verdict::SignIn;
    return answer.status == 403 ? Verdict::Forbidden : Verdict::Allowed;
}

// Accounts written straight into the database: no password is ever checked, the session cookie is made directly.
Visitor visitor_of_role(const std::string& role)
{
    db::Session session;
    SQLite::Statement insert = session.prepare(
        "INSERT INTO users (username, hashed_password, role, actif, lang, created_at, failed_login_count) "
        "VALUES (:username, 'not-a-hash', :role, 1, 'fr', '2024-01-01 00:00:00.000000', 0)");
    insert.bind(":username", "walker_" + role);
    insert.bind(":role", role);
    insert.exec();
    return Visitor{.role = role, .cookie = auth::make_session_token(session.last_insert_id())};
}

TEST(AccessMatrix, EveryRouteAnswersEveryRoleAsItsAccessDeclares)
{
    support::TestServer server(support::installed_shop());
    std::vector<Visitor> visitors = {Visitor{}};
    for (std::string_view role : permissions::ROLES)
        visitors.push_back(visitor_of_role(std::string(role)));

    const std::vector<web::Router::Description> routes = server::assemble().router.describe();
    ASSERT_GT(routes.size(), 30U);
    std::string mismatches;
    for (const web::Router::Description& route : routes)
        for (const Visitor& visitor : visitors) {
            const Verdict wanted = expected(route.access, visitor);
            const Verdict got = ask(server.port(), route, visitor);
            if (got != wanted)
                mismatches += route.method + " " + route.pattern + " as " + visitor.role.value_or("anonymous")
                    + ": expected " + std::string(name_of(wanted)) + ", got " + std::string(name_of(got)) + "\n";
        }
    EXPECT_EQ(mismatches, "");
}

} // namespace
