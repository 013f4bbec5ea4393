#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/text.h"
#include "db/schema.h"
#include "db/session.h"
#include "server/app.h"
#include "services/boutique_service.h"
#include "services/user_service.h"
#include "support/test_server.h"
#include "web/filters.h"
#include "web/routes_admin.h"
#include "web/routes_audit.h"
#include "web/routes_auth.h"
#include "web/routes_setup.h"

// The first-run wizard, the sign-in page and the administration pages behind the session filter, over a fresh
// database and without the start-up sequence (so no default administrator: the wizard is open).
namespace admin_test {

inline constexpr const char* PASSWORD = "motdepasse-admin1";

inline server::Application application()
{
    db::Session session;
    db::init_db(session);
    server::Application app;
    app.filters.push_back(web::session_filter());
    web::register_setup_routes(app.router);
    web::register_auth_routes(app.router);
    web::register_admin_routes(app.router);
    web::register_audit_routes(app.router);
    return app;
}

class AdminServer : public ::testing::Test {
protected:
    explicit AdminServer(support::TestServerOptions options = {})
        : m_server(std::make_unique<support::TestServer>(application, std::move(options)))
    {
    }

    /// A new account of that role, signed in through the sign-in page.
    support::HttpClient sign_in(const std::string& role, std::optional<std::int64_t> boutique_id = std::nullopt)
    {
        const std::string username = role + std::to_string(++m_accounts);
        const auto created = user_service::create_user(
            {.username = username, .password = PASSWORD, .role = role, .boutique_id = boutique_id});
        EXPECT_TRUE(created.ok) << created.message;
        m_last_user_id = created.ok ? created.object->id : 0;
        support::HttpClient client = m_server->client();
        const support::HttpResponse answer =
            client.post_form("/login", {{"username", username}, {"password", PASSWORD}});
        EXPECT_EQ(answer.status, 303) << answer.body;
        return client;
    }

    static records::Boutique add_boutique(const std::string& nom)
    {
        boutique_service::BoutiqueCreate input;
        input.nom = nom;
        db::Session session;
        const auto created = boutique_service::create_boutique(session, input);
        EXPECT_TRUE(created.ok) << created.message;
        return *created.object;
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
