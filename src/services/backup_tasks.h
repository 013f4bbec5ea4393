#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/outcome.h"
#include "services/backup_service.h"

// The backup page's long operations (a backup, a restore) run off the request thread, one at a time, on a thread
// of their own; the page polls their progress and shows their outcome once they end.
namespace backup_tasks {

enum class Operation { Backup, Restore };

/// What the page shows of the operation in progress.
struct Snapshot {
    bool running = false;
    Operation operation = Operation::Backup;
    backup_service::Step step = backup_service::Step::Copy;
    int percent = -1;  // -1 when the step does not know
    core::DateTime started_at{};
};

/// The end of an operation: its outcome and the warnings it gave on the way.
struct Finished {
    Operation operation = Operation::Backup;
    core::Outcome<> outcome;
    std::vector<std::string> warnings;
};

/// The work: it reports through the progress it is given and returns its outcome. An exception escaping it is
/// logged and becomes a refusal carrying its message.
using Work = std::function<core::Outcome<>(const backup_service::Progress&)>;

/// Starts the work; false, starting nothing, while another operation runs.
bool start(Operation operation, Work work);
Snapshot current();
/// The last finished operation, handed out once (to the page that shows it).
std::optional<Finished> take_finished();
/// Waits until the running operation, if any, has ended (shutdown: the database must outlive it).
void wait();

} // namespace backup_tasks
