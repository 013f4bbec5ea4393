#pragma once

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

    const TempDir& dir() const { return m_dir; }

private:
    TempDir m_dir;
};

} // namespace support
