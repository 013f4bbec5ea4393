/*
 * Builds a sound database, fills a table with enough random rows to span many pages, closes it,
 * then overwrites a run of pages in place.
 */
#include "support/damaged_database.h"

#include <fstream>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace support {

void write_damaged_database(const std::filesystem::path& file)
{
    int page_size = 0;
    {
        // The database lives only in this block, so it is closed and its file complete before the
        // raw stream reopens it.
        SQLite::Database db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE filler (id INTEGER PRIMARY KEY, bytes BLOB)");
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                "INSERT INTO filler (bytes) SELECT randomblob(600) FROM n");
        page_size = db.execAndGet("PRAGMA page_size").getInt();
    }
    // The filler's pages follow the schema page: pages 20 to 24 are well inside its tree.
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    // An offset of 19 pages is the start of page 20, counting pages from 1; five pages of one
    // fixed byte are written from there.
    out.seekp(static_cast<std::streamoff>(page_size) * 19);
    out.write(std::string(static_cast<std::size_t>(page_size) * 5, '\x5A').data(), page_size * 5);
}

} // namespace support
