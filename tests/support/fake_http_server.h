#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/http.h"

namespace support {

/// A request as the fake server received it.
struct RecordedRequest {
    std::string method;
    std::string target;        // as sent: path and query
    std::string path;          // the target without its query
    web::NameValues headers;   // names in lower case, in order
    std::string body;          // the exact bytes

    /// The first header of that name (any case), nothing when there is none.
    std::optional<std::string> header(std::string_view name) const;
};

/// What the fake answers to one request.
struct FakeResponse {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    web::NameValues headers;
    /// Waits this long before answering: a slow service, to test a client's time-out. Other connections are
    /// served meanwhile.
    std::chrono::milliseconds delay{0};
};

/// Builds the answer from the request. Runs on the server's own thread, one request at a time.
using FakeHandler = std::function<FakeResponse(const RecordedRequest&)>;

enum class Transport { Http, Https };

/// A small HTTP/1.1 server on 127.0.0.1 and a free port, on a thread of its own, standing in for an outside
/// service. It records every request and answers with the response or handler registered for the request's method
/// and path (query aside); anything else gets 404 {"detail":"Not Found"}. In HTTPS mode it serves a self-signed
/// certificate for 127.0.0.1 and localhost, made when the server starts; a client trusts it through
/// certificate_file(). Stopped and its files removed when destroyed.
class FakeHttpServer {
public:
    explicit FakeHttpServer(Transport transport = Transport::Http);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    unsigned short port() const;
    /// "http://127.0.0.1:{port}" or "https://127.0.0.1:{port}".
    std::string base_url() const;
    /// The PEM certificate the HTTPS mode serves (empty in HTTP mode).
    const std::filesystem::path& certificate_file() const;

    /// Answers every request of that method and path with the same response (replacing an earlier one).
    void answer(std::string method, std::string path, FakeResponse response);
    /// Answers every request of that method and path with what the handler builds.
    void answer(std::string method, std::string path, FakeHandler handler);

    /// Every request received so far, oldest first.
    std::vector<RecordedRequest> requests() const;
    /// The requests received on that path, oldest first.
    std::vector<RecordedRequest> requests_to(std::string_view path) const;
    /// Connections accepted so far (kept-alive connections are counted once).
    std::size_t connection_count() const;

    /// The server's inside, which only its implementation knows.
    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace support
