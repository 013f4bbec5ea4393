#pragma once

#include <cstdint>
#include <optional>

#include "core/clock.h"
#include "core/outcome.h"

// The updates page's download runs off the request thread, one at a time, on a thread of its own; the page polls
// its progress and shows its outcome once it ends. Shutdown stops a download in progress rather than wait for it:
// an installer of a hundred megabytes may take an hour, and what was received is removed.
namespace update_downloads {

/// What the page shows of the download in progress.
struct Snapshot {
    bool running = false;
    std::uint64_t done_bytes = 0;
    /// The manifest's announced size; nothing when it gives none.
    std::optional<std::uint64_t> total_bytes;
    core::DateTime started_at{};

    /// From 0 to 100, when the size is known.
    std::optional<int> percent() const;
};

/// Starts downloading the available update; false, starting nothing, while a download runs.
bool start();
Snapshot current();
/// The outcome of the last finished download, handed out once (to the page that shows it).
std::optional<core::Outcome<>> take_finished();
/// Waits until the running download, if any, has ended.
void wait();
/// Asks the running download, if any, to stop, and waits until it has (shutdown).
void stop();

} // namespace update_downloads
