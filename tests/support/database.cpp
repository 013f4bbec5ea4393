#include "support/database.h"

#include "core/config.h"
#include "db/schema.h"
#include "db/session.h"

namespace support {

TestDatabase::TestDatabase()
{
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
    db::init_db(session);
}

TestDatabase::~TestDatabase()
{
    db::close_engine();
}

} // namespace support
