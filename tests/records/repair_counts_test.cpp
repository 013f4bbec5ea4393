#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "db/session.h"
#include "records/tables.h"
#include "support/database.h"
#include "support/workshop_rows.h"

namespace {

using Count = std::tuple<std::string, std::int64_t, std::int64_t, std::int64_t>;  // status, shop, technician, repairs

std::vector<Count> rows(db::Session& session, const std::string& sql)
{
    SQLite::Statement query = session.prepare(sql);
    std::vector<Count> found;
    while (query.executeStep())
        found.emplace_back(query.getColumn(0).getString(), query.getColumn(1).getInt64(), query.getColumn(2).getInt64(),
            query.getColumn(3).getInt64());
    return found;
}

/// The counts kept by the triggers, and the same counted afresh from the repairs.
std::vector<Count> kept(db::Session& session)
{
    return rows(session, "SELECT status, boutique_id, technician_id, repairs FROM repair_counts WHERE repairs <> 0 "
                         "ORDER BY 1, 2, 3");
}

std::vector<Count> counted(db::Session& session)
{
    return rows(session, "SELECT status, coalesce(boutique_id, 0), coalesce(technician_id, 0), COUNT(*) FROM repairs "
                         "GROUP BY 1, 2, 3 ORDER BY 1, 2, 3");
}

} // namespace

// Every way the repairs change (new ones, a status moved, a repair moved to another shop or technician, a
// technician's account removed, a repair or a client deleted) leaves the counts equal to a fresh count.
TEST(RepairCounts, KeepInStepWithEveryChangeOfTheRepairs)
{
    support::TestDatabase database;
    db::Session session;
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    const std::int64_t cocody = support::add_boutique("Cocody").id;
    const std::int64_t yao = support::create_user("yao", "technicien", "motdepasse1", plateau).id;
    const std::int64_t awa = support::create_client("Koné", "0707070707", std::nullopt, "Awa").id;
    const std::int64_t ibrahim = support::create_client("Traoré", "0505050505", std::nullopt, "Ibrahim").id;
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"repairs taken in", ""},
        {"a status moved", "UPDATE repairs SET status = 'en_cours' WHERE reference = 'ORV-A'"},
        {"assigned", "UPDATE repairs SET technician_id = " + std::to_string(yao) + " WHERE reference IN ('ORV-A', 'ORV-C')"},
        {"moved to a shop", "UPDATE repairs SET boutique_id = " + std::to_string(cocody) + " WHERE reference = 'ORV-C'"},
        {"moved out of any shop", "UPDATE repairs SET boutique_id = NULL WHERE reference = 'ORV-B'"},
        {"other columns changed", "UPDATE repairs SET devis_notes = 'vu'"},
        {"the technician's account removed", "DELETE FROM users WHERE id = " + std::to_string(yao)},
        {"a repair deleted", "DELETE FROM repairs WHERE reference = 'ORV-A'"},
        {"a client deleted with its repairs", "DELETE FROM clients WHERE id = " + std::to_string(awa)},
    };
    support::add_repair({.client_id = awa, .reference = "ORV-A", .boutique_id = plateau});
    support::add_repair({.client_id = ibrahim, .reference = "ORV-B", .boutique_id = plateau, .status = "prêt"});
    support::add_repair({.client_id = awa, .reference = "ORV-C"});
    for (const auto& [step, sql] : steps) {
        SCOPED_TRACE(step);
        if (!sql.empty())
            session.execute(sql);
        EXPECT_EQ(kept(session), counted(session));
    }
    EXPECT_EQ(kept(session), (std::vector<Count>{{"prêt", 0, 0, 1}}));
}

TEST(RepairCounts, AreRecountedWhenTheSchemaIsPrepared)
{
    support::TestDatabase database;
    db::Session session;
    const std::int64_t client = support::create_client("Koné", "0707070707", std::nullopt, "Awa").id;
    support::add_repair({.client_id = client, .reference = "ORV-A"});
    // A file whose counts went astray (its triggers dropped by another program, say) is set right at the next start.
    session.execute("DROP TRIGGER repair_counts_changed");
    session.execute("UPDATE repairs SET status = 'prêt'");
    ASSERT_NE(kept(session), counted(session));
    records::prepare_schema(session);
    EXPECT_EQ(kept(session), counted(session));
    session.execute("UPDATE repairs SET status = 'livré'");
    EXPECT_EQ(kept(session), (std::vector<Count>{{"livré", 0, 0, 1}})) << "the trigger is back";
}
