#include "db/registry.h"
#include "records/tables.h"

namespace db {

const std::vector<Table>& model_tables()
{
    static const std::vector<Table> tables = {
        records::users_table(),
    };
    return tables;
}

} // namespace db
