/*
 * Checks that the `invoice_dues` table, kept up by triggers, always equals a fresh count of open
 * invoices per shop and technician. `kept` reads the stored totals and `counted` recomputes them
 * from the invoices joined to their repairs; both return the same sorted tuple shape from `rows`.
 * The first test applies a chain of invoice, repair, user and client changes and compares the two
 * after each step. The second test puts the totals out of step by dropping a trigger, then checks
 * that `prepare_schema` recounts them and puts the trigger back.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "db/running_totals.h"
#include "db/session.h"
#include "records/tables.h"
#include "support/database.h"
#include "support/workshop_rows.h"

namespace {

using Due = std::tuple<std::int64_t, std::int64_t, std::int64_t, double>;  // shop, technician, invoices, due

std::vector<Due> rows(db::Session& session, const std::string& sql)
{
    // Each step yields one group: shop and technician ids and the invoice count as 64-bit
    // integers, then the amount due as a double.
    SQLite::Statement query = session.prepare(sql);
    std::vector<Due> found;
    while (query.executeStep())
        found.emplace_back(query.getColumn(0).getInt64(), query.getColumn(1).getInt64(), query.getColumn(2).getInt64(),
            query.getColumn(3).getDouble());
    return found;
}

/// The totals kept by the triggers, and the same counted afresh from the invoices and repairs.
std::vector<Due> kept(db::Session& session)
{
    // Only nonzero rows are compared, since `counted` never yields a group without an invoice,
    // while the stored table may keep zeroed rows.
    return rows(session, "SELECT boutique_id, technician_id, invoices, due FROM invoice_dues WHERE invoices <> 0 "
                         "OR due <> 0 ORDER BY 1, 2");
}

std::vector<Due> counted(db::Session& session)
{
    // A repair with no shop or no technician is grouped under id 0, and `total()` always returns a
    // floating value; only 'unpaid' and 'partial' invoices count. FAC-B, for example, adds 5000 −
    // 2000 = 3000 to its group.
    return rows(session, "SELECT coalesce(r.boutique_id, 0), coalesce(r.technician_id, 0), COUNT(*), "
                         "total(i.total_amount - i.paid_amount) FROM invoices AS i JOIN repairs AS r ON r.id = "
                         "i.repair_id WHERE i.status IN ('unpaid', 'partial') GROUP BY 1, 2 ORDER BY 1, 2");
}

} // namespace

// Every way the rows change (new invoices, payments, cancellation, a repair moved to another shop or technician,
// a technician's account removed, a repair or a client deleted with their invoices) leaves the running totals equal
// to a fresh count.
TEST(InvoiceDues, KeepInStepWithEveryChangeOfInvoicesAndRepairs)
{
    support::TestDatabase database;
    db::Session session;
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    const std::int64_t cocody = support::add_boutique("Cocody").id;
    const std::int64_t yao = support::create_user("yao", "technicien", "motdepasse1", plateau).id;
    const std::int64_t ali = support::create_user("ali", "technicien", "motdepasse1", cocody).id;
    const std::int64_t awa = support::create_client("Koné", "0707070707", std::nullopt, "Awa").id;
    const std::int64_t ibrahim = support::create_client("Traoré", "0505050505", std::nullopt, "Ibrahim").id;
    // Every test repair is created with status "prêt"; only the reference, shop and client vary.
    const auto repair = [&](const char* reference, std::optional<std::int64_t> shop, std::int64_t client) {
        return support::add_repair({.client_id = client, .reference = reference, .boutique_id = shop, .status = "prêt"});
    };
    // ORV-C has no shop, and ORV-B gets no technician below, so groups with id 0 on either side
    // are covered.
    const std::int64_t first = repair("ORV-A", plateau, awa);
    const std::int64_t second = repair("ORV-B", cocody, ibrahim);
    const std::int64_t third = repair("ORV-C", std::nullopt, awa);
    session.execute("UPDATE repairs SET technician_id = " + std::to_string(yao) + " WHERE id = " + std::to_string(first));
    session.execute("UPDATE repairs SET technician_id = " + std::to_string(ali) + " WHERE id = " + std::to_string(third));

    // The steps run in order on the same rows, so each one's expected totals depend on all earlier
    // ones; the first has no SQL and only checks the inserts below.
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"invoices raised", ""},
        {"a payment", "UPDATE invoices SET paid_amount = 4000.5, status = 'partial' WHERE reference = 'FAC-A'"},
        {"paid in full", "UPDATE invoices SET paid_amount = 5000, status = 'paid' WHERE reference = 'FAC-B'"},
        {"cancelled", "UPDATE invoices SET status = 'cancelled' WHERE reference = 'FAC-C'"},
        {"back to unpaid", "UPDATE invoices SET status = 'unpaid', paid_amount = 0 WHERE reference = 'FAC-C'"},
        {"technician changed", "UPDATE repairs SET technician_id = " + std::to_string(ali) + " WHERE reference = 'ORV-A'"},
        {"moved to a shop", "UPDATE repairs SET boutique_id = " + std::to_string(cocody) + " WHERE reference = 'ORV-C'"},
        {"technician's account removed", "DELETE FROM users WHERE id = " + std::to_string(ali)},
        {"repair deleted", "DELETE FROM repairs WHERE reference = 'ORV-A'"},
        {"client deleted", "DELETE FROM clients WHERE id = " + std::to_string(awa)},
    };
    // With all three invoices raised, the groups are (`plateau`, `yao`, 1, 10000.25), (`cocody`,
    // 0, 1, 3000) and (0, `ali`, 1, 7000.1).
    support::add_invoice({.repair_id = first, .client_id = awa, .reference = "FAC-A", .total_amount = 10000.25});
    support::add_invoice({.repair_id = second, .client_id = ibrahim, .reference = "FAC-B", .total_amount = 5000,
        .paid_amount = 2000, .status = "partial"});
    support::add_invoice({.repair_id = third, .client_id = awa, .reference = "FAC-C", .total_amount = 7000.1});
    // After "a payment" FAC-A owes 10000.25 − 4000.5 = 5999.75; "paid in full" and "cancelled"
    // drop their invoices from the count, and "back to unpaid" restores FAC-C's 7000.1.
    for (const auto& [step, sql] : steps) {
        SCOPED_TRACE(step);
        if (!sql.empty())
            session.execute(sql);
        EXPECT_EQ(kept(session), counted(session));
    }
    // Once the client is gone, FAC-B is the only invoice left and it is paid, so nothing remains
    // due.
    EXPECT_TRUE(kept(session).empty()) << "every unpaid invoice is gone with its client";
}

TEST(InvoiceDues, AreRecountedWhenTheSchemaIsPrepared)
{
    support::TestDatabase database;
    db::Session session;
    const std::int64_t client = support::create_client("Koné", "0707070707", std::nullopt, "Awa").id;
    const std::int64_t repair =
        support::add_repair({.client_id = client, .reference = "ORV-A", .boutique_id = std::nullopt, .status = "prêt"});
    support::add_invoice({.repair_id = repair, .client_id = client, .reference = "FAC-A", .total_amount = 9000});
    // A file whose totals went astray (its triggers dropped by another program, say) is set right at the next start.
    session.execute("DROP TRIGGER invoice_dues_invoice_changed");
    session.execute("UPDATE invoices SET paid_amount = 9000, status = 'paid'");
    // ASSERT stops the test if the drift did not happen, since the recount would then prove
    // nothing.
    ASSERT_NE(kept(session), counted(session));
    records::prepare_schema(session);
    EXPECT_EQ(kept(session), counted(session));
    session.execute("UPDATE invoices SET paid_amount = 1000, status = 'partial'");
    // 9000 − 1000 = 8000 due on one invoice, grouped under shop 0 and technician 0 because the
    // repair has neither.
    EXPECT_EQ(kept(session), (std::vector<Due>{{0, 0, 1, 8000.0}})) << "the trigger is back";
}
