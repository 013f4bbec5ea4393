#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "db/schema.h"
#include "db/session.h"
#include "records/tables.h"
#include "server/app.h"
#include "services/boutique_service.h"
#include "services/user_service.h"
#include "support/test_server.h"
#include "support/workshop_rows.h"
#include "web/filters.h"
#include "web/routes_admin.h"
#include "web/routes_audit.h"
#include "web/routes_auth.h"
#include "web/routes_setup.h"

// The first-run wizard, the sign-in page and the administration pages behind the session filter, over a fresh
// database and without the start-up sequence (so no default administrator: the wizard is open).
namespace admin_test {

inline constexpr const char* PASSWORD = "motdepasse-admin1";

/// Over a fresh database's tables, the session filter and the routes of each registration, in that order.
inline server::Application application_with(std::initializer_list<void (*)(web::Router&)> registrations)
{
    db::Session session;
    records::prepare_schema(session);
    server::Application app;
    app.filters.push_back(web::session_filter());
    for (void (*registration)(web::Router&) : registrations)
        registration(app.router);
    return app;
}

/// The first-run wizard, the sign-in page, the administration pages and the journal.
inline server::Application application()
{
    return application_with({web::register_setup_routes, web::register_auth_routes, web::register_admin_routes,
        web::register_audit_routes});
}

/// A test's application (the administration one unless told otherwise) on the real server, and accounts signed in
/// through its sign-in page.
class AdminServer : public ::testing::Test {
protected:
    explicit AdminServer(std::function<server::Application()> make_application = application,
        support::TestServerOptions options = {})
        : m_server(std::make_unique<support::TestServer>(std::move(make_application), std::move(options)))
    {
    }

    /// A new account of that role, signed in through the sign-in page.
    support::HttpClient sign_in(const std::string& role, std::optional<std::int64_t> boutique_id = std::nullopt)
    {
        const std::string username = role + std::to_string(++m_accounts);
        m_last_user_id = support::create_user(username, role, PASSWORD, boutique_id).id;
        support::HttpClient client = m_server->client();
        const support::HttpResponse answer =
            client.post_form("/login", {{"username", username}, {"password", PASSWORD}});
        EXPECT_EQ(answer.status, 303) << answer.body;
        return client;
    }

    static std::vector<records::Boutique> shops()
    {
        db::Session session;
        return boutique_service::list_boutiques(session);
    }

    static std::int64_t account_count()
    {
        db::Session session;
        return user_service::count_users(session);
    }

    static std::optional<records::Boutique> stored_boutique(std::int64_t boutique_id)
    {
        db::Session session;
        return boutique_service::find_boutique(session, boutique_id);
    }

    static std::optional<records::User> stored_user(std::int64_t user_id)
    {
        db::Session session;
        return user_service::find_user(session, user_id);
    }

    /// The body shows that text (as the page escapes it).
    static bool shows(const std::string& body, const std::string& text)
    {
        return body.find(core::html_escape(text)) != std::string::npos;
    }

    /// The body holds that markup as it is.
    static bool has_markup(const std::string& body, const std::string& markup)
    {
        return body.find(markup) != std::string::npos;
    }

    std::unique_ptr<support::TestServer> m_server;
    std::int64_t m_last_user_id = 0;

private:
    int m_accounts = 0;
};

} // namespace admin_test
