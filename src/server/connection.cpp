#include "server/connection.h"

#include <array>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "core/logging.h"
#include "core/text.h"
#include "platform/platform.h"
#include "server/messages.h"
#include "server/request_pipeline.h"

namespace server {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t READ_CHUNK = 4096;
// How long a closing connection reads and drops what the client still sends.
constexpr std::chrono::milliseconds LINGER{2000};
// Descriptors left to the database, the logs, the files being served and the outgoing calls when the connection
// cap is derived from the descriptor limit; and the cap where the system sets no limit.
constexpr std::size_t RESERVED_DESCRIPTORS = 128;
constexpr std::size_t CAP_WITHOUT_DESCRIPTOR_LIMIT = 8192;

constexpr std::string_view TOO_MANY_CONNECTIONS = "Trop de connexions ouvertes : réessayez dans un instant.";
constexpr std::string_view TOO_MUCH_DATA = "Serveur occupé à recevoir d'autres données : réessayez dans un instant.";

std::size_t connection_cap(const Limits& limits)
{
    if (limits.connections > 0)
        return limits.connections;
    const std::optional<std::size_t> descriptors = platform::raise_descriptor_limit();
    if (!descriptors)
        return CAP_WITHOUT_DESCRIPTOR_LIMIT;
    return *descriptors > 2 * RESERVED_DESCRIPTORS ? *descriptors - RESERVED_DESCRIPTORS : *descriptors / 2;
}

web::Response busy(std::string_view detail)
{
    web::Response response = detail_json(503, detail);
    response.set_header("Retry-After", "5");
    return response;
}

/// Room taken for one body among the bodies in flight, given back when the request is answered or the connection
/// ends.
class BodyReservation {
public:
    explicit BodyReservation(ServerState& state) : m_state(state) {}
    ~BodyReservation() { release(); }
    BodyReservation(const BodyReservation&) = delete;
    BodyReservation& operator=(const BodyReservation&) = delete;

    bool take(std::size_t bytes)
    {
        if (!m_state.reserve_body(bytes))
            return false;
        m_bytes = bytes;
        return true;
    }

    void release()
    {
        m_state.release_body(m_bytes);
        m_bytes = 0;
    }

private:
    ServerState& m_state;
    std::size_t m_bytes = 0;
};

/// One client connection: reads requests one after the other, hands each head to the workers, reads the body of
/// an admitted request, hands it to the workers again, and writes the answers.
///
/// Reading runs on the connection's strand. The worker that ran the application writes the answer itself, without
/// blocking (a socket takes a usual answer at once), and starts waiting for the next request: one thread hand-off
/// per request without body instead of two. Only an answer too large for the socket's buffer goes back to the
/// strand to be written as the client reads it. The mutex orders a worker's socket operations against the
/// strand's handlers (a time-out that fires, a read that completes at once); it is never held while waiting on
/// anything.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, ServerState& state, std::string peer)
        : m_socket(std::move(socket)), m_timer(m_socket.get_executor()), m_state(state), m_peer(std::move(peer)),
          m_body(state)
    {
        beast::error_code error;
        m_socket.set_option(tcp::no_delay(true), error);
        m_socket.non_blocking(true, error);
    }

    ~Connection()
    {
        if (m_counted)
            m_state.request_finished();
        m_state.close_connection(m_peer);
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

    // Every member function below but the *_in_worker ones runs with m_guard held; the handlers they start take it
    // first.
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
    void admit_in_worker();
    void start_body();
    void on_continue_sent(beast::error_code error, std::size_t);
    void read_body();
    void on_body(beast::error_code error, std::size_t);
    void respond_in_worker();
    void answer_in_worker(web::Response&& response);
    void send(Outgoing message, bool keep_alive);
    void write_now();
    void on_write_step(beast::error_code error);
    void finish_answer(beast::error_code error);
    void refuse_or_close(beast::error_code error);
    void refuse(web::Response&& response);
    void close_gracefully();
    void on_drained(beast::error_code error, std::size_t);
    void log_access(int status) const;

    tcp::socket m_socket;
    net::steady_timer m_timer;
    ServerState& m_state;
    const std::string m_peer;
    std::mutex m_guard;
    Clock::time_point m_deadline = Clock::time_point::max();  // max: no time-out
    bool m_timer_waiting = false;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    Admission m_admission;
    BodyReservation m_body;
    Framing m_framing;
    std::optional<Outgoing> m_message;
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
    if (m_state.stopping)
        return close_gracefully();
    if (m_buffer.size() > 0)
        return read_header();
    arm(m_state.limits.idle_timeout);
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
    m_parser->header_limit(static_cast<std::uint32_t>(m_state.limits.header_bytes));
    // The parser would weigh a declared length against its limit as soon as the head is in; the route's limit is
    // only known once the head is admitted, and it is set then, before any byte of the body is read.
    m_parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    m_method.clear();
    m_target.clear();
    arm(m_state.limits.head_timeout);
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
    disarm();  // the application's time is not the client's
    m_started = Clock::now();
    m_counted = true;
    m_state.request_started();
    m_state.pool.post([self = shared_from_this()] { self->admit_in_worker(); });
}

// Runs on a worker. No operation of the connection is in progress meanwhile, so the parser is ours alone until a
// body read is started.
void Connection::admit_in_worker()
{
    const auto& header = m_parser->get();
    m_framing = Framing{.version = header.version(),
        .keep_alive = header.keep_alive() && !m_state.stopping,
        .head = header.method() == http::verb::head};
    RequestHead head = head_of(header, m_peer);
    head.has_body = !m_parser->is_done();
    m_admission = admit(m_state.app, std::move(head), m_state.limits.body);
    if (m_admission.answer) {
        // The body, if any, stays unread: the connection closes after the answer rather than read it.
        m_framing.keep_alive = m_framing.keep_alive && m_parser->is_done();
        return answer_in_worker(std::move(*m_admission.answer));
    }
    if (m_parser->is_done())
        return respond_in_worker();
    const std::lock_guard lock(m_guard);
    start_body();
}

// The body is read within the admitted route's limit, once there is room for it among the bodies in flight.
void Connection::start_body()
{
    const std::size_t limit = m_admission.body_limit;
    const boost::optional<std::uint64_t> declared = m_parser->content_length();
    if (declared && *declared > limit)
        return refuse(detail_json(413, "Corps de requête trop volumineux"));
    // A body of unknown length (chunked) may take the route's whole limit.
    if (!m_body.take(declared ? static_cast<std::size_t>(*declared) : limit))
        return refuse(busy(TOO_MUCH_DATA));
    m_parser->body_limit(limit);
    if (core::to_lower_ascii(m_parser->get()[http::field::expect]) != "100-continue")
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
    arm(m_state.limits.request_timeout);
    http::async_read(m_socket, m_buffer, *m_parser, locked(&Connection::on_body));
}

void Connection::on_body(beast::error_code error, std::size_t)
{
    if (error)
        return refuse_or_close(error);
    disarm();
    m_state.pool.post([self = shared_from_this()] { self->respond_in_worker(); });
}

// Runs on a worker, once the body is read (or when there is none).
void Connection::respond_in_worker()
{
    answer_in_worker(respond(m_admission, std::move(m_parser->get().body())));
}

// Runs on a worker: the request's own state is let go before the answer is written.
void Connection::answer_in_worker(web::Response&& response)
{
    std::optional<Outgoing> message;
    try {
        log_access(response.status);
        message.emplace(to_message(std::move(response), m_framing));
    } catch (const std::exception& error) {
        core::logger("orva")->error("Réponse impossible pour {} {} : {}", m_method, m_target, error.what());
        message.emplace(to_message(detail_json(500, "Erreur serveur"), m_framing));
    }
    m_admission = Admission{};
    m_body.release();
    const std::lock_guard lock(m_guard);
    send(std::move(*message), m_framing.keep_alive);
}

void Connection::send(Outgoing message, bool keep_alive)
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
    while (!m_message->done()) {
        m_message->write_some(m_socket, error);
        if (error == net::error::would_block || error == net::error::try_again) {
            arm(m_state.limits.request_timeout);
            return m_socket.async_wait(tcp::socket::wait_write, locked(&Connection::on_write_step));
        }
        if (error)
            return finish_answer(error);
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
        m_state.request_finished();
    }
    if (error)
        return close();
    if (!m_keep_alive || m_state.stopping)
        return close_gracefully();
    wait_for_request();
}

void Connection::refuse_or_close(beast::error_code error)
{
    if (error == http::error::header_limit || error == http::error::buffer_overflow)
        return refuse(detail_json(431, "En-têtes de requête trop volumineux"));
    if (error == http::error::body_limit)
        return refuse(detail_json(413, "Corps de requête trop volumineux"));
    // A client that went away or fell silent gets nothing: there is nobody left to read an answer.
    if (error == http::error::end_of_stream || error == http::error::partial_message
        || error.category() == net::error::get_system_category() || error.category() == net::error::get_misc_category())
        return close();
    refuse(detail_json(400, "Requête HTTP invalide"));
}

// Answers an HTTP-level refusal and closes the connection: the rest of that request cannot be trusted.
void Connection::refuse(web::Response&& response)
{
    disarm();
    log_access(response.status);
    m_admission = Admission{};
    m_body.release();
    send(to_message(std::move(response), Framing{.version = 11, .keep_alive = false}), false);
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
    m_state.access->info("{} {} {} {:.1f} ms", m_method.empty() ? "-" : m_method, m_target.empty() ? "-" : m_target,
        status, milliseconds);
}

// Over a cap: the refusal is written without waiting (a fresh socket takes it whole), then the socket is closed.
void turn_away(tcp::socket socket)
{
    static const std::string refusal = serialized(busy(TOO_MANY_CONNECTIONS));
    beast::error_code ignored;
    socket.non_blocking(true, ignored);
    socket.write_some(net::buffer(refusal), ignored);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

} // namespace

ServerState::ServerState(const Application& application, int workers, const Limits& server_limits)
    : app(application), limits(server_limits), access(core::logger("orva.access")), pool(workers),
      m_connection_cap(connection_cap(server_limits))
{
    core::logger("orva")->info("Connexions simultanées : au plus {}, dont {} par adresse", m_connection_cap,
        limits.connections_per_address);
}

void ServerState::request_started()
{
    ++m_requests;
}

// Only a stop waits for the count: a request that ends while the server serves takes no lock.
void ServerState::request_finished()
{
    if (--m_requests == 0 && stopping) {
        const std::lock_guard lock(m_requests_mutex);
        m_requests_changed.notify_all();
    }
}

void ServerState::wait_for_requests(std::chrono::milliseconds grace)
{
    std::unique_lock lock(m_requests_mutex);
    m_requests_changed.wait_for(lock, grace, [this] { return m_requests == 0; });
}

bool ServerState::reserve_body(std::size_t bytes)
{
    std::size_t taken = m_body_bytes.load();
    do {
        if (bytes > limits.bodies_in_flight_bytes - taken)
            return false;
    } while (!m_body_bytes.compare_exchange_weak(taken, taken + bytes));
    return true;
}

void ServerState::release_body(std::size_t bytes)
{
    m_body_bytes -= bytes;
}

bool ServerState::open_connection(const std::string& address)
{
    const std::lock_guard lock(m_connections_mutex);
    std::size_t& from_address = m_connections_by_address[address];
    if (m_connections >= m_connection_cap || from_address >= limits.connections_per_address) {
        if (from_address == 0)
            m_connections_by_address.erase(address);
        return false;
    }
    ++m_connections;
    ++from_address;
    return true;
}

void ServerState::close_connection(const std::string& address)
{
    const std::lock_guard lock(m_connections_mutex);
    --m_connections;
    const auto found = m_connections_by_address.find(address);
    if (--found->second == 0)
        m_connections_by_address.erase(found);
}

void serve_connection(tcp::socket socket, ServerState& state)
{
    beast::error_code error;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    std::string address = error ? std::string() : peer.address().to_string();
    if (!state.open_connection(address))
        return turn_away(std::move(socket));
    std::make_shared<Connection>(std::move(socket), state, std::move(address))->start();
}

} // namespace server
