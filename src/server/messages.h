#pragma once

// The HTTP messages of the server core: a request's head read into our own terms, and our answers written as
// Beast messages. Private to src/server, like every header that names Beast.

#include <string>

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

/// The answer as one HTTP message, with the headers every answer carries (no sniffing, no framing by other sites,
/// the referrer kept to this site). A file answer is read into memory when small and streamed from disk
/// otherwise; an unreadable file becomes the JSON 404. Header values cannot be split by a line break.
boost::beast::http::message_generator to_message(web::Response&& response, const Framing& framing);

/// An answer held in memory as the bytes of one HTTP/1.1 message that closes the connection, for answers written
/// before any request is read.
std::string serialized(web::Response&& response);

} // namespace server
