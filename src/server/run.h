#pragma once

#include <string>

namespace server {

struct RunOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 8765;
    /// Stop cleanly on SIGTERM and SIGINT (the `orva` executable); the launcher ends its process itself.
    bool handle_signals = true;
    /// One log line per request (the `orva` executable); the launcher's day log keeps none.
    bool access_log = true;
};

/// Everything the server process does after reading its arguments: installs the configuration from the
/// environment, opens the database engine, runs the start-up sequence, then serves until stopped.
/// Throws when any of that fails (a bad setting, an unusable database, a port already taken).
void run(const RunOptions& options);

} // namespace server
