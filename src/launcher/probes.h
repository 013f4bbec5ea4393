#pragma once

#include <chrono>
#include <functional>
#include <string>

// How the launcher looks at a server from outside: is something listening, and does it answer its health route.
namespace launcher {

/// True when a TCP connection to host:port succeeds within the time-out.
bool port_in_use(const std::string& host, unsigned short port, std::chrono::milliseconds timeout);

/// True when GET `url`, following redirects, ends with status 200 within the time-out.
bool answers_ok(const std::string& url, std::chrono::milliseconds timeout);

/// Polls `health_url` (1-second time-out, 0.3 seconds apart) until it answers 200 (true), `failed` says the
/// server gave up (false, at once), or `max_wait` has passed (false).
bool wait_ready(const std::string& health_url, const std::function<bool()>& failed, std::chrono::milliseconds max_wait);

} // namespace launcher
