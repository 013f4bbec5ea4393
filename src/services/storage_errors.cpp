#include "services/storage_errors.h"

#include <sqlite3.h>

namespace storage_errors {

namespace {

// The primary result code is the low byte of an extended one.
int primary_code(const SQLite::Exception& error)
{
    return error.getErrorCode() & 0xFF;
}

} // namespace

bool is_refusal(const SQLite::Exception& error)
{
    return primary_code(error) == SQLITE_CONSTRAINT;
}

bool is_disk_full(const SQLite::Exception& error)
{
    return primary_code(error) == SQLITE_FULL;
}

} // namespace storage_errors
