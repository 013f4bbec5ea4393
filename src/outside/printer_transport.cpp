#include "outside/printer_transport.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "core/text.h"
#include "documents/printer_config.h"
#include "platform/platform.h"

namespace outside {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

/// The bound of each blocking step (resolving, connecting, sending) of a network print.
constexpr std::chrono::seconds STEP_LIMIT{5};
constexpr int DEFAULT_PRINTER_PORT = 9100;

struct NetworkTarget {
    std::string host;
    int port = DEFAULT_PRINTER_PORT;

    std::string where() const { return host + ":" + std::to_string(port); }
};

core::Outcome<NetworkTarget> parse_target(std::string_view target)
{
    const std::string trimmed = core::trim(target);
    const std::size_t colon = trimmed.rfind(':');
    NetworkTarget parsed{.host = core::trim(trimmed.substr(0, colon)), .port = DEFAULT_PRINTER_PORT};
    if (parsed.host.size() > 2 && parsed.host.front() == '[' && parsed.host.back() == ']')
        parsed.host = parsed.host.substr(1, parsed.host.size() - 2);  // An IPv6 address written [::1]:9100.
    if (parsed.host.empty())
        return core::refuse<NetworkTarget>("Adresse imprimante manquante. Format attendu : 192.168.1.50:9100");
    if (colon == std::string::npos)
        return core::accept(std::move(parsed));
    const std::string port_text = trimmed.substr(colon + 1);
    const std::optional<long long> port = core::parse_int(core::trim(port_text));
    if (!port)
        return core::refuse<NetworkTarget>("Port invalide : '" + port_text + "'");
    if (*port < 0 || *port > 65535)
        return core::refuse<NetworkTarget>("Port invalide : '" + port_text + "' (entre 0 et 65535)");
    parsed.port = static_cast<int>(*port);
    return core::accept(std::move(parsed));
}

/// One asynchronous step of a print: it starts an operation whose handler calls `done` with its result.
using Done = std::function<void(error_code)>;
using Step = std::function<void(const Done&)>;

struct Resolution {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<error_code> error;
    std::vector<tcp::endpoint> endpoints;
};

/// The host's addresses; nothing when the name service did not answer in time. A host name is resolved on a
/// thread of its own, left to finish alone after a time-out: the system's resolver cannot be interrupted.
std::optional<error_code> resolve(const NetworkTarget& target, std::vector<tcp::endpoint>& endpoints)
{
    error_code error;
    const asio::ip::address address = asio::ip::make_address(target.host, error);
    if (!error) {
        endpoints = {tcp::endpoint(address, static_cast<unsigned short>(target.port))};
        return error;
    }
    const auto resolution = std::make_shared<Resolution>();
    std::thread([resolution, host = target.host, port = std::to_string(target.port)] {
        asio::io_context context;
        error_code failure;
        const tcp::resolver::results_type results = tcp::resolver(context).resolve(host, port, failure);
        const std::lock_guard lock(resolution->mutex);
        for (const auto& entry : results)
            resolution->endpoints.push_back(entry.endpoint());
        resolution->error = failure;
        resolution->done.notify_one();
    }).detach();
    std::unique_lock lock(resolution->mutex);
    if (!resolution->done.wait_for(lock, STEP_LIMIT, [&] { return resolution->error.has_value(); }))
        return std::nullopt;
    endpoints = resolution->endpoints;
    return resolution->error;
}

/// Runs one asynchronous step for at most STEP_LIMIT; nothing when it overran, in which case the socket is closed,
/// which ends the step.
std::optional<error_code> run_step(asio::io_context& context, tcp::socket& socket, const Step& start)
{
    std::optional<error_code> result;
    start([&result](error_code error) { result = error; });
    context.restart();
    context.run_for(STEP_LIMIT);
    if (result)
        return result;
    error_code ignored;
    socket.close(ignored);
    context.restart();
    context.run();
    return std::nullopt;
}

core::Outcome<> print_on_network(std::string_view target_text, std::string_view data)
{
    const core::Outcome<NetworkTarget> target = parse_target(target_text);
    if (!target.ok)
        return core::refuse(target.message);
    const std::string where = target.object->where();
    const auto timed_out = [&where] { return core::refuse("Délai dépassé en se connectant à " + where); };
    const auto failed = [](const error_code& error) { return core::refuse("Erreur réseau : " + error.message()); };

    std::vector<tcp::endpoint> endpoints;
    const std::optional<error_code> resolved = resolve(*target.object, endpoints);
    if (!resolved)
        return timed_out();
    if (*resolved)
        return failed(*resolved);

    asio::io_context context;
    tcp::socket socket(context);
    const Step connect = [&](const Done& done) {
        asio::async_connect(socket, endpoints, [done](error_code error, const tcp::endpoint&) { done(error); });
    };
    const Step send = [&](const Done& done) {
        asio::async_write(socket, asio::buffer(data.data(), data.size()),
            [done](error_code error, std::size_t) { done(error); });
    };
    for (const Step* step : {&connect, &send}) {
        const std::optional<error_code> outcome = run_step(context, socket, *step);
        if (!outcome)
            return timed_out();
        if (*outcome)
            return failed(*outcome);
    }
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    return core::accept("Imprimé sur " + where);
}

} // namespace

core::Outcome<> send_bytes(std::string_view data, const documents::PrinterConfig& config)
{
    const std::string kind = config.kind.empty() ? "file" : core::to_lower_ascii(config.kind);
    if (kind == "file")
        return core::accept("Octets prêts (mode téléchargement)");
    if (kind == "bridge")
        return core::accept("Impression déléguée au poste local (ORVA Print Bridge)");
    if (kind == "network")
        return print_on_network(config.target.value_or(""), data);
    if (kind == "windows")
        return platform::print_raw(core::trim(config.target.value_or("")), data);
    return core::refuse("Transport inconnu : '" + kind + "'");
}

} // namespace outside
