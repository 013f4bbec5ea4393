#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "db/session.h"
#include "records/tables.h"
#include "records/text_indexes.h"
#include "support/database.h"
#include "support/workshop_rows.h"

namespace {

/// FTS5's own comparison of an index with the rows of its table: throws when they differ.
void check_in_step(db::Session& session)
{
    for (const db::TextIndex& index : records::TEXT_INDEXES) {
        SCOPED_TRACE(std::string(index.name));
        const std::string name(index.name);
        EXPECT_NO_THROW(session.execute("INSERT INTO " + name + "(" + name + ", rank) VALUES ('integrity-check', 1)"));
    }
}

std::vector<std::int64_t> found(db::Session& session, const db::TextIndex& index, const std::string& query)
{
    const std::string name(index.name);
    SQLite::Statement select =
        session.prepare("SELECT rowid FROM " + name + " WHERE " + name + " MATCH :query ORDER BY rowid");
    select.bind(":query", query);
    std::vector<std::int64_t> rows;
    while (select.executeStep())
        rows.push_back(select.getColumn(0).getInt64());
    return rows;
}

} // namespace

// Every way the rows change (new rows, searched and other columns changed, rows deleted one by one or with their
// client) leaves each text index equal to its table's rows.
TEST(TextIndexes, KeepInStepWithEveryChangeOfTheirTables)
{
    support::TestDatabase database;
    db::Session session;
    const std::int64_t awa = support::create_client("Koné", "0707070707", std::nullopt, "Awa").id;
    const std::int64_t ibrahim = support::create_client("Traoré", "0505050505", std::nullopt, "Ibrahim").id;
    const std::int64_t first = support::add_repair({.client_id = awa, .reference = "ORV-A"});
    const std::int64_t second = support::add_repair({.client_id = ibrahim, .reference = "ORV-B"});
    support::add_invoice({.repair_id = first, .client_id = awa, .reference = "FAC-A", .total_amount = 1000});
    support::add_invoice({.repair_id = second, .client_id = ibrahim, .reference = "FAC-B", .total_amount = 2000});

    const std::vector<std::pair<std::string, std::string>> steps = {
        {"rows added", ""},
        {"searched columns changed",
            "UPDATE repairs SET device_brand = 'Samsung', device_model = 'Galaxy A14', serial_number = '3512' "
            "WHERE reference = 'ORV-A'"},
        {"a searched column emptied", "UPDATE repairs SET device_brand = NULL WHERE reference = 'ORV-A'"},
        {"a client renamed", "UPDATE clients SET nom = 'Kouassi', prenom = NULL, phone = '0101010101' WHERE id = " +
                                 std::to_string(awa)},
        {"an invoice renumbered", "UPDATE invoices SET reference = 'FAC-Z' WHERE reference = 'FAC-A'"},
        {"other columns changed", "UPDATE repairs SET status = 'prêt'; UPDATE clients SET ville = 'Abidjan'"},
        {"an invoice deleted", "DELETE FROM invoices WHERE reference = 'FAC-Z'"},
        {"a repair deleted", "DELETE FROM repairs WHERE reference = 'ORV-A'"},
        {"a client deleted with its repair and invoice", "DELETE FROM clients WHERE id = " + std::to_string(ibrahim)},
    };
    for (const auto& [step, sql] : steps) {
        SCOPED_TRACE(step);
        if (!sql.empty())
            session.execute(sql);
        check_in_step(session);
    }
    EXPECT_EQ(found(session, records::CLIENTS_TEXT, "\"kou\""), std::vector<std::int64_t>{awa});
    EXPECT_TRUE(found(session, records::CLIENTS_TEXT, "\"kon\"").empty()) << "the old name is forgotten";
    EXPECT_TRUE(found(session, records::REPAIRS_TEXT, "\"orv\"").empty());
}

TEST(TextIndexes, AreFilledWhenAFileHasNoneYet)
{
    support::TestDatabase database;
    db::Session session;
    const std::int64_t client = support::create_client("Koné", "0707070707", std::nullopt, "Awa").id;
    const std::int64_t repair = support::add_repair({.client_id = client, .reference = "ORV-A"});
    // A file written before the indexes existed: rows, and neither indexes nor triggers.
    for (const db::TextIndex& index : records::TEXT_INDEXES) {
        const std::string name(index.name);
        session.execute("DROP TRIGGER " + name + "_insert; DROP TRIGGER " + name + "_delete; DROP TRIGGER " + name +
                        "_update; DROP TABLE " + name);
    }
    support::create_client("Traoré", "0505050505", std::nullopt, "Ibrahim");
    records::prepare_schema(session);
    check_in_step(session);
    EXPECT_EQ(found(session, records::CLIENTS_TEXT, "\"070\""), std::vector<std::int64_t>{client});
    EXPECT_EQ(found(session, records::REPAIRS_TEXT, "\"orv\""), std::vector<std::int64_t>{repair});
    EXPECT_EQ(found(session, records::CLIENTS_TEXT, "\"tra\"").size(), 1U) << "rows of before are in";
    session.execute("UPDATE repairs SET reference = 'ORV-Z'");
    EXPECT_EQ(found(session, records::REPAIRS_TEXT, "\"v-z\""), std::vector<std::int64_t>{repair}) << "triggers are back";
    check_in_step(session);
}
