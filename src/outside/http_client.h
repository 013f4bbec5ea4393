#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/version.h"

// The one way out of the program over HTTP: every client of an outside service (tax platform, message providers,
// central diagnostic service, update server) calls through an HttpClient. Each call has a fixed time-out, checks
// the server's certificate, and answers a value: a failure never becomes an exception. Nothing of a header or a
// body is ever logged, and logged addresses carry neither credentials nor query string.
namespace outside {

/// Header lines or form fields, in order. The headers of an answer have lower-case names.
using NameValues = std::vector<std::pair<std::string, std::string>>;

/// How one client reaches one service; each outside client builds its own from its settings.
struct HttpSettings {
    /// Prefix of relative targets ("/v1/sync"); a target that starts with "http://" or "https://" stands alone.
    std::string base_url;
    /// The longest one call may take, from connecting to the last byte of the answer. At least 1 ms: libcurl would
    /// read 0 as "no limit".
    std::chrono::milliseconds timeout{8000};
    /// When set, the call also fails after this long without a byte coming (or without a connection): a large
    /// download gets a long `timeout` that bounds the whole transfer, and a short stall time-out.
    std::optional<std::chrono::milliseconds> stall_timeout;
    /// A PEM file of the authorities to trust instead of the system's (a test's self-signed certificate).
    std::filesystem::path ca_file;
    /// Only "https:" addresses, redirects included: for what the program will hand to its user to run.
    bool https_only = false;
    std::string user_agent = std::string("ORVA-Rivovod/") + core::VERSION;
};

/// Percent-encodes every byte but ASCII letters, digits, "-", ".", "_" and "~": a value placed in a query string, a
/// path segment or a form field.
std::string percent_encode(std::string_view text);

/// A time-out setting in seconds, as the settings write them ("8", "2.5"), made a time-out a call can use:
/// anything not positive or not finite becomes 1 ms, anything over a day a day.
std::chrono::milliseconds timeout_from_seconds(double seconds);

enum class HttpFailure {
    None,         // an answer came, whatever its status
    Timeout,      // the call's time-out passed
    Connection,   // no connection: unknown host, refused, unreachable
    Certificate,  // the server's certificate or TLS handshake failed the check
    Aborted,      // the receiver of a download stopped it, or an answer outgrew the memory limit
    Other,        // any other transfer error
};

/// One answer, or why none came.
struct HttpResult {
    HttpFailure failure = HttpFailure::None;
    /// libcurl's description of the failure; empty when an answer came.
    std::string failure_detail;
    int status = 0;
    NameValues headers;
    std::string body;

    bool answered() const { return failure == HttpFailure::None; }
    /// An answer with a 2xx status.
    bool ok() const { return answered() && status >= 200 && status < 300; }
    /// What went wrong, for a log line: the failure detail, or "HTTP {status}" for an answer outside 2xx; empty
    /// for a 2xx answer.
    std::string problem() const;
    /// The first header of that name (any case), nothing when there is none.
    std::optional<std::string> header(std::string_view name) const;
    /// The body read as JSON; nothing when it is not JSON.
    std::optional<nlohmann::ordered_json> json() const;
};

/// Receives a download block by block; answers false to stop the transfer.
using BodyReceiver = std::function<bool(std::string_view block)>;

/// A client of one service. Keeps its connections open between calls and may be shared by threads.
class HttpClient {
public:
    /// Answers kept in memory stop at this size (a download streams, without limit).
    static constexpr std::size_t MAX_ANSWER_BYTES = 16 * 1024 * 1024;

    explicit HttpClient(HttpSettings settings);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const HttpSettings& settings() const { return m_settings; }

    /// GET, following up to 5 redirects to http or https addresses.
    HttpResult get(std::string_view target, const NameValues& headers = {});
    /// POSTs the JSON text byte for byte as given (a signature may cover it), as "application/json".
    HttpResult post_json(std::string_view target, std::string_view json, const NameValues& headers = {});
    /// POSTs the fields percent-encoded, as "application/x-www-form-urlencoded".
    HttpResult post_form(std::string_view target, const NameValues& fields, const NameValues& headers = {});
    /// GET like get(), handing the body to the receiver as it arrives instead of keeping it (the result's body
    /// stays empty). A receiver that answers false ends the call with HttpFailure::Aborted.
    HttpResult download(std::string_view target, const BodyReceiver& receiver, const NameValues& headers = {});
    /// Closes the open connections; later calls open new ones.
    void close();

private:
    struct Call;
    struct Connections;

    HttpResult perform(Call& call);

    HttpSettings m_settings;
    std::unique_ptr<Connections> m_connections;
};

} // namespace outside
