#pragma once

// The desktop launcher: prepares the environment, starts the server in a background thread of this process,
// opens the browser once the server answers, and keeps the tray icon.
namespace launcher {

inline constexpr const char* SERVER_HOST = "127.0.0.1";
inline constexpr unsigned short SERVER_PORT = 8765;
inline constexpr const char* LOCAL_URL = "http://localhost:8765";
inline constexpr const char* HEALTH_URL = "http://127.0.0.1:8765/api/health";

/// The launcher's whole life, from preparation to the tray's "Quitter"; ends the process with its exit status.
[[noreturn]] void run();

} // namespace launcher
