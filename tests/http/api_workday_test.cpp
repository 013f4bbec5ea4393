#include <gtest/gtest.h>

#include <string>

#include "http/api_test_server.h"
#include "support/money_rows.h"
#include "support/test_server.h"

namespace api_test {

namespace {

/// Signs in through the API and answers a client carrying the session cookie.
support::HttpClient signed_in(const support::TestServer& server, const std::string& username,
    const std::string& password)
{
    support::HttpClient client = server.client();
    const JsonAnswer answer =
        call(client, "POST", "/api/auth/login", json{{"username", username}, {"password", password}});
    EXPECT_EQ(answer.status, 200) << answer.text;
    return client;
}

std::int64_t id_of(const JsonAnswer& answer)
{
    EXPECT_TRUE(answer.status == 200 || answer.status == 201) << answer.text;
    return answer.body.value("id", std::int64_t{0});
}

} // namespace

// A workshop's day as another program would drive it, through the API alone: the owner sets a shop and its staff
// up, the front desk takes a device in, the technician diagnoses it, uses a part and finishes it, the front desk
// invoices it and takes the payment, and the device goes back to its owner. Only the drawer is opened beforehand,
// as the cashier does on the cash page.
TEST_F(ApiServer, WholeWorkshopDayThroughTheApi)
{
    support::HttpClient owner = signed_in(*m_server, "kadrix", support::ADMIN_PASSWORD);
    const std::int64_t shop = id_of(call(owner, "POST", "/api/boutiques", json{{"nom", "Plateau"}}));
    const std::int64_t desk_id = id_of(call(owner, "POST", "/api/users",
        json{{"username", "awa"}, {"password", "accueil-2024"}, {"role", "secretariat"}, {"boutique_id", shop}}));
    id_of(call(owner, "POST", "/api/users",
        json{{"username", "koffi"}, {"password", "atelier-2024"}, {"role", "technicien"}, {"boutique_id", shop}}));
    const std::int64_t part = id_of(call(owner, "POST", "/api/components",
        json{{"reference", "EC-A10"}, {"name", "Écran Galaxy A10"}, {"quantity", 4}, {"unit_price", 12000}}));
    support::open_cash_session(desk_id, shop);

    support::HttpClient desk = signed_in(*m_server, "awa", "accueil-2024");
    const std::int64_t client = id_of(call(desk, "POST", "/api/clients", json{{"nom", "Koné"}, {"phone", "0707"}}));
    const JsonAnswer intake = call(desk, "POST", "/api/repairs",
        json{{"client_id", client}, {"device_brand", "Samsung"}, {"device_model", "Galaxy A10"},
            {"problem_desc", "Écran cassé"}, {"estimated_cost", 8000}, {"deposit_amount", 5000}});
    const std::string repair = "/api/repairs/" + std::to_string(id_of(intake));
    EXPECT_EQ(intake.body["boutique_id"], shop);

    support::HttpClient technician = signed_in(*m_server, "koffi", "atelier-2024");
    for (const char* status : {"diagnostic", "en_cours"}) {
        SCOPED_TRACE(status);
        EXPECT_EQ(call(technician, "PATCH", repair, json{{"status", status}}).status, 200);
    }
    const JsonAnswer used = call(technician, "POST", repair + "/components/" + std::to_string(part));
    EXPECT_EQ(used.body["message"], "Composant ajouté");
    const JsonAnswer ready =
        call(technician, "PATCH", repair, json{{"status", "prêt"}, {"travaux", "Écran remplacé"}});
    EXPECT_EQ(ready.body["status"], "prêt");
    EXPECT_EQ(call(technician, "GET", "/api/components/" + std::to_string(part)).body["quantity"], 3);

    const JsonAnswer invoice = call(desk, "POST", "/api/invoices/from-repair/" + std::to_string(id_of(intake)));
    ASSERT_EQ(invoice.status, 201) << invoice.text;
    EXPECT_EQ(invoice.body["total_amount"], 20000.0) << "the estimate and the part";
    EXPECT_EQ(invoice.body["status"], "partial") << "the deposit is paid";
    const std::string invoice_path = "/api/invoices/" + std::to_string(id_of(invoice));
    const JsonAnswer payment =
        call(desk, "POST", invoice_path + "/payments", json{{"amount", 15000}, {"method", "orange_money"}});
    EXPECT_EQ(payment.status, 201) << payment.text;
    EXPECT_EQ(call(desk, "GET", invoice_path).body["status"], "paid");
    EXPECT_EQ(call(desk, "PATCH", repair, json{{"status", "livré"}}).body["status"], "livré");

    const JsonAnswer history = call(desk, "GET", repair + "/history");
    ASSERT_EQ(history.body.size(), 5U);
    EXPECT_EQ(history.body[4]["note"], "Statut : prêt → livré");
    EXPECT_EQ(call(desk, "GET", "/api/clients/" + std::to_string(client) + "/stats").text,
        R"({"nb_repairs":1,"total_depense":20000.0})");
    const JsonAnswer figures = call(owner, "GET", "/api/dashboard/stats");
    EXPECT_EQ(figures.body["completed_today"], 1);
    EXPECT_EQ(figures.body["unpaid_invoices"], 0);
    EXPECT_EQ(call(owner, "GET", "/api/dashboard/revenue").body["received_period"], 20000.0);
}

} // namespace api_test
