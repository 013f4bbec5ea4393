#include "server/http_server.h"

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#include "core/logging.h"
#include "server/connection.h"

namespace server {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr int IO_THREADS = 2;

} // namespace

struct HttpServer::Impl {
    Impl(const Application& app, int workers, const Limits& limits) : state(app, workers, limits) {}

    void accept_next();
    void shut_down_io();

    ServerState state;

    std::mutex mutex;
    std::condition_variable changed;
    bool stop_requested = false;

    net::io_context io{IO_THREADS};
    net::executor_work_guard<net::io_context::executor_type> keep_running{io.get_executor()};
    // The acceptor and its retry timer live on a strand of their own: serve() closes them from another thread.
    tcp::acceptor acceptor{net::make_strand(io)};
    net::steady_timer accept_retry{acceptor.get_executor()};
    std::optional<net::signal_set> signals;
    std::vector<std::thread> io_threads;
    bool io_stopped = false;
};

void HttpServer::Impl::accept_next()
{
    acceptor.async_accept(net::make_strand(io), [this](boost::system::error_code error, tcp::socket socket) {
        if (!acceptor.is_open())
            return;
        if (!error) {
            serve_connection(std::move(socket), state);
            return accept_next();
        }
        // Out of file descriptors and the like: wait a little instead of spinning on the error.
        core::logger("orva")->warn("Connexion refusée : {}", error.message());
        accept_retry.expires_after(std::chrono::milliseconds(100));
        accept_retry.async_wait([this](boost::system::error_code) {
            if (acceptor.is_open())
                accept_next();
        });
    });
}

void HttpServer::Impl::shut_down_io()
{
    if (io_stopped)
        return;
    io_stopped = true;
    io.stop();
    for (std::thread& thread : io_threads)
        if (thread.joinable())
            thread.join();
    state.pool.stop();
}

HttpServer::HttpServer(const Application& app, int workers, Limits limits)
    : m_impl(std::make_unique<Impl>(app, workers, limits))
{
}

HttpServer::~HttpServer()
{
    stop();
    m_impl->shut_down_io();
}

unsigned short HttpServer::listen(const std::string& host, unsigned short port)
{
    Impl& impl = *m_impl;
    boost::system::error_code error;
    tcp::resolver resolver(impl.io);
    const auto endpoints = resolver.resolve(host, std::to_string(port), tcp::resolver::passive, error);
    if (error || endpoints.empty())
        throw std::runtime_error("Adresse d'écoute invalide : " + host);
    const tcp::endpoint endpoint = endpoints.begin()->endpoint();
    impl.acceptor.open(endpoint.protocol());
    impl.acceptor.set_option(net::socket_base::reuse_address(true));
    impl.acceptor.bind(endpoint, error);
    if (error == net::error::address_in_use)
        throw std::runtime_error("Le port " + std::to_string(port) + " est déjà utilisé sur " + host);
    if (error)
        throw std::runtime_error("Écoute impossible sur " + host + ":" + std::to_string(port) + " : " + error.message());
    impl.acceptor.listen(net::socket_base::max_listen_connections);
    impl.accept_next();
    return impl.acceptor.local_endpoint().port();
}

void HttpServer::stop_on_signals()
{
    Impl& impl = *m_impl;
    impl.signals.emplace(impl.io, SIGINT, SIGTERM);
    impl.signals->async_wait([this](boost::system::error_code error, int) {
        if (!error)
            stop();
    });
}

void HttpServer::serve()
{
    Impl& impl = *m_impl;
    for (int i = 0; i < IO_THREADS; ++i)
        impl.io_threads.emplace_back([&impl] { impl.io.run(); });
    {
        std::unique_lock lock(impl.mutex);
        impl.changed.wait(lock, [&impl] { return impl.stop_requested; });
    }
    impl.state.stopping = true;
    net::post(impl.acceptor.get_executor(), [&impl] {
        boost::system::error_code ignored;
        impl.acceptor.close(ignored);
        impl.accept_retry.cancel();
    });
    impl.state.wait_for_requests(impl.state.limits.stop_grace);
    impl.shut_down_io();
}

void HttpServer::stop()
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stop_requested = true;
    }
    m_impl->changed.notify_all();
}

} // namespace server
