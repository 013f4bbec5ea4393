#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/session.h"
#include "services/auth.h"
#include "services/component_service.h"
#include "support/http_client.h"
#include "support/test_server.h"
#include "support/workshop_rows.h"

// The whole application on the real server over a fresh data directory, and callers of its JSON API.
namespace api_test {

using json = nlohmann::ordered_json;

/// An answer of the API: its status and its body read as JSON (null when it is not JSON).
struct JsonAnswer {
    int status = 0;
    json body;
    std::string text;
};

/// One request with an optional JSON body.
inline JsonAnswer call(support::HttpClient& client, std::string_view method, std::string_view target,
    const std::optional<json>& body = std::nullopt)
{
    const support::HttpResponse answer = body ? client.request(method, target, body->dump(), "application/json")
                                              : client.request(method, target);
    return JsonAnswer{.status = answer.status, .body = json::parse(answer.body, nullptr, false), .text = answer.body};
}

/// A staff member that the tests act as: the account's id and a client carrying its session cookie.
struct Caller {
    std::int64_t id = 0;
    support::HttpClient client;

    JsonAnswer get(std::string_view target) { return call(client, "GET", target); }
    JsonAnswer post(std::string_view target, const std::optional<json>& body = std::nullopt)
    {
        return call(client, "POST", target, body);
    }
    JsonAnswer patch(std::string_view target, const json& body) { return call(client, "PATCH", target, body); }
    JsonAnswer del(std::string_view target) { return call(client, "DELETE", target); }
};

class ApiServer : public ::testing::Test {
protected:
    ApiServer() : m_server(std::make_unique<support::TestServer>(support::installed_shop())) {}

    /// An active account of that role, attached to the shop when given, with its session cookie. The account is
    /// written straight into the database and the cookie made directly: no password is hashed or checked.
    Caller caller(const std::string& role, std::optional<std::int64_t> boutique_id = std::nullopt)
    {
        db::Session session;
        SQLite::Statement insert = session.prepare(
            "INSERT INTO users (username, hashed_password, role, actif, lang, boutique_id, created_at, "
            "failed_login_count) VALUES (:username, 'not-a-hash', :role, 1, 'fr', :boutique_id, "
            "'2024-01-01 00:00:00.000000', 0)");
        insert.bind(":username", role + "_" + std::to_string(++m_accounts));
        insert.bind(":role", role);
        if (boutique_id)
            insert.bind(":boutique_id", *boutique_id);
        insert.exec();
        Caller made{.id = session.last_insert_id(), .client = m_server->client()};
        made.client.set_cookie("orva_session", auth::make_session_token(made.id));
        return made;
    }

    std::unique_ptr<support::TestServer> m_server;

private:
    int m_accounts = 0;
};

/// Two shops, each with a client.
class TwoShops : public ApiServer {
protected:
    TwoShops()
        : m_shop_a(support::add_boutique("Plateau").id), m_shop_b(support::add_boutique("Yopougon").id),
          m_client_a(support::create_client("Kouassi", "0701", m_shop_a).id),
          m_client_b(support::create_client("Yao", "0505", m_shop_b).id)
    {
    }

    std::int64_t m_shop_a;
    std::int64_t m_shop_b;
    std::int64_t m_client_a;
    std::int64_t m_client_b;
};

/// The units of a component in stock.
inline std::int64_t stock_of(std::int64_t component_id)
{
    db::Session session;
    return component_service::get_component(session, component_id)->quantity;
}

/// The {"detail"} text of a refusal, empty when the body has none.
inline std::string detail_of(const JsonAnswer& answer)
{
    if (answer.body.is_object() && answer.body.contains("detail") && answer.body["detail"].is_string())
        return answer.body["detail"].get<std::string>();
    return {};
}

/// The ids of a list answer, in order.
inline std::vector<std::int64_t> ids_of(const JsonAnswer& answer)
{
    std::vector<std::int64_t> ids;
    if (answer.body.is_array())
        for (const json& element : answer.body)
            ids.push_back(element.value("id", std::int64_t{0}));
    return ids;
}

/// The names of an object's members, in order.
inline std::vector<std::string> keys_of(const json& object)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

/// A request that the API must refuse.
struct Refusal {
    const char* label;
    std::string method;
    std::string target;
    std::optional<json> body;
    int status;
    std::string detail;  // the {"detail"} text; for 422, a text that the first problem's message holds
};

/// Asks each case as the caller and checks its status and detail.
inline void expect_refusals(Caller& caller, const std::vector<Refusal>& cases)
{
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.label);
        const JsonAnswer answer = call(caller.client, c.method, c.target, c.body);
        EXPECT_EQ(answer.status, c.status) << answer.text;
        if (c.status == 422)
            EXPECT_THAT(answer.body["detail"][0]["msg"].get<std::string>(), ::testing::HasSubstr(c.detail));
        else
            EXPECT_EQ(detail_of(answer), c.detail);
    }
}

} // namespace api_test
