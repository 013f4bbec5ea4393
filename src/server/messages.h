#pragma once

// The HTTP messages of the server core: a request's head read into our own terms, and our answers written out.
// Private to src/server, like every header that names Beast.

#include <cstddef>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>

#include "server/request_pipeline.h"
#include "web/http.h"

namespace server {

/// How an answer is written: its HTTP version and connection state, and whether its body is dropped (HEAD).
struct Framing {
    unsigned version = 11;
    bool keep_alive = true;
    bool head = false;
};

/// The head of a request as the pipeline takes it: method, raw target, headers (names in lower case) and the peer.
RequestHead head_of(const boost::beast::http::request_header<>& header, const std::string& peer_address);

/// An answer ready to be written: the whole message in one buffer (one write, usually), or, for a large file,
/// Beast's generator that streams it from disk.
class Outgoing {
public:
    explicit Outgoing(std::string bytes) : m_bytes(std::move(bytes)) {}
    explicit Outgoing(boost::beast::http::message_generator streamed) : m_streamed(std::move(streamed)) {}

    bool done() const;
    /// Writes what the socket takes without waiting; the error would_block says the rest must wait.
    void write_some(boost::asio::ip::tcp::socket& socket, boost::beast::error_code& error);

private:
    std::string m_bytes;
    std::size_t m_written = 0;
    std::optional<boost::beast::http::message_generator> m_streamed;
};

/// The answer as one HTTP message, with the headers every answer carries (no sniffing, no framing by other sites,
/// the referrer kept to this site). A file answer is read into memory when small and streamed from disk
/// otherwise; an unreadable file becomes the JSON 404. Header values cannot be split by a line break.
Outgoing to_message(web::Response&& response, const Framing& framing);

/// The bytes of an answer that closes the connection, for answers written before any request is read.
std::string serialized(web::Response&& response);

} // namespace server
