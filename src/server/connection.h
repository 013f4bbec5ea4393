#pragma once

// One client connection of the server core, and the state the server shares with all of them. Private to
// src/server, like every header that names Asio.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <boost/asio/ip/tcp.hpp>
#include <spdlog/logger.h>

#include "server/app.h"
#include "server/http_server.h"
#include "server/worker_pool.h"

namespace server {

/// What the server shares with its connections: the application, the limits and the workers, and the counts that
/// the caps and the stop rely on.
class ServerState {
public:
    ServerState(const Application& application, int workers, const Limits& server_limits);

    const Application& app;
    const Limits limits;
    const std::shared_ptr<spdlog::logger> access;
    WorkerPool pool;
    std::atomic<bool> stopping{false};

    /// A request in progress, from its head to its answer, which a stop waits for.
    void request_started();
    void request_finished();
    /// Waits until no request is in progress, at most `grace`; `stopping` must be set first.
    void wait_for_requests(std::chrono::milliseconds grace);

    /// Takes room for a body of that many bytes among the bodies in flight; false when there is not enough.
    bool reserve_body(std::size_t bytes);
    void release_body(std::size_t bytes);

    /// Counts a new connection from that address; false when the global or the address's cap is reached.
    bool open_connection(const std::string& address);
    void close_connection(const std::string& address);

private:
    std::atomic<int> m_requests{0};
    std::mutex m_requests_mutex;
    std::condition_variable m_requests_changed;

    std::atomic<std::size_t> m_body_bytes{0};

    const std::size_t m_connection_cap;
    std::mutex m_connections_mutex;
    std::size_t m_connections = 0;
    std::unordered_map<std::string, std::size_t> m_connections_by_address;
};

/// Serves a newly accepted socket: reads its requests one after the other until it closes. Over a connection cap,
/// the socket is answered 503 and closed at once instead.
void serve_connection(boost::asio::ip::tcp::socket socket, ServerState& state);

} // namespace server
