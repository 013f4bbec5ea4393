#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <SQLiteCpp/Exception.h>

#include "core/outcome.h"

// A write that the database itself refuses, because of a rule it enforces (a foreign key to a shop that does not
// exist, a unique name taken in the meantime), is answered like any refusal, with the message the workshop's forms
// show: a prefix such as "Erreur lors de la création : " followed by the database's own text. Faults of the storage
// (a full disk, a busy or damaged database) are not refusals: they go on to the server core, which answers them.
namespace storage_errors {

/// True for the error of a rule the database enforces (a constraint); false for a fault of the storage.
bool is_refusal(const SQLite::Exception& error);
/// True when the write failed because the disk (or the database's size limit) is full.
bool is_disk_full(const SQLite::Exception& error);

/// Runs one write of a service and answers its outcome; when the database refuses the write, the write's
/// transaction ends with the exception (rolled back) and the answer is the refusal `{prefix}{error}`.
template <class T, class Write>
core::Outcome<T> write_or_refuse(std::string_view prefix, Write&& write)
{
    try {
        return std::forward<Write>(write)();
    } catch (const SQLite::Exception& error) {
        if (!is_refusal(error))
            throw;
        return core::refuse<T>(std::string(prefix) + error.what());
    }
}

} // namespace storage_errors
