#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "server/app.h"
#include "server/request_pipeline.h"

namespace server {

/// Size limits, caps and time-outs of the HTTP core: what one connection may hold, what all of them may, and for how
/// long.
struct Limits {
    std::size_t header_bytes = 16 * 1024;                   // over it: 431
    BodyLimits body;                                        // over the route's: 413
    std::size_t bodies_in_flight_bytes = 64 * 1024 * 1024;  // bodies read or being answered, all together: 503
    std::size_t connections = 0;                            // open at once; 0: below the descriptor limit
    std::size_t connections_per_address = 128;              // open at once from one client address
    std::chrono::milliseconds head_timeout{10'000};         // a request's head, from its first byte
    std::chrono::milliseconds request_timeout{30'000};      // a request's body; one write step
    std::chrono::milliseconds idle_timeout{15'000};         // waiting for a request on an open connection
    std::chrono::milliseconds stop_grace{10'000};           // how long a stop waits for requests in progress
};

/// The HTTP/1.1 server: one event loop run by two threads reads requests; a pool of worker threads runs the
/// application (request_pipeline.h) for each request head, reads the body only once the head is admitted, and
/// writes the answer (what the socket cannot take at once is written by the event loop). Keep-alive, HEAD
/// (answered as GET without the body), file answers read from disk, limits, caps and time-outs are handled here;
/// malformed requests are answered 400, 413 or 431 and the connection is closed. Connections over a cap are
/// answered 503 and closed at once; the soft limit of open descriptors is raised to its maximum at construction.
class HttpServer {
public:
    /// The application must outlive the server.
    HttpServer(const Application& app, int workers, Limits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    /// Binds and listens (port 0: any free port); returns the bound port. Throws when the address cannot be used.
    unsigned short listen(const std::string& host, unsigned short port);
    /// Stops the server on SIGTERM and SIGINT.
    void stop_on_signals();
    /// Serves until stop(): then stops accepting, waits for requests in progress (at most stop_grace), closes
    /// the remaining connections and stops the workers.
    void serve();
    /// Asks serve() to return; callable from any thread, also before serve() starts.
    void stop();

    struct Impl;  // the event loop, the acceptor and the state shared with the connections (http_server.cpp)

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace server
