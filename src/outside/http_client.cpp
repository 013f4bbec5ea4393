/*
 * Runs every outside HTTP call on libcurl. The get, post and download methods each fill a Call
 * with the request. perform then joins a relative target to base_url and borrows a handle from the
 * pool. It sets the transport options, the headers and the exchange options, then runs the
 * transfer. The Call's callbacks fill its HttpResult while bytes arrive, and finish turns
 * libcurl's code into a failure kind. The handle is then reset, returned to the pool and logged in
 * one debug line. The pool is the only state shared between calls, and it is guarded by a mutex.
 */
#include "outside/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

#include "core/logging.h"
#include "core/text.h"

namespace outside {

namespace {

using Handle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;
using Clock = std::chrono::steady_clock;

// Applied to GET calls only; POST never follows redirects.
constexpr long MAX_REDIRECTS = 5;
constexpr std::string_view LOGGER = "orva.outside.http";

void initialise_libcurl_once()
{
    // libcurl's global set-up must run before any handle exists; it is reference-counted, so the launcher's own
    // call does no harm.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

/// A header or form text never carries a line break: it would let a value add lines of its own to the request.
std::string single_line(std::string_view text)
{
    std::string out(text);
    std::replace_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
    return out;
}

bool is_absolute(std::string_view target)
{
    return core::starts_with(target, "http://") || core::starts_with(target, "https://");
}

/// The address as a log may show it: without credentials, query string or fragment, which can hold secrets.
std::string loggable_url(std::string_view url)
{
    url = url.substr(0, url.find_first_of("?#"));
    const std::size_t scheme_end = url.find("://");
    const std::size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    const std::size_t path = std::min(url.find('/', authority), url.size());
    const std::size_t at = url.substr(0, path).rfind('@');
    if (at == std::string_view::npos || at < authority)
        return std::string(url);
    return std::string(url.substr(0, authority)) + std::string(url.substr(at + 1));
}

// CURLE_WRITE_ERROR maps to Aborted because on_body answers 0 when a receiver stops or the size
// limit is passed.
HttpFailure failure_of(CURLcode code)
{
    switch (code) {
    case CURLE_OK: return HttpFailure::None;
    case CURLE_OPERATION_TIMEDOUT: return HttpFailure::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return HttpFailure::Connection;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return HttpFailure::Certificate;
    case CURLE_WRITE_ERROR: return HttpFailure::Aborted;
    default: return HttpFailure::Other;
    }
}

} // namespace

// Each other byte becomes '%' plus its high and low nibble in upper-case hex. For example, "a b/é"
// gives "a%20b%2F%C3%A9", the é being two UTF-8 bytes.
std::string percent_encode(std::string_view text)
{
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~')
            out += c;
        else
            out += {'%', DIGITS[byte >> 4], DIGITS[byte & 0x0F]};
    }
    return out;
}

// Example: 2.5 gives 2500 ms. 0, a negative value, NaN or 0.0004 gives 1 ms. Positive infinity is
// capped at a day like any large value. The cast truncates, so 2.5009 s gives 2500 ms.
std::chrono::milliseconds timeout_from_seconds(double seconds)
{
    constexpr double ONE_DAY_MS = 86'400'000.0;
    const double milliseconds = seconds * 1000.0;
    if (std::isnan(milliseconds) || milliseconds < 1.0)
        return std::chrono::milliseconds(1);
    return std::chrono::milliseconds(static_cast<long long>(std::min(milliseconds, ONE_DAY_MS)));
}

// ---- HttpResult.

std::string HttpResult::problem() const
{
    // An answer outside 2xx has an empty failure_detail, so its status is named instead.
    if (!answered())
        return failure_detail;
    return ok() ? std::string() : "HTTP " + std::to_string(status);
}

std::optional<std::string> HttpResult::header(std::string_view name) const
{
    // on_header already stores names in lower case, so lowering the wanted name is enough. The
    // scan is linear and returns the first match.
    const std::string wanted = core::to_lower_ascii(name);
    for (const auto& [header_name, value] : headers)
        if (header_name == wanted)
            return value;
    return std::nullopt;
}

std::optional<nlohmann::ordered_json> HttpResult::json() const
{
    // With exceptions off, bad JSON (an empty body included) yields a discarded value, not a
    // throw.
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(body, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// ---- The kept connections: each idle libcurl handle holds its own open connections for the next call.

struct HttpClient::Connections {
    // Each pooled handle keeps libcurl's connection cache, so a later call to the same host can
    // reuse an open connection.
    std::mutex mutex;
    std::vector<Handle> idle;

    // The most recently released handle is reused first. curl_easy_init may return null, and
    // perform checks for it.
    Handle acquire()
    {
        std::lock_guard lock(mutex);
        if (idle.empty())
            return Handle(curl_easy_init(), &curl_easy_cleanup);
        Handle handle = std::move(idle.back());
        idle.pop_back();
        return handle;
    }

    void release(Handle handle)
    {
        std::lock_guard lock(mutex);
        idle.push_back(std::move(handle));
    }

    // Only idle handles are freed. A handle in use during close() is pushed back into the pool
    // when its call ends.
    void close()
    {
        std::lock_guard lock(mutex);
        idle.clear();
    }
};

// ---- One call.

struct HttpClient::Call {
    std::string_view method;  // "GET" or "POST"
    std::string url;
    std::string_view body;
    std::string content_type;
    const NameValues& headers;
    const BodyReceiver* receiver = nullptr;
    HttpResult result;
    bool stopped = false;

    // In memory, the limit is checked before appending. For example, a body 10 bytes short of
    // MAX_ANSWER_BYTES that receives a 20-byte block stops the transfer. A receiver instead gets
    // every block and nothing is kept.
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self)
    {
        auto& call = *static_cast<Call*>(self);
        const std::string_view block(data, size * count);
        if (call.receiver != nullptr ? !(*call.receiver)(block)
                                     : call.result.body.size() + block.size() > MAX_ANSWER_BYTES) {
            call.stopped = true;
            return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
        }
        if (call.receiver == nullptr)
            call.result.body.append(block);
        return block.size();
    }

    // Clearing on each status line leaves only the final answer's headers. Lines without a colon,
    // such as the blank closing line, are skipped. Values are trimmed.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self)
    {
        auto& call = *static_cast<Call*>(self);
        const std::string_view line(data, size * count);
        if (core::starts_with(line, "HTTP/"))
            call.result.headers.clear();  // a new answer begins: after a redirect or an interim 100
        else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos)
            call.result.headers.emplace_back(
                core::to_lower_ascii(line.substr(0, colon)), core::trim(line.substr(colon + 1)));
        return line.size();
    }

    // curl_slist_append returns the new head, so the lambda hands ownership to libcurl and takes
    // the result back. Content-Type comes first, then the caller's headers, each forced onto one
    // line.
    HeaderList header_list() const
    {
        HeaderList list(nullptr, &curl_slist_free_all);
        const auto add = [&list](const std::string& line) { list.reset(curl_slist_append(list.release(), line.c_str())); };
        if (!content_type.empty())
            add("Content-Type: " + content_type);
        add("Expect:");  // no "100-continue" round trip before a large body
        for (const auto& [name, value] : headers)
            add(single_line(name) + ": " + single_line(value));
        return list;
    }

    /// The method, the body, and where the answer goes.
    void set_exchange_options(CURL* handle)
    {
        // The size is set first so the body is sent by length, not up to a NUL. POSTFIELDS only
        // points at the bytes, so the body must outlive the transfer; here it lives in the
        // caller's view or in post_form's local string.
        if (method == "POST") {
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
        } else {
            curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(handle, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
        }
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Call::on_body);
        // The Call itself is the callbacks' user data; they cast it back to reach the result and
        // the receiver.
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Call::on_header);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    }

    // On any failure the status becomes 0 and any partial body is dropped. The detail comes from
    // the error buffer when libcurl wrote one, else from curl_easy_strerror. A stop caused by
    // on_body replaces it with a clearer French text.
    void finish(CURL* handle, CURLcode code, const char* error_buffer)
    {
        result.failure = failure_of(code);
        if (code == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
            result.status = static_cast<int>(status);
            return;
        }
        result.failure_detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
        if (stopped)
            result.failure_detail =
                receiver != nullptr ? "transfert interrompu par le destinataire" : "réponse trop volumineuse";
        result.status = 0;
        result.body.clear();
    }
};

HttpClient::HttpClient(HttpSettings settings)
    : m_settings(std::move(settings)), m_connections(std::make_unique<Connections>())
{
    initialise_libcurl_once();
    // libcurl would read a 0 time-out as no limit, so it is raised to 1 ms.
    m_settings.timeout = std::max(m_settings.timeout, std::chrono::milliseconds(1));
}

HttpClient::~HttpClient() = default;

void HttpClient::close()
{
    m_connections->close();
}

HttpResult HttpClient::get(std::string_view target, const NameValues& headers)
{
    // The Call only refers to the headers and body, which stay alive because perform runs inside
    // this call.
    Call call{.method = "GET", .url = std::string(target), .headers = headers};
    return perform(call);
}

HttpResult HttpClient::post_json(std::string_view target, std::string_view json, const NameValues& headers)
{
    Call call{.method = "POST", .url = std::string(target), .body = json, .content_type = "application/json",
        .headers = headers};
    return perform(call);
}

HttpResult HttpClient::post_form(std::string_view target, const NameValues& fields, const NameValues& headers)
{
    std::string body;
    // Example: fields (a,"1") and (b,"x y") give "a=1&b=x%20y".
    for (const auto& [name, value] : fields)
        body += (body.empty() ? "" : "&") + percent_encode(name) + "=" + percent_encode(value);
    Call call{.method = "POST", .url = std::string(target), .body = body,
        .content_type = "application/x-www-form-urlencoded", .headers = headers};
    return perform(call);
}

HttpResult HttpClient::download(std::string_view target, const BodyReceiver& receiver, const NameValues& headers)
{
    Call call{.method = "GET", .url = std::string(target), .headers = headers, .receiver = &receiver};
    return perform(call);
}

namespace {

const char* protocols_of(const HttpSettings& settings)
{
    return settings.https_only ? "https" : "http,https";
}

/// Options common to every call: the address, safe protocols only, the time-out, certificate checks.
void set_transport_options(CURL* handle, const std::string& url, const HttpSettings& settings, char* error_buffer)
{
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols_of(settings));
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols_of(settings));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // the program has other threads
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count()));
    if (settings.stall_timeout) {
        const auto stall = std::max<std::chrono::seconds>(
            std::chrono::ceil<std::chrono::seconds>(*settings.stall_timeout), std::chrono::seconds(1));
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.stall_timeout->count()));
        // Less than a byte a second over that time is a transfer that has stopped.
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall.count()));
    }
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.ca_file.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, settings.ca_file.c_str());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, settings.user_agent.c_str());
    // An empty string asks for every encoding libcurl supports, and libcurl decodes the body
    // before on_body sees it.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
}

} // namespace

HttpResult HttpClient::perform(Call& call)
{
    if (!is_absolute(call.url))
        call.url = m_settings.base_url + call.url;
    Handle handle = m_connections->acquire();
    if (!handle)
        return HttpResult{.failure = HttpFailure::Other, .failure_detail = "libcurl indisponible"};
    // Zeroed so finish can tell whether libcurl wrote a message.
    char error_buffer[CURL_ERROR_SIZE] = {};
    set_transport_options(handle.get(), call.url, m_settings, error_buffer);
    const HeaderList headers = call.header_list();
    curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
    call.set_exchange_options(handle.get());

    const auto started = Clock::now();
    const CURLcode code = curl_easy_perform(handle.get());
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    call.finish(handle.get(), code, error_buffer);
    // The handle keeps its open connections for the next call, but none of this call's pointers.
    curl_easy_reset(handle.get());
    m_connections->release(std::move(handle));

    HttpResult& result = call.result;
    core::logger(LOGGER)->debug("{} {} → {} ({} ms)", call.method, loggable_url(call.url),
        result.answered() ? std::to_string(result.status) : "échec : " + result.failure_detail, elapsed.count());
    return std::move(result);
}

} // namespace outside
