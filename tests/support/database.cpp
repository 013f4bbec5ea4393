/*
 * Sets up a throwaway database for tests, and offers two lookups: one integer from a query, and a
 * table's model declaration by name.
 */
#include "support/database.h"

#include <stdexcept>
#include <string>

#include "core/config.h"
#include "db/registry.h"
#include "db/session.h"
#include "records/tables.h"

namespace support {

TestDatabase::TestDatabase()
{
    // Every path points into the temporary directory except the web files, which come from beside
    // the executable; the config is installed before the engine opens the file it names.
    core::Config config;
    config.data_dir = m_dir.path();
    config.db_path = m_dir / "orva.db";
    config.secret_key = "test-secret-key";
    config.web_dir = core::executable_dir() / "web";
    config.static_dir = config.web_dir / "static";
    config.templates_dir = config.web_dir / "templates";
    core::install_config(config);
    db::open_engine(config.db_path);
    db::Session session;
    records::prepare_schema(session);
}

TestDatabase::~TestDatabase()
{
    db::close_engine();
}

std::int64_t query_int(db::Session& session, std::string_view sql)
{
    SQLite::Statement query = session.prepare(sql);
    query.executeStep();
    return query.getColumn(0).getInt64();
}

const db::Table& model_table(std::string_view name)
{
    // A linear search that returns the first table with that name.
    for (const db::Table& table : records::model_tables())
        if (table.name == name)
            return table;
    throw std::out_of_range(std::string(name));
}

} // namespace support
