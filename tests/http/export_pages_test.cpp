/*
 * Fetches the export downloads over HTTP and checks the file format, the rows each user gets and
 * how values are written. csv_rows splits CSV bodies after the three-byte byte-order mark; fields
 * are separated by semicolons, and a field that contains one is quoted. run_sql forces some rows
 * directly in the database to reach values the support helpers do not set, such as a zero final
 * cost or payments from a counter sale.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>

#include "db/session.h"
#include "http/admin_test_server.h"
#include "server/app.h"
#include "support/money_rows.h"
#include "support/workshop_rows.h"
#include "web/routes_auth.h"
#include "web/routes_exports.h"

using ::testing::HasSubstr;
using ::testing::Not;
using support::HttpClient;
using support::HttpResponse;

namespace {

server::Application export_application()
{
    return admin_test::application_with({web::register_auth_routes, web::register_export_routes});
}

// Opens a fresh database session for each statement and returns nothing, so only statements run
// for their side effects make sense here.
void run_sql(const std::string& sql)
{
    db::Session session;
    session.execute(sql);
}

/// The CSV's rows without the byte-order mark, split on CR LF.
std::vector<std::string> csv_rows(const std::string& body)
{
    std::vector<std::string> rows;
    // Drops the three mark bytes without looking at them; the first test checks them separately.
    std::string rest = body.substr(3);
    // Each pass cuts one row and its CR LF from the front; text after the last CR LF is dropped,
    // so a body ending in CR LF yields exactly its rows.
    for (std::size_t end; (end = rest.find("\r\n")) != std::string::npos; rest.erase(0, end + 2))
        rows.push_back(rest.substr(0, end));
    return rows;
}

class ExportPages : public admin_test::AdminServer {
protected:
    ExportPages() : AdminServer(export_application) {}
};

} // namespace

TEST_F(ExportPages, CsvFilesCarryTheirNameTypeAndByteOrderMark)
{
    const std::int64_t shop = support::add_boutique("Atelier Plateau").id;
    const records::Client client = support::create_client("Koné; Fils", "0707070707", shop, "Awa");
    support::add_repair({.client_id = client.id, .reference = "ORV-0FIN", .boutique_id = shop});
    // Sets a final cost of zero and removes the estimate, the pair whose different renderings the
    // repairs export is checked for.
    run_sql("UPDATE repairs SET final_cost = 0, estimated_cost = NULL WHERE reference = 'ORV-0FIN'");
    HttpClient admin = sign_in("admin");

    HttpResponse answer = admin.get("/exports/clients.csv");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.header("content-type"), "text/csv; charset=utf-8");
    // The file name embeds eight digits and then four digits, so it is matched by pattern rather
    // than by exact text.
    EXPECT_TRUE(std::regex_match(answer.header("content-disposition").value_or(""),
        std::regex(R"(attachment; filename="clients_\d{8}_\d{4}\.csv")")));
    EXPECT_EQ(answer.body.substr(0, 3), "\xEF\xBB\xBF");
    std::vector<std::string> rows = csv_rows(answer.body);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "ID;Nom;Prénom;Téléphone;Email;Ville;Adresse;Actif;Boutique ID;Créé le");
    // The semicolon in the last name forces quoting; the empty email, town and address leave
    // consecutive separators.
    EXPECT_THAT(rows[1], HasSubstr(";\"Koné; Fils\";Awa;0707070707;;;;oui;" + std::to_string(shop) + ";"));

    rows = csv_rows(admin.get("/exports/repairs.csv").body);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_THAT(rows[1], HasSubstr("ORV-0FIN;\"Awa Koné; Fils\";0707070707;"));
    // Against the row pattern, the missing estimate is written as 0.0 while the zero final cost is
    // left empty.
    EXPECT_THAT(rows[1], HasSubstr(";reçu;medium;0.0;;0.0;;Atelier Plateau;")) << "no estimate is 0, a final cost of 0 is empty";

    // The exports directory must be empty afterwards, so the file written for the download is gone
    // once it is sent.
    EXPECT_TRUE(std::filesystem::is_empty(m_server->data_dir() / "exports")) << "the written file went with the answer";
}

TEST_F(ExportPages, RowsFollowTheUsersShopAndMaskPersonalData)
{
    const std::int64_t plateau = support::add_boutique("Atelier Plateau").id;
    const std::int64_t cocody = support::add_boutique("Atelier Cocody").id;
    const records::Client ours = support::create_client("Koné", "0707070707", plateau, "Awa");
    support::create_client("Traoré", "0505050505", cocody, "Issa");
    const records::Client unattached = support::create_client("=cmd|' /C calc'!A0", "0101010101", std::nullopt);

    HttpClient technician = sign_in("technicien", plateau);
    const std::vector<std::string> rows = csv_rows(technician.get("/exports/clients.csv").body);
    ASSERT_EQ(rows.size(), 3u) << "the shop's client and the one of no shop";
    // For the technician, the name becomes Client #id and the first name and phone are blank; the
    // creation time varies, so the expected row reuses the row's own last field.
    EXPECT_EQ(rows[1], std::to_string(ours.id) + ";Client #" + std::to_string(ours.id) + ";;;;;;oui;"
            + std::to_string(plateau) + ";" + rows[1].substr(rows[1].rfind(';') + 1));
    EXPECT_THAT(rows[2], HasSubstr(";Client #" + std::to_string(unattached.id) + ";"));

    HttpClient admin = sign_in("admin");
    const std::string all = admin.get("/exports/clients.csv").body;
    EXPECT_THAT(all, HasSubstr("Traoré"));
    // A name starting with = gets a leading apostrophe, so a spreadsheet reads it as text.
    EXPECT_THAT(all, HasSubstr(";'=cmd|' /C calc'!A0;")) << "a formula-looking name is neutralised";
}

TEST_F(ExportPages, CounterSalePaymentsHaveNoInvoiceNorClient)
{
    const std::int64_t shop = support::add_boutique("Atelier Plateau").id;
    const records::Client client = support::create_client("Koné", "0707070707", shop, "Awa");
    const records::Invoice invoice = support::raise_invoice({.client_id = client.id, .boutique_id = shop,
        .estimated_cost = 15000});
    run_sql("INSERT INTO sales (reference, boutique_id, subtotal, discount, total_amount, paid_amount, status, "
            "created_at, updated_at) VALUES ('TKT-0001', " + std::to_string(shop) + ", 2500, 0, 2500, 2500, 'paid', "
            "'2026-03-05 10:00:00', '2026-03-05 10:00:00')");
    // (SELECT id FROM sales) yields one id only because this test made a single sale.
    run_sql("INSERT INTO payments (sale_id, amount, method, created_at) VALUES ((SELECT id FROM sales), 2500, "
            "'cash', '2026-03-05 10:00:00')");
    run_sql("INSERT INTO payments (invoice_id, amount, method, reference, created_at) VALUES (" + std::to_string(invoice.id)
            + ", 15000, 'orange_money', 'OM-1', '2026-03-05 11:00:00')");
    HttpClient admin = sign_in("admin");
    const std::vector<std::string> rows = csv_rows(admin.get("/exports/payments.csv").body);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "Date;Facture;Client;Méthode;Référence;Montant;Note");
    // Newest payment first; an invoice payment carries its invoice reference and the client's full
    // name, and amounts have one decimal.
    EXPECT_EQ(rows[1], "2026-03-05 11:00;" + invoice.reference + ";Awa Koné;orange_money;OM-1;15000.0;");
    // The counter-sale payment has an empty invoice, client, reference and note.
    EXPECT_EQ(rows[2], "2026-03-05 10:00;;;cash;;2500.0;");
}

TEST_F(ExportPages, SpreadsheetsAndUnknownKinds)
{
    HttpClient admin = sign_in("admin");
    for (const char* kind : {"clients", "repairs", "invoices", "payments", "stock"}) {
        SCOPED_TRACE(kind);
        const HttpResponse answer = admin.get("/exports/" + std::string(kind) + ".xlsx");
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.header("content-type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
        // PK is the zip signature that xlsx files begin with.
        EXPECT_EQ(answer.body.substr(0, 2), "PK") << "a zip";
        EXPECT_EQ(admin.get("/exports/" + std::string(kind) + ".csv").status, 200);
    }
    // A kind outside the five known ones is refused in both formats.
    for (const char* path : {"/exports/users.csv", "/exports/users.xlsx"}) {
        SCOPED_TRACE(path);
        const HttpResponse answer = admin.get(path);
        EXPECT_EQ(answer.status, 404);
        EXPECT_THAT(answer.body, HasSubstr("Export inconnu"));
    }
    EXPECT_THAT(admin.get("/exports").body, HasSubstr("href=\"/exports/stock.xlsx\""));
}
