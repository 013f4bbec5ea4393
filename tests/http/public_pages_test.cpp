/*
 * Runs the public pages and root browser files through a test server that has only the sign-in and
 * asset routes, then checks the status, content type and body of each answer. Pages sent verbatim
 * are compared byte for byte with the file installed under the configured web directory. Such a
 * file can change without any test change, while the sign-in markup and asset versions are pinned
 * here as literals.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "server/app.h"
#include "support/test_server.h"
#include "web/routes_assets.h"
#include "web/routes_auth.h"

using ::testing::HasSubstr;

namespace {

// Registers just the sign-in and asset routes, so nothing else in the application can answer these
// requests; the function itself is handed to TestServer as the way to build its application.
server::Application public_application()
{
    server::Application app;
    web::register_auth_routes(app.router);
    web::register_asset_routes(app.router);
    return app;
}

// Reads a file as installed under the configured web directory, so the expected body follows
// whatever is deployed there rather than a copy kept in the test.
std::string installed_file(const std::string& relative_path)
{
    return support::read_file(core::config().web_dir / relative_path);
}

} // namespace

TEST(PublicPages, SignInFormPostsBackToLogin)
{
    support::TestServer server(public_application);
    const support::HttpResponse page = server.client().get("/login");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
    // The form posts back to the same path and carries a hidden next field set to the dashboard,
    // alongside the username and masked password inputs.
    EXPECT_THAT(page.body, HasSubstr("<form class=\"form\" method=\"post\" action=\"/login\">"));
    EXPECT_THAT(page.body, HasSubstr("<input type=\"hidden\" name=\"next\" value=\"/dashboard\">"));
    EXPECT_THAT(page.body, HasSubstr("name=\"username\""));
    EXPECT_THAT(page.body, HasSubstr("name=\"password\" type=\"password\""));
    // Both asset links carry the same version query, and the test pins that value.
    EXPECT_THAT(page.body, HasSubstr("/static/orva.css?v=2.4.0"));
    EXPECT_THAT(page.body, HasSubstr("/static/vendor/htmx.min.js?v=2.4.0"));
}

TEST(PublicPages, OfflinePageIsSentWithoutTemplateProcessing)
{
    support::TestServer server(public_application);
    const support::HttpResponse page = server.client().get("/offline");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
    // Equal to the installed file byte for byte: any placeholder written in the template must
    // reach the browser untouched.
    EXPECT_EQ(page.body, installed_file("templates/offline.html"));
}

TEST(PublicPages, RootFilesForTheBrowser)
{
    struct Case {
        const char* path;
        const char* content_type;
        const char* file;
    };
    // The favicon path is answered with the SVG file and the SVG content type, not with an ICO
    // image.
    const Case cases[] = {
        {"/sw.js", "text/javascript; charset=utf-8", "static/sw.js"},
        {"/manifest.webmanifest", "application/manifest+json", "static/manifest.webmanifest"},
        {"/favicon.ico", "image/svg+xml", "static/img/favicon.svg"},
    };
    support::TestServer server(public_application);
    for (const Case& c : cases) {
        const support::HttpResponse answer = server.client().get(c.path);
        EXPECT_EQ(answer.status, 200) << c.path;
        EXPECT_EQ(answer.header("content-type"), c.content_type) << c.path;
        EXPECT_EQ(answer.body, installed_file(c.file)) << c.path;
    }
}
