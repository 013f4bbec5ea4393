/*
 * Provides a blocking test client built on Boost.Beast. HttpClient builds each request and opens a
 * fresh RawConnection for it. It writes the serialised message, reads one response, then updates
 * its cookie list from the Set-Cookie lines. RawConnection owns an io_context and a tcp_stream,
 * and drives each asynchronous operation to completion through run_step, using the stream's expiry
 * as the time-out. Response header names are stored in lower case so that lookups in any case
 * match.
 */
#include "support/http_client.h"

#include <array>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "core/text.h"

namespace support {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// post_multipart uses the same boundary in the body and in the Content-Type header. Field and file
// contents are not checked for it, so they must not contain it.
constexpr std::string_view MULTIPART_BOUNDARY = "----OrvaTestBoundary7MA4YWxkTrZu0gW";
constexpr std::chrono::seconds REQUEST_TIMEOUT{10};

/// Runs one asynchronous step to its end on the connection's own event loop; the stream's time-out applies.
template <class Start>
beast::error_code run_step(net::io_context& io, Start start)
{
    // The result starts as an error so that, if run returns without the handler having run, the
    // caller still sees a failure rather than success.
    beast::error_code result = net::error::would_block;
    start([&result](beast::error_code error, auto&&...) { result = error; });
    // run stops once it runs out of work, and a stopped io_context returns at once from later run
    // calls. Without restart, every step after the first would do nothing.
    io.restart();
    io.run();
    return result;
}

HttpResponse to_response(http::response<http::string_body>&& message)
{
    HttpResponse response;
    // result_int keeps status codes that Beast has no named value for.
    response.status = static_cast<int>(message.result_int());
    for (const auto& field : message)
        response.headers.emplace_back(core::to_lower_ascii(field.name_string()), std::string(field.value()));
    response.body = std::move(message.body());
    return response;
}

std::string multipart_body(const web::NameValues& fields, const std::vector<web::UploadedFile>& files)
{
    const std::string delimiter = "--" + std::string(MULTIPART_BOUNDARY);
    std::string body;
    // Each field part is the delimiter line, a Content-Disposition line, a blank line, the value
    // and CRLF. File parts also carry a filename and a Content-Type.
    for (const auto& [name, value] : fields)
        body += delimiter + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    for (const web::UploadedFile& file : files)
        body += delimiter + "\r\nContent-Disposition: form-data; name=\"" + file.field + "\"; filename=\""
            + file.filename + "\"\r\nContent-Type: " + file.content_type + "\r\n\r\n" + file.content + "\r\n";
    // The closing delimiter ends in "--". With no fields and no files, the body is only that line.
    return body + delimiter + "--\r\n";
}

/// Encodes name-value pairs as an application/x-www-form-urlencoded text.
std::string urlencode(const web::NameValues& fields)
{
    std::string text;
    for (const auto& [name, value] : fields) {
        // An ampersand goes between pairs and never before the first one. No pairs give an empty
        // text.
        if (!text.empty())
            text += '&';
        text += web::percent_encode(name) + "=" + web::percent_encode(value);
    }
    return text;
}

} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    const std::string lower = core::to_lower_ascii(name);
    // find_value returns the first matching header, in received order.
    return web::find_value(headers, lower);
}

std::vector<std::string> HttpResponse::header_values(std::string_view name) const
{
    const std::string lower = core::to_lower_ascii(name);
    std::vector<std::string> values;
    for (const auto& [key, value] : headers)
        if (key == lower)
            values.push_back(value);
    return values;
}

std::string HttpResponse::location() const
{
    // Returns an empty string rather than nullopt when the header is absent.
    return header("location").value_or("");
}

// ---- RawConnection ---------------------------------------------------------------------------------------------

struct RawConnection::Impl {
    net::io_context io;
    beast::tcp_stream stream{io};
    beast::flat_buffer buffer;
};

RawConnection::RawConnection(unsigned short port, std::string host) : m_impl(std::make_unique<Impl>())
{
    Impl& impl = *m_impl;
    // expires_after covers the operations that follow it, so connecting is limited to ten seconds.
    impl.stream.expires_after(std::chrono::seconds(10));
    const tcp::endpoint endpoint(net::ip::make_address(host), port);
    // A refused connection or a time-out becomes an exception thrown from the constructor.
    const beast::error_code error = run_step(impl.io, [&](auto handler) { impl.stream.async_connect(endpoint, handler); });
    if (error)
        throw std::runtime_error("connection to the test server failed: " + error.message());
}

RawConnection::~RawConnection() = default;

bool RawConnection::send(std::string_view bytes)
{
    Impl& impl = *m_impl;
    impl.stream.expires_after(std::chrono::seconds(10));
    // async_write completes only once the whole buffer is written. Any error, a time-out included,
    // returns false.
    return !run_step(impl.io, [&](auto handler) {
        net::async_write(impl.stream, net::buffer(bytes.data(), bytes.size()), handler);
    });
}

HttpResponse RawConnection::read_response(std::chrono::milliseconds timeout, bool head)
{
    Impl& impl = *m_impl;
    http::response_parser<http::string_body> parser;
    // Removes Beast's default body size cap so that large answers still parse. skip(head) tells
    // the parser that no body follows a HEAD response.
    parser.body_limit(boost::none);
    parser.skip(head);
    // The time-out covers the whole read: status line, headers and body.
    impl.stream.expires_after(timeout);
    const beast::error_code error
        = run_step(impl.io, [&](auto handler) { http::async_read(impl.stream, impl.buffer, parser, handler); });
    if (error)
        throw std::runtime_error("no complete answer from the test server: " + error.message());
    // impl.buffer outlives this call, so bytes read past this response remain for the next
    // read_response on a kept-alive connection.
    return to_response(parser.release());
}

bool RawConnection::closed_by_server(std::chrono::milliseconds timeout)
{
    Impl& impl = *m_impl;
    // The deadline is set once for the whole loop, not per read.
    impl.stream.expires_after(timeout);
    // Data the server sends is discarded. A time-out means the connection is still open (false);
    // end of stream, a reset or any other error means it closed (true).
    while (true) {
        std::array<char, 4096> chunk{};
        const beast::error_code error = run_step(
            impl.io, [&](auto handler) { impl.stream.async_read_some(net::buffer(chunk), handler); });
        if (error == beast::error::timeout)
            return false;
        if (error)
            return true;
    }
}

// ---- HttpClient ------------------------------------------------------------------------------------------------

HttpClient::HttpClient(unsigned short port, std::string host) : m_host(std::move(host)), m_port(port) {}

// Builds the full message, sends it on a new connection that closes when this returns, reads one
// response and records its cookies. Redirects are returned as they are.
HttpResponse HttpClient::request(std::string_view method, std::string_view target, std::string body,
    std::string content_type, const web::NameValues& headers)
{
    http::request<http::string_body> message;
    message.method_string(method);
    message.target(target);
    message.version(11);
    message.set(http::field::host, m_host + ":" + std::to_string(m_port));
    if (!content_type.empty())
        message.set(http::field::content_type, content_type);
    std::string cookie_line;
    // Stored cookies are joined in order, for example "a=1; b=2". No Cookie header is sent when
    // none are stored.
    for (const auto& [name, value] : m_cookies)
        cookie_line += (cookie_line.empty() ? "" : "; ") + name + "=" + value;
    if (!cookie_line.empty())
        message.set(http::field::cookie, cookie_line);
    // insert adds a field rather than replacing one, so a name passed here appears next to any
    // header already set above.
    for (const auto& [name, value] : headers)
        message.insert(name, value);
    message.body() = std::move(body);
    // Sets Content-Length from the body.
    message.prepare_payload();

    RawConnection connection(m_port, m_host);
    std::ostringstream raw;
    raw << message;
    if (!connection.send(raw.str()))
        throw std::runtime_error("the test server closed the connection before the request was sent");
    // A HEAD response announces a length but has no body, so the parser must be told to skip it.
    HttpResponse response = connection.read_response(REQUEST_TIMEOUT, method == "HEAD");
    // Cookies are kept from every response, whatever its status.
    keep_cookies(response);
    return response;
}

HttpResponse HttpClient::get(std::string_view target, const web::NameValues& headers)
{
    // GET and HEAD send no body and no Content-Type.
    return request("GET", target, {}, {}, headers);
}

HttpResponse HttpClient::head(std::string_view target, const web::NameValues& headers)
{
    return request("HEAD", target, {}, {}, headers);
}

HttpResponse HttpClient::post_form(std::string_view target, const web::NameValues& fields, const web::NameValues& headers)
{
    return request("POST", target, urlencode(fields), "application/x-www-form-urlencoded", headers);
}

HttpResponse HttpClient::post_multipart(std::string_view target, const web::NameValues& fields,
    const std::vector<web::UploadedFile>& files, const web::NameValues& headers)
{
    return request("POST", target, multipart_body(fields, files),
        "multipart/form-data; boundary=" + std::string(MULTIPART_BOUNDARY), headers);
}

HttpResponse HttpClient::post_json(std::string_view target, std::string json, const web::NameValues& headers)
{
    return request("POST", target, std::move(json), "application/json", headers);
}

std::optional<std::string> HttpClient::cookie(std::string_view name) const
{
    return web::find_value(m_cookies, name);
}

void HttpClient::set_cookie(std::string name, std::string value)
{
    // An existing cookie keeps its place in the list and only its value changes. A new name is
    // appended.
    for (auto& [key, existing] : m_cookies) {
        if (key == name) {
            existing = std::move(value);
            return;
        }
    }
    m_cookies.emplace_back(std::move(name), std::move(value));
}

// A cookie set with Max-Age=0 or an expiry date in 1970 is a deletion; any other replaces the one of that name.
void HttpClient::keep_cookies(const HttpResponse& response)
{
    for (const std::string& line : response.header_values("set-cookie")) {
        // Only the text before the first ';' is the name=value pair. Lines with no '=' there are
        // ignored.
        const std::string pair = line.substr(0, line.find(';'));
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = core::trim(pair.substr(0, equals));
        // The deletion check searches the whole line, attributes included. For example, "sid=abc;
        // Path=/; Max-Age=0" erases sid.
        const std::string lower = core::to_lower_ascii(line);
        const bool deleted = lower.find("max-age=0") != std::string::npos
            || lower.find("expires=thu, 01 jan 1970") != std::string::npos;
        if (!deleted) {
            // The value is trimmed and then replaces or adds the cookie through set_cookie.
            set_cookie(name, core::trim(pair.substr(equals + 1)));
            continue;
        }
        std::erase_if(m_cookies, [&name](const auto& cookie) { return cookie.first == name; });
    }
}

} // namespace support
