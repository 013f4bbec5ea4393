/*
 * Serves HTTP or HTTPS on a loopback port from a background thread running Boost.Asio coroutines.
 * One coroutine accepts connections and spawns another for each. That one reads requests, records
 * each, and answers with the handler registered for its method and path, or with a 404. Routes,
 * recorded requests and the connection count live in State behind one mutex, shared by the test
 * thread and the server thread. In HTTPS mode each server makes a fresh self-signed certificate
 * and writes it to a temporary file, so clients can trust it.
 */
#include "support/fake_http_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "core/text.h"
#include "support/temp_dir.h"

namespace support {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = net::ip::tcp;

namespace {

// Raises the request body limit above Beast's default, so large uploads are read whole.
constexpr std::uint64_t MAX_BODY_BYTES = 64 * 1024 * 1024;

struct Route {
    std::string method;
    std::string path;
    FakeHandler handler;
};

// ---- The self-signed certificate of the HTTPS mode.

struct Pem {
    std::string certificate;
    std::string private_key;
};

// The deleter is a compile-time constant, so the pointer needs no deleter argument when
// constructed.
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, std::integral_constant<decltype(Free), Free>>;

void check(bool done, const char* step)
{
    if (!done)
        throw std::runtime_error(std::string("fake HTTPS server: ") + step + " failed");
}

// The memory BIO owns the bytes, so they are copied into the string before the BIO is freed on
// return.
std::string pem_of(const std::function<int(BIO*)>& write)
{
    const Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
    check(bio && write(bio.get()) == 1, "PEM writing");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

void add_subject_alt_names(X509* certificate)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    // Both the address and the name are listed, so a client checking the host accepts either one.
    const Owned<X509_EXTENSION, X509_EXTENSION_free> names(
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"));
    check(names && X509_add_ext(certificate, names.get(), -1) == 1, "subjectAltName");
}

/// A P-256 key and a certificate for 127.0.0.1 and localhost signed by that key, valid for a day.
Pem self_signed_certificate()
{
    const Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    const Owned<X509, X509_free> certificate(X509_new());
    check(key && certificate, "key generation");
    unsigned char serial[8];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial number");
    const Owned<BIGNUM, BN_free> serial_number(BN_bin2bn(serial, sizeof serial, nullptr));
    // Version 2 means X.509 v3, which extensions require; validity starts an hour back, covering a
    // client clock slightly behind, and ends a day ahead.
    check(X509_set_version(certificate.get(), 2) == 1 &&
            BN_to_ASN1_INTEGER(serial_number.get(), X509_get_serialNumber(certificate.get())) != nullptr &&
            X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400) != nullptr &&
            X509_set_pubkey(certificate.get(), key.get()) == 1,
        "certificate fields");
    X509_NAME* name = X509_get_subject_name(certificate.get());
    // Setting the issuer to the subject name makes the certificate self-issued.
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
              reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0) == 1 &&
            X509_set_issuer_name(certificate.get(), name) == 1,
        "certificate names");
    add_subject_alt_names(certificate.get());
    // Signing comes last because the signature covers every field set above.
    check(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signature");
    return Pem{
        .certificate = pem_of([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); }),
        .private_key = pem_of([&](BIO* bio) {
            return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        }),
    };
}

// ---- Requests and answers.

RecordedRequest record(const http::request<http::string_body>& request)
{
    RecordedRequest recorded{
        .method = std::string(request.method_string()),
        .target = std::string(request.target()),
        .body = request.body(),
    };
    // The path drops the query string, so routes and requests_to match on the path alone: "/a?x=1"
    // gives "/a".
    recorded.path = recorded.target.substr(0, recorded.target.find('?'));
    // Names are lowercased so header() can find them whatever their case; repeated headers are all
    // kept, in order.
    for (const auto& field : request)
        recorded.headers.emplace_back(core::to_lower_ascii(field.name_string()), std::string(field.value()));
    return recorded;
}

http::response<http::string_body> to_message(const FakeResponse& response, const http::request<http::string_body>& request)
{
    http::response<http::string_body> message(static_cast<http::status>(response.status), request.version());
    if (!response.content_type.empty())
        message.set(http::field::content_type, response.content_type);
    // insert rather than set, so a response may carry the same header name more than once.
    for (const auto& [name, value] : response.headers)
        message.insert(name, value);
    message.body() = response.body;
    // Mirroring the request's keep-alive decides whether exchange goes on reading this connection.
    message.keep_alive(request.keep_alive());
    message.prepare_payload();
    return message;
}

FakeResponse not_found(const RecordedRequest&)
{
    return FakeResponse{.status = 404, .body = R"({"detail":"Not Found"})"};
}

} // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    // The queried name is lowercased like the recorded names, so the lookup ignores case.
    return web::find_value(headers, core::to_lower_ascii(name));
}

// Members are destroyed in reverse order: the event loop (and with it every connection still open) goes before the
// TLS context the connections use.
struct FakeHttpServer::State {
    Transport transport = Transport::Http;
    TempDir files;
    std::filesystem::path certificate_file;
    std::unique_ptr<ssl::context> tls;
    net::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<Route> routes;
    std::vector<RecordedRequest> received;
    // Counts sockets accepted, including those whose handshake then fails; it is never
    // decremented.
    std::size_t connections = 0;

    FakeHandler handler_for(const RecordedRequest& request) const
    {
        std::lock_guard lock(mutex);
        // At most one route matches, since answer replaces any earlier route for the same method
        // and path.
        for (const Route& route : routes)
            if (route.method == request.method && route.path == request.path)
                return route.handler;
        return not_found;
    }

    /// Records the request, then builds its answer outside the lock, so that a handler may read the requests.
    FakeResponse respond(const http::request<http::string_body>& request)
    {
        // Recording comes before the handler, so requests() already shows a request while its
        // handler or delay is still pending.
        RecordedRequest recorded = record(request);
        {
            std::lock_guard lock(mutex);
            received.push_back(recorded);
        }
        return handler_for(recorded)(recorded);
    }
};

namespace {

using State = FakeHttpServer::State;

/// Reads requests and writes answers on one connection until the client closes it or asks to.
template <class Stream>
net::awaitable<void> exchange(Stream& stream, State& state)
{
    beast::flat_buffer buffer;
    while (true) {
        // A new parser for each request, while the buffer persists across the loop because it may
        // already hold bytes of the next request.
        http::request_parser<http::string_body> parser;
        parser.body_limit(MAX_BODY_BYTES);
        co_await http::async_read(stream, buffer, parser, net::use_awaitable);
        const http::request<http::string_body> request = parser.release();
        const FakeResponse response = state.respond(request);
        // The delay comes after recording and handling, so a test can see the request arrive while
        // the client still waits.
        if (response.delay.count() > 0) {
            net::steady_timer timer(co_await net::this_coro::executor, response.delay);
            co_await timer.async_wait(net::use_awaitable);
        }
        http::response<http::string_body> message = to_message(response, request);
        co_await http::async_write(stream, message, net::use_awaitable);
        if (!message.keep_alive())
            co_return;
    }
}

net::awaitable<void> serve_connection(tcp::socket socket, State* state)
{
    // State is passed by pointer; the server owns it, and its destructor stops the event loop
    // before State is destroyed.
    if (state->transport == Transport::Http) {
        beast::tcp_stream stream(std::move(socket));
        co_await exchange(stream, *state);
    } else {
        beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *state->tls);
        // The TLS handshake completes before any HTTP is read; a failed handshake throws and ends
        // this coroutine.
        co_await stream.async_handshake(ssl::stream_base::server, net::use_awaitable);
        co_await exchange(stream, *state);
    }
}

net::awaitable<void> accept_connections(State* state)
{
    while (true) {
        tcp::socket socket = co_await state->acceptor.async_accept(net::use_awaitable);
        {
            std::lock_guard lock(state->mutex);
            ++state->connections;
        }
        // A connection ends with an exception when the client leaves (end of stream, reset, failed handshake):
        // `detached` drops it, which is all a fake server needs.
        net::co_spawn(state->io, serve_connection(std::move(socket), state), net::detached);
    }
}

std::unique_ptr<ssl::context> tls_context(const std::filesystem::path& certificate_file)
{
    const Pem pem = self_signed_certificate();
    write_file(certificate_file, pem.certificate);
    auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
    context->use_certificate_chain(net::buffer(pem.certificate));
    context->use_private_key(net::buffer(pem.private_key), ssl::context::pem);
    return context;
}

} // namespace

// The certificate is set up before listening starts, so an HTTPS server never accepts without a
// TLS context.
FakeHttpServer::FakeHttpServer(Transport transport) : m_state(std::make_unique<State>())
{
    m_state->transport = transport;
    if (transport == Transport::Https) {
        m_state->certificate_file = m_state->files / "fake-server.pem";
        m_state->tls = tls_context(m_state->certificate_file);
    }
    // Port 0 lets the system pick a free port, which port() reads back from the acceptor.
    const tcp::endpoint loopback(net::ip::make_address("127.0.0.1"), 0);
    m_state->acceptor.open(loopback.protocol());
    m_state->acceptor.set_option(tcp::acceptor::reuse_address(true));
    m_state->acceptor.bind(loopback);
    m_state->acceptor.listen();
    // The accept coroutine is queued before the thread starts, so io.run has work and does not
    // return at once.
    net::co_spawn(m_state->io, accept_connections(m_state.get()), net::detached);
    m_state->thread = std::thread([state = m_state.get()] { state->io.run(); });
}

FakeHttpServer::~FakeHttpServer()
{
    // stop ends run() on the server thread and abandons open connections; join waits for that
    // before State is destroyed.
    m_state->io.stop();
    m_state->thread.join();
}

unsigned short FakeHttpServer::port() const
{
    return m_state->acceptor.local_endpoint().port();
}

std::string FakeHttpServer::base_url() const
{
    const char* scheme = m_state->transport == Transport::Https ? "https" : "http";
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port());
}

const std::filesystem::path& FakeHttpServer::certificate_file() const
{
    return m_state->certificate_file;
}

void FakeHttpServer::answer(std::string method, std::string path, FakeResponse response)
{
    // The response is copied into the handler, so every matching request gets the same answer.
    answer(std::move(method), std::move(path), [response](const RecordedRequest&) { return response; });
}

void FakeHttpServer::answer(std::string method, std::string path, FakeHandler handler)
{
    std::lock_guard lock(m_state->mutex);
    // Replacing the route takes effect from the next request on, since handler_for looks up the
    // route for each request.
    std::erase_if(m_state->routes, [&](const Route& route) { return route.method == method && route.path == path; });
    m_state->routes.push_back({std::move(method), std::move(path), std::move(handler)});
}

std::vector<RecordedRequest> FakeHttpServer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    // Returns a snapshot copy, so the caller can read it while the server keeps recording.
    return m_state->received;
}

std::vector<RecordedRequest> FakeHttpServer::requests_to(std::string_view path) const
{
    std::vector<RecordedRequest> matching;
    // Works on requests()'s copy, so moving matches out leaves the server's record untouched.
    for (RecordedRequest& request : requests())
        if (request.path == path)
            matching.push_back(std::move(request));
    return matching;
}

std::size_t FakeHttpServer::connection_count() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->connections;
}

} // namespace support
