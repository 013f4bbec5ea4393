#include "launcher/probes.h"

#include <memory>
#include <thread>

#include <curl/curl.h>

namespace launcher {

namespace {

using namespace std::chrono_literals;

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

/// A handle for one local probe: no proxy (a proxy from the environment must not answer for the loopback), no
/// signals (the launcher has other threads).
CurlHandle local_request(const std::string& url)
{
    CurlHandle handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle)
        return handle;
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
    return handle;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*)
{
    return size * count;
}

} // namespace

bool port_in_use(const std::string& host, unsigned short port, std::chrono::milliseconds timeout)
{
    const CurlHandle handle = local_request("http://" + host + ":" + std::to_string(port) + "/");
    if (!handle)
        return false;
    curl_easy_setopt(handle.get(), CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    return curl_easy_perform(handle.get()) == CURLE_OK;
}

bool answers_ok(const std::string& url, std::chrono::milliseconds timeout)
{
    const CurlHandle handle = local_request(url);
    if (!handle)
        return false;
    curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &discard);
    if (curl_easy_perform(handle.get()) != CURLE_OK)
        return false;
    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    return status == 200;
}

bool wait_ready(const std::string& health_url, const std::function<bool()>& failed, std::chrono::milliseconds max_wait)
{
    const auto deadline = std::chrono::steady_clock::now() + max_wait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (failed())
            return false;
        if (answers_ok(health_url, 1s))
            return true;
        std::this_thread::sleep_for(300ms);
    }
    return false;
}

} // namespace launcher
