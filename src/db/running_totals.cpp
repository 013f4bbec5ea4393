#include "db/running_totals.h"

#include <string>

#include "db/session.h"

namespace db {

void keep_running_totals(Session& session, const std::vector<RunningTotals>& totals)
{
    Transaction transaction(session);
    for (const RunningTotals& table : totals) {
        session.execute(std::string(table.create));
        // Triggers first: no statement of another connection can slip between the recount and them, as the
        // transaction holds the write lock from its start.
        for (std::string_view trigger : table.triggers)
            session.execute(std::string(trigger));
        session.execute("DELETE FROM " + std::string(table.name));
        session.execute(std::string(table.recount));
    }
    transaction.commit();
}

} // namespace db
