#pragma once

#include <cstdint>
#include <string_view>

#include "db/forward.h"
#include "support/temp_dir.h"

namespace support {

/// A fresh data directory with the configuration installed on it, the process-wide database engine opened on its
/// "orva.db", and every table of the model created. The engine is closed when the guard ends.
class TestDatabase {
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

private:
    TempDir m_dir;
};

/// The first column of the first row the query answers, as an integer: a count, a sum, an id.
std::int64_t query_int(db::Session& session, std::string_view sql);

/// The data model's declaration of that table; throws std::out_of_range for a name it does not hold.
const db::Table& model_table(std::string_view name);

} // namespace support
