#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/http.h"

namespace support {

/// One answer as the client received it.
struct HttpResponse {
    int status = 0;
    web::NameValues headers;  // names in lower case, in order
    std::string body;

    std::optional<std::string> header(std::string_view name) const;
    /// Every value of a header that may repeat ("set-cookie").
    std::vector<std::string> header_values(std::string_view name) const;
    /// The Location header, empty when there is none.
    std::string location() const;
};

/// A blocking HTTP/1.1 client for tests: one connection per request, cookies kept from one request to the next,
/// redirects never followed. Every call fails the running test (throws) when the server does not answer within
/// the time-out.
class HttpClient {
public:
    explicit HttpClient(unsigned short port, std::string host = "127.0.0.1");

    HttpResponse get(std::string_view target, const web::NameValues& headers = {});
    HttpResponse head(std::string_view target, const web::NameValues& headers = {});
    HttpResponse post_form(std::string_view target, const web::NameValues& fields, const web::NameValues& headers = {});
    HttpResponse post_multipart(std::string_view target, const web::NameValues& fields,
        const std::vector<web::UploadedFile>& files, const web::NameValues& headers = {});
    HttpResponse post_json(std::string_view target, std::string json, const web::NameValues& headers = {});
    /// Any method with raw body bytes; no Content-Type header when content_type is empty.
    HttpResponse request(std::string_view method, std::string_view target, std::string body = {},
        std::string content_type = {}, const web::NameValues& headers = {});

    std::optional<std::string> cookie(std::string_view name) const;
    void set_cookie(std::string name, std::string value);

private:
    void keep_cookies(const HttpResponse& response);

    std::string m_host;
    unsigned short m_port;
    web::NameValues m_cookies;
};

/// A bare TCP connection to the server, for requests that a well-behaved client would never send: malformed,
/// oversized, partial or slow ones, or several on one kept-alive connection.
class RawConnection {
public:
    explicit RawConnection(unsigned short port, std::string host = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    /// Sends bytes; false when the server has closed the connection meanwhile.
    bool send(std::string_view bytes);
    /// Reads one complete answer (the body skipped for a HEAD request); throws on time-out or closed connection.
    HttpResponse read_response(std::chrono::milliseconds timeout = std::chrono::seconds(10), bool head = false);
    /// True when the server closed the connection (end of stream or reset) within the time-out.
    bool closed_by_server(std::chrono::milliseconds timeout);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace support
