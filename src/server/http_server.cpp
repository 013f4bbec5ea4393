#include "server/http_server.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "core/logging.h"
#include "core/text.h"
#include "server/error_policy.h"
#include "server/parsers.h"
#include "server/worker_pool.h"
#include "web/context.h"

namespace server {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int IO_THREADS = 2;
constexpr std::size_t READ_CHUNK = 4096;
// Files up to this size are answered from memory (static assets); larger ones (backups) are streamed from disk.
constexpr std::uint64_t MAX_FILE_IN_MEMORY = 512 * 1024;
// How long a closing connection reads and drops what the client still sends.
constexpr std::chrono::milliseconds LINGER{2000};

// Header texts come from routes, some from user input (a redirect target): a line break must never split them.
std::string header_text(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return out;
}

bool is_framing_header(std::string_view name)
{
    const std::string lower = core::to_lower_ascii(name);
    return lower == "content-length" || lower == "transfer-encoding" || lower == "connection";
}

template <class Body>
http::response<Body> start_response(const web::Response& response, unsigned version, bool keep_alive)
{
    http::response<Body> message{static_cast<http::status>(response.status), version};
    for (const auto& [name, value] : response.headers)
        if (!is_framing_header(name))
            message.insert(header_text(name), header_text(value));
    message.keep_alive(keep_alive);
    return message;
}

/// How an answer is written: its HTTP version and connection state, and whether its body is dropped (HEAD).
struct Framing {
    unsigned version = 11;
    bool keep_alive = true;
    bool head = false;
};

http::message_generator memory_message(web::Response&& response, const Framing& framing)
{
    if (framing.head) {
        auto message = start_response<http::empty_body>(response, framing.version, framing.keep_alive);
        message.content_length(response.body.size());
        return message;
    }
    auto message = start_response<http::string_body>(response, framing.version, framing.keep_alive);
    message.body() = std::move(response.body);
    message.prepare_payload();
    return message;
}

// Reads a whole small file into the answer's body: one read and one write instead of a streamed body's many.
bool read_whole_file(http::file_body::value_type& file, std::string& content)
{
    content.resize(static_cast<std::size_t>(file.size()));
    std::size_t done = 0;
    beast::error_code error;
    while (done < content.size() && !error) {
        const std::size_t count = file.file().read(content.data() + done, content.size() - done, error);
        if (count == 0)
            break;
        done += count;
    }
    return !error && done == content.size();
}

http::message_generator to_message(web::Response&& response, const Framing& framing)
{
    if (!response.file)
        return memory_message(std::move(response), framing);
    http::file_body::value_type file;
    beast::error_code error;
    file.open(response.file->c_str(), beast::file_mode::scan, error);
    if (!error && !framing.head && file.size() <= MAX_FILE_IN_MEMORY) {
        std::string content;
        if (read_whole_file(file, content)) {
            response.body = std::move(content);
            return memory_message(std::move(response), framing);
        }
        error = beast::errc::make_error_code(beast::errc::io_error);
    }
    if (error) {
        core::logger("orva")->warn("Fichier à servir illisible : {} ({})", response.file->string(), error.message());
        return memory_message(detail_json(404, "Not Found"), framing);
    }
    if (framing.head) {
        auto message = start_response<http::empty_body>(response, framing.version, framing.keep_alive);
        message.content_length(file.size());
        return message;
    }
    auto message = start_response<http::file_body>(response, framing.version, framing.keep_alive);
    message.body() = std::move(file);
    message.prepare_payload();
    return message;
}

bool is_multipart(std::string_view content_type)
{
    return media_type(content_type) == "multipart/form-data";
}

web::Request to_web_request(http::request<http::string_body>&& raw, std::string method, Target target,
    web::NameValues query, const std::string& peer)
{
    web::Request request;
    request.method = std::move(method);
    request.path = std::move(target.path);
    request.query_string = std::move(target.query_string);
    request.query = std::move(query);
    request.headers.reserve(16);
    for (const auto& field : raw) {
        request.headers.emplace_back(core::to_lower_ascii(field.name_string()), std::string(field.value()));
        if (field.name() == http::field::cookie) {
            web::NameValues cookies = parse_cookies(field.value());
            request.cookies.insert(request.cookies.end(), cookies.begin(), cookies.end());
        }
    }
    request.body = std::move(raw.body());
    request.peer_address = peer;
    return request;
}

} // namespace

struct HttpServer::Impl {
    Impl(const Application& application, int workers, Limits server_limits)
        : app(application), limits(server_limits), access(core::logger("orva.access")), pool(workers)
    {
    }

    void accept_next();
    void request_started();
    void request_finished();
    void shut_down_io();

    const Application& app;
    const Limits limits;
    const std::shared_ptr<spdlog::logger> access;

    std::mutex mutex;
    std::condition_variable changed;
    bool stop_requested = false;
    int in_flight = 0;
    std::atomic<bool> stopping{false};

    WorkerPool pool;
    net::io_context io{IO_THREADS};
    net::executor_work_guard<net::io_context::executor_type> keep_running{io.get_executor()};
    // The acceptor and its retry timer live on a strand of their own: serve() closes them from another thread.
    tcp::acceptor acceptor{net::make_strand(io)};
    net::steady_timer accept_retry{acceptor.get_executor()};
    std::optional<net::signal_set> signals;
    std::vector<std::thread> io_threads;
    bool io_stopped = false;
};

namespace {

/// One client connection: reads requests one after the other, hands each to the workers, and writes the answers.
///
/// Reading runs on the connection's strand. The worker that ran the application writes the answer itself, without
/// blocking (a socket takes a usual answer at once), and starts waiting for the next request: one thread hand-off
/// per request instead of two. Only an answer too large for the socket's buffer goes back to the strand to be
/// written as the client reads it. The mutex orders that hand-back against the strand's handlers (a time-out
/// that fires, a read that completes at once); it is never held while waiting on anything.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, HttpServer::Impl& server)
        : m_socket(std::move(socket)), m_timer(m_socket.get_executor()), m_server(server)
    {
        beast::error_code error;
        const tcp::endpoint peer = m_socket.remote_endpoint(error);
        if (!error)
            m_peer = peer.address().to_string();
        m_socket.set_option(tcp::no_delay(true), error);
        m_socket.non_blocking(true, error);
    }

    ~Connection()
    {
        if (m_counted)
            m_server.request_finished();
    }

    void start()
    {
        net::dispatch(m_socket.get_executor(), [self = shared_from_this()] {
            const std::lock_guard lock(self->m_guard);
            self->wait_for_request();
        });
    }

private:
    using Duration = std::chrono::milliseconds;

    // Every member function below runs with m_guard held; the handlers they start take it first.
    template <class Step>
    auto locked(Step step)
    {
        return [self = shared_from_this(), step](auto&&... results) {
            const std::lock_guard lock(self->m_guard);
            (self.get()->*step)(std::forward<decltype(results)>(results)...);
        };
    }

    void arm(Duration timeout);
    void disarm();
    void on_timer(beast::error_code error);
    void close();
    void wait_for_request();
    void on_first_bytes(beast::error_code error, std::size_t bytes);
    void read_header();
    void on_header(beast::error_code error, std::size_t);
    void on_continue_sent(beast::error_code error, std::size_t);
    void read_body();
    void on_body(beast::error_code error, std::size_t);
    void answer_in_worker();
    web::Response answer(http::request<http::string_body>&& raw);
    void send(http::message_generator message, bool keep_alive);
    void write_now();
    void on_write_step(beast::error_code error);
    void finish_answer(beast::error_code error);
    void refuse_or_close(beast::error_code error);
    void refuse(int status, std::string_view detail);
    void close_gracefully();
    void on_drained(beast::error_code error, std::size_t);
    void log_access(int status) const;

    tcp::socket m_socket;
    net::steady_timer m_timer;
    HttpServer::Impl& m_server;
    std::mutex m_guard;
    Clock::time_point m_deadline = Clock::time_point::max();  // max: no time-out
    bool m_timer_waiting = false;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::optional<http::message_generator> m_message;
    std::string m_peer;
    std::string m_method;  // as received, for the access log
    std::string m_target;  // without its query, for the access log
    Clock::time_point m_started;
    bool m_keep_alive = true;
    bool m_counted = false;
    std::array<char, 1024> m_scratch{};
};

// The timer is lazy: arming only moves the deadline, and the timer, when it fires, sleeps again until the deadline
// if it moved. A busy keep-alive connection thus costs no timer operation per request.
void Connection::arm(Duration timeout)
{
    m_deadline = Clock::now() + timeout;
    if (m_timer_waiting && m_timer.expiry() <= m_deadline)
        return;
    m_timer_waiting = true;
    m_timer.expires_at(m_deadline);
    m_timer.async_wait(locked(&Connection::on_timer));
}

void Connection::disarm()
{
    m_deadline = Clock::time_point::max();
}

void Connection::on_timer(beast::error_code error)
{
    if (error)
        return;  // replaced by an earlier deadline, or the connection closed
    m_timer_waiting = false;
    if (m_deadline == Clock::time_point::max())
        return;
    if (m_deadline <= Clock::now())
        return close();  // the pending read or write ends with operation_aborted
    m_timer_waiting = true;
    m_timer.expires_at(m_deadline);
    m_timer.async_wait(locked(&Connection::on_timer));
}

void Connection::close()
{
    disarm();
    m_timer.cancel();
    beast::error_code ignored;
    m_socket.close(ignored);
}

void Connection::wait_for_request()
{
    if (m_server.stopping)
        return close_gracefully();
    if (m_buffer.size() > 0)
        return read_header();
    arm(m_server.limits.idle_timeout);
    m_socket.async_read_some(m_buffer.prepare(READ_CHUNK), locked(&Connection::on_first_bytes));
}

void Connection::on_first_bytes(beast::error_code error, std::size_t bytes)
{
    if (error)
        return close();  // silent, gone or timed out: nothing to answer
    m_buffer.commit(bytes);
    read_header();
}

void Connection::read_header()
{
    m_parser.emplace();
    m_parser->header_limit(static_cast<std::uint32_t>(m_server.limits.header_bytes));
    // The largest limit until the Content-Type is known; on_header narrows it before any body byte is parsed.
    m_parser->body_limit(m_server.limits.multipart_body_bytes);
    m_method.clear();
    m_target.clear();
    arm(m_server.limits.request_timeout);
    http::async_read_header(m_socket, m_buffer, *m_parser, locked(&Connection::on_header));
}

void Connection::on_header(beast::error_code error, std::size_t)
{
    if (error)
        return refuse_or_close(error);
    const auto& header = m_parser->get();
    m_method = std::string(header.method_string());
    // The query is left out of the access log: searches carry clients' names and phone numbers.
    m_target = std::string(header.target().substr(0, header.target().find('?')));
    const std::size_t limit = is_multipart(header[http::field::content_type]) ? m_server.limits.multipart_body_bytes
                                                                                : m_server.limits.body_bytes;
    if (m_parser->content_length() && *m_parser->content_length() > limit)
        return refuse(413, "Corps de requête trop volumineux");
    m_parser->body_limit(limit);
    if (core::to_lower_ascii(header[http::field::expect]) != "100-continue" || m_parser->is_done())
        return read_body();
    static constexpr std::string_view CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";
    net::async_write(m_socket, net::buffer(CONTINUE.data(), CONTINUE.size()), locked(&Connection::on_continue_sent));
}

void Connection::on_continue_sent(beast::error_code error, std::size_t)
{
    if (error)
        return close();
    read_body();
}

void Connection::read_body()
{
    http::async_read(m_socket, m_buffer, *m_parser, locked(&Connection::on_body));
}

void Connection::on_body(beast::error_code error, std::size_t)
{
    if (error)
        return refuse_or_close(error);
    disarm();  // the application's time is not the client's
    m_started = Clock::now();
    m_counted = true;
    m_server.request_started();
    m_server.pool.post([self = shared_from_this()] { self->answer_in_worker(); });
}

// Runs on a worker thread. No operation of the connection is in progress meanwhile, so the parser is ours alone
// until the answer is handed to send().
void Connection::answer_in_worker()
{
    http::request<http::string_body> raw = m_parser->release();
    const bool head = raw.method() == http::verb::head;
    const Framing framing{.version = raw.version(), .keep_alive = raw.keep_alive() && !m_server.stopping, .head = head};
    std::optional<http::message_generator> message;
    try {
        web::Response response = answer(std::move(raw));
        log_access(response.status);
        message.emplace(to_message(std::move(response), framing));
    } catch (const std::exception& error) {
        core::logger("orva")->error("Réponse impossible pour {} {} : {}", m_method, m_target, error.what());
        message.emplace(memory_message(detail_json(500, "Erreur serveur"), framing));
    }
    const std::lock_guard lock(m_guard);
    send(std::move(*message), framing.keep_alive);
}

web::Response Connection::answer(http::request<http::string_body>&& raw)
{
    core::Outcome<Target> target = split_target(raw.target());
    if (!target.ok)
        return detail_json(400, target.message);
    core::Outcome<web::NameValues> query = parse_urlencoded(target.object->query_string);
    if (!query.ok)
        return detail_json(400, query.message);
    std::string method = core::to_upper_ascii(m_method);
    if (method == "HEAD")
        method = "GET";
    web::RequestContext ctx(
        to_web_request(std::move(raw), std::move(method), std::move(*target.object), std::move(*query.object), m_peer));
    web::Response response = server::answer(m_server.app, ctx);
    ctx.close_db();
    return response;
}

void Connection::send(http::message_generator message, bool keep_alive)
{
    m_message.emplace(std::move(message));
    m_keep_alive = keep_alive;
    write_now();
}

// Writes what the socket takes at once; the rest, if any, is written as the client reads it, each step with its
// own time-out: a slow reader of a large file is served, a reader that stops reading is dropped.
void Connection::write_now()
{
    beast::error_code error;
    while (!m_message->is_done()) {
        const auto buffers = m_message->prepare(error);
        if (error)
            return finish_answer(error);
        const std::size_t written = m_socket.write_some(buffers, error);
        if (error == net::error::would_block || error == net::error::try_again) {
            arm(m_server.limits.request_timeout);
            return m_socket.async_wait(tcp::socket::wait_write, locked(&Connection::on_write_step));
        }
        if (error)
            return finish_answer(error);
        m_message->consume(written);
    }
    finish_answer({});
}

void Connection::on_write_step(beast::error_code error)
{
    if (error)
        return finish_answer(error);
    disarm();
    write_now();
}

void Connection::finish_answer(beast::error_code error)
{
    m_message.reset();
    if (m_counted) {
        m_counted = false;
        m_server.request_finished();
    }
    if (error)
        return close();
    if (!m_keep_alive || m_server.stopping)
        return close_gracefully();
    wait_for_request();
}

void Connection::refuse_or_close(beast::error_code error)
{
    if (error == http::error::header_limit || error == http::error::buffer_overflow)
        return refuse(431, "En-têtes de requête trop volumineux");
    if (error == http::error::body_limit)
        return refuse(413, "Corps de requête trop volumineux");
    // A client that went away or fell silent gets nothing: there is nobody left to read an answer.
    if (error == http::error::end_of_stream || error == http::error::partial_message
        || error.category() == net::error::get_system_category() || error.category() == net::error::get_misc_category())
        return close();
    refuse(400, "Requête HTTP invalide");
}

// Answers an HTTP-level refusal and closes the connection: the rest of that request cannot be trusted.
void Connection::refuse(int status, std::string_view detail)
{
    disarm();
    log_access(status);
    web::Response response = detail_json(status, detail);
    send(memory_message(std::move(response), Framing{.version = 11, .keep_alive = false}), false);
}

// Closes our side first, then reads and drops what the client still sends for a moment: closing with unread
// bytes would reset the connection and could destroy the answer before the client reads it.
void Connection::close_gracefully()
{
    beast::error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_send, ignored);
    arm(LINGER);
    m_socket.async_read_some(net::buffer(m_scratch), locked(&Connection::on_drained));
}

void Connection::on_drained(beast::error_code error, std::size_t)
{
    if (error)
        return close();
    m_socket.async_read_some(net::buffer(m_scratch), locked(&Connection::on_drained));
}

void Connection::log_access(int status) const
{
    const double milliseconds = m_counted ? std::chrono::duration<double, std::milli>(Clock::now() - m_started).count() : 0.0;
    m_server.access->info("{} {} {} {:.1f} ms", m_method.empty() ? "-" : m_method, m_target.empty() ? "-" : m_target,
        status, milliseconds);
}

} // namespace

void HttpServer::Impl::accept_next()
{
    acceptor.async_accept(net::make_strand(io), [this](beast::error_code error, tcp::socket socket) {
        if (!acceptor.is_open())
            return;
        if (!error) {
            std::make_shared<Connection>(std::move(socket), *this)->start();
            return accept_next();
        }
        // Out of file descriptors and the like: wait a little instead of spinning on the error.
        core::logger("orva")->warn("Connexion refusée : {}", error.message());
        accept_retry.expires_after(std::chrono::milliseconds(100));
        accept_retry.async_wait([this](beast::error_code) {
            if (acceptor.is_open())
                accept_next();
        });
    });
}

void HttpServer::Impl::request_started()
{
    std::lock_guard lock(mutex);
    ++in_flight;
}

void HttpServer::Impl::request_finished()
{
    {
        std::lock_guard lock(mutex);
        --in_flight;
    }
    changed.notify_all();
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
    pool.stop();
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
    beast::error_code error;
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
    impl.signals->async_wait([this](beast::error_code error, int) {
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
    impl.stopping = true;
    net::post(impl.acceptor.get_executor(), [&impl] {
        beast::error_code ignored;
        impl.acceptor.close(ignored);
        impl.accept_retry.cancel();
    });
    {
        std::unique_lock lock(impl.mutex);
        impl.changed.wait_for(lock, impl.limits.stop_grace, [&impl] { return impl.in_flight == 0; });
    }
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
