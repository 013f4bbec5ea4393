#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/config.h"
#include "db/session.h"
#include "services/client_service.h"
#include "support/http_client.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/wait.h"

using ::testing::HasSubstr;

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::HttpClient;
using support::HttpResponse;
using support::RawConnection;
using support::TestServer;

HttpClient signed_in_admin(const TestServer& server)
{
    HttpClient admin = server.client();
    const HttpResponse answer =
        admin.post_form("/login", {{"username", "kadrix"}, {"password", support::ADMIN_PASSWORD}});
    EXPECT_EQ(answer.status, 303) << answer.body;
    return admin;
}

std::size_t client_count()
{
    db::Session session;
    return client_service::list_clients(session).size();
}

// ---- requests sent by pages of other sites ---------------------------------------------------------------------

struct SiteCase {
    std::string_view name;
    web::NameValues headers;  // "{port}" stands for the server's own port
    int status;
};

const std::vector<SiteCase> SITES = {
    {"another port of this host", {{"Origin", "http://127.0.0.1:9"}}, 403},
    {"same site but not same origin", {{"Sec-Fetch-Site", "same-site"}, {"Origin", "http://127.0.0.1:9"}}, 403},
    {"another site", {{"Sec-Fetch-Site", "cross-site"}}, 403},
    {"an opaque origin", {{"Origin", "null"}}, 403},
    {"this origin, as the browser says", {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://127.0.0.1:{port}"}}, 303},
    {"this origin, from an older browser", {{"Origin", "http://127.0.0.1:{port}"}}, 303},
    {"an address typed by the user", {{"Sec-Fetch-Site", "none"}}, 303},
    {"a script, with neither header", {}, 303},
};

web::NameValues with_port(web::NameValues headers, unsigned short port)
{
    for (auto& [name, value] : headers)
        if (const std::size_t at = value.find("{port}"); at != std::string::npos)
            value.replace(at, 6, std::to_string(port));
    return headers;
}

TEST(ServerSafety, FormPostFromAnotherSiteIsRefusedBeforeAnyRoute)
{
    TestServer server(support::installed_shop());
    HttpClient admin = signed_in_admin(server);
    std::size_t created = 0;
    for (const SiteCase& c : SITES) {
        SCOPED_TRACE(c.name);
        const HttpResponse answer = admin.post_form(
            "/clients/new", {{"nom", "Koné"}, {"phone", "0707070707"}}, with_port(c.headers, server.port()));
        EXPECT_EQ(answer.status, c.status) << answer.body;
        if (c.status == 403)
            EXPECT_THAT(answer.body, HasSubstr("<h1>403 — Accès refusé</h1>"));
        else
            ++created;
        EXPECT_EQ(client_count(), created);
    }
    // Reading stays open to links from anywhere.
    EXPECT_EQ(admin.get("/clients", {{"Sec-Fetch-Site", "cross-site"}}).status, 200);
}

TEST(ServerSafety, ApiSignInTakesOnlyJson)
{
    TestServer server(support::installed_shop());
    HttpClient http = server.client();
    const std::string credentials = std::string(R"({"username":"kadrix","password":")") + support::ADMIN_PASSWORD + "\"}";
    for (const std::string content_type : {"text/plain", "application/x-www-form-urlencoded", "multipart/form-data"}) {
        SCOPED_TRACE(content_type);
        const HttpResponse refused = http.request("POST", "/api/auth/login", credentials, content_type);
        EXPECT_EQ(refused.status, 415);
        EXPECT_EQ(refused.header("content-type"), "application/json");
        EXPECT_EQ(http.cookie("orva_session"), std::nullopt);
    }
    const HttpResponse accepted = http.post_json("/api/auth/login", credentials);
    EXPECT_EQ(accepted.status, 200) << accepted.body;
    EXPECT_NE(http.cookie("orva_session"), std::nullopt);
}

// ---- bodies ----------------------------------------------------------------------------------------------------

constexpr std::size_t TWELVE_MIB = 12 * 1024 * 1024;

std::string head_of_post(std::string_view target, std::size_t length, std::string_view extra_headers = {})
{
    return "POST " + std::string(target) + " HTTP/1.1\r\nHost: t\r\n"
        + "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: " + std::to_string(length) + "\r\n"
        + std::string(extra_headers) + "\r\n";
}

struct BodyCase {
    std::string_view name;
    std::string target;
    std::string cookie;  // "admin" or "technicien": that user's session; empty: nobody
    int status;
    std::string_view location;
};

// Each answer arrives while not one byte of the 12 MiB body was sent: it was decided from the head alone.
TEST(ServerSafety, LargeBodyIsRefusedFromTheHeadBeforeItIsRead)
{
    TestServer server(support::installed_shop());
    HttpClient admin = signed_in_admin(server);
    const std::string session = "orva_session=" + *admin.cookie("orva_session");
    const std::vector<BodyCase> cases = {
        {"anonymous sign-in form", "/login", "", 413, ""},
        {"anonymous upload", "/admin/boutiques/1/logo", "", 303, "/login"},
        {"signed-in form", "/clients/new", session, 413, ""},
        {"unknown path", "/nowhere", session, 404, ""},
    };
    for (const BodyCase& c : cases)
        for (const std::string_view expect : {"", "Expect: 100-continue\r\n"}) {
            SCOPED_TRACE(std::string(c.name) + (expect.empty() ? "" : ", expecting 100-continue"));
            RawConnection connection(server.port());
            const std::string cookie = c.cookie.empty() ? "" : "Cookie: " + c.cookie + "\r\n";
            ASSERT_TRUE(connection.send(head_of_post(c.target, TWELVE_MIB + 1, cookie + std::string(expect))));
            const HttpResponse answer = connection.read_response();
            EXPECT_EQ(answer.status, c.status) << answer.body;
            EXPECT_EQ(answer.location(), c.location);
            EXPECT_EQ(answer.header("connection"), "close");
            EXPECT_TRUE(connection.closed_by_server(10s));
        }
}

// ---- connections -----------------------------------------------------------------------------------------------

/// A connection from another loopback address of this machine (127.0.0.0/8 is all loopback), as a second client
/// machine would open it: the server counts connections per client address.
class ConnectionFrom {
public:
    ConnectionFrom(const char* source, unsigned short port) : m_socket(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in local{.sin_family = AF_INET};
        inet_pton(AF_INET, source, &local.sin_addr);
        sockaddr_in server{.sin_family = AF_INET, .sin_port = htons(port)};
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        m_open = bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0
            && connect(m_socket, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    }
    ~ConnectionFrom() { close(m_socket); }
    ConnectionFrom(const ConnectionFrom&) = delete;
    ConnectionFrom& operator=(const ConnectionFrom&) = delete;

    bool open() const { return m_open; }
    void send_text(std::string_view text) const { (void)::send(m_socket, text.data(), text.size(), MSG_NOSIGNAL); }

    /// What the server sent before it closed the connection, when it closed it within the time-out.
    std::optional<std::string> answer_before_close(std::chrono::milliseconds timeout) const
    {
        std::string received;
        pollfd watched{.fd = m_socket, .events = POLLIN};
        while (poll(&watched, 1, static_cast<int>(timeout.count())) > 0) {
            char buffer[4096];
            const ssize_t count = recv(m_socket, buffer, sizeof buffer, 0);
            if (count <= 0)
                return received;
            received.append(buffer, static_cast<std::size_t>(count));
        }
        return std::nullopt;
    }

private:
    int m_socket;
    bool m_open = false;
};

constexpr std::string_view HALF_A_REQUEST = "GET /api/health HTTP/1.1\r\nHo";

TEST(ServerSafety, ConnectionFloodFromOneAddressLeavesOtherClientsServed)
{
    support::TestServerOptions options = support::installed_shop();
    options.limits.connections_per_address = 20;
    TestServer server(options);
    std::vector<std::unique_ptr<ConnectionFrom>> flood;
    for (int i = 0; i < 60; ++i) {
        flood.push_back(std::make_unique<ConnectionFrom>("127.0.0.2", server.port()));
        if (!flood.back()->open())
            GTEST_SKIP() << "no second loopback address to connect from";
    }
    // Connections are accepted in order: once a later client is answered, the flood has met its cap.
    EXPECT_EQ(server.client().get("/api/health").status, 200);
    std::size_t turned_away = 0;
    for (const auto& connection : flood) {
        if (const std::optional<std::string> answer = connection->answer_before_close(20ms)) {
            ++turned_away;
            EXPECT_TRUE(answer->starts_with("HTTP/1.1 503")) << *answer;
            continue;
        }
        connection->send_text(HALF_A_REQUEST);
    }
    EXPECT_EQ(turned_away, 40U);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(server.client().get("/api/health").status, 200);
}

TEST(ServerSafety, ConnectionsOverTheGlobalCapAreTurnedAwayUntilHalfRequestsTimeOut)
{
    support::TestServerOptions options = support::installed_shop();
    options.limits.connections = 8;
    options.limits.head_timeout = 500ms;
    TestServer server(options);
    std::vector<std::unique_ptr<RawConnection>> flood;
    for (int i = 0; i < 8; ++i) {
        flood.push_back(std::make_unique<RawConnection>(server.port()));
        flood.back()->send(HALF_A_REQUEST);
    }
    RawConnection late(server.port());
    const HttpResponse refused = late.read_response();
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.header("retry-after"), "5");
    EXPECT_TRUE(late.closed_by_server(10s));
    // The half requests' heads time out, and their room goes to the clients that finish their requests.
    for (const auto& connection : flood)
        EXPECT_TRUE(connection->closed_by_server(10s));
    EXPECT_TRUE(support::wait_until(
        [&server] {
            try {
                return server.client().get("/api/health").status == 200;
            } catch (const std::exception&) {
                return false;  // turned away before the answer could be read
            }
        },
        10s));
}

// ---- a full disk -----------------------------------------------------------------------------------------------

/// The `orva` program over a data directory on a small tmpfs of its own (a mount namespace made by unshare), and
/// the way to fill that tmpfs from outside (through /proc/<pid>/root).
class ServerOnSmallDisk {
public:
    ServerOnSmallDisk() : m_port(free_port()), m_data(m_dir.path() / "data")
    {
        fs::create_directories(m_data);
        const std::string orva = (core::executable_dir() / "orva").string();
        const std::string script = "mount -t tmpfs -o size=8m tmpfs \"$0\" && exec \"$1\" --port \"$2\"";
        std::vector<std::string> arguments = {"unshare", "-Urm", "sh", "-c", script, m_data.string(), orva,
            std::to_string(m_port)};
        std::vector<std::string> environment = {"ORVA_DATA_DIR=" + m_data.string(),
            std::string("ORVA_ADMIN_PASSWORD=") + support::ADMIN_PASSWORD};
        for (char** variable = environ; *variable != nullptr; ++variable)
            if (!std::string_view(*variable).starts_with("ORVA_"))
                environment.emplace_back(*variable);
        std::vector<char*> argv = pointers(arguments);
        std::vector<char*> envp = pointers(environment);
        if (posix_spawnp(&m_pid, "unshare", nullptr, nullptr, argv.data(), envp.data()) != 0)
            m_pid = 0;
    }

    ~ServerOnSmallDisk()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }

    /// True once the server answers; false when it could not start (no mount namespace for us here).
    bool started()
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                return false;
            }
            try {
                return HttpClient(m_port).get("/api/health").status == 200;
            } catch (const std::exception&) {
                std::this_thread::sleep_for(50ms);
            }
        }
        return false;
    }

    /// Fills the tmpfs until the system refuses another byte.
    void fill_disk() const
    {
        std::ofstream filler(fs::path("/proc") / std::to_string(m_pid) / "root" / m_data.relative_path() / "filler",
            std::ios::binary);
        const std::string block(64 * 1024, '\0');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
    }

    HttpClient client() const { return HttpClient(m_port); }

private:
    static unsigned short free_port()
    {
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{.sin_family = AF_INET};
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        socklen_t size = sizeof address;
        bind(probe, reinterpret_cast<sockaddr*>(&address), size);
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
        close(probe);
        return ntohs(address.sin_port);
    }

    static std::vector<char*> pointers(std::vector<std::string>& texts)
    {
        std::vector<char*> result;
        for (std::string& text : texts)
            result.push_back(text.data());
        result.push_back(nullptr);
        return result;
    }

    support::TempDir m_dir;
    unsigned short m_port;
    fs::path m_data;
    pid_t m_pid = 0;
};

TEST(ServerSafety, FullDiskIsAnswered503WithAFrenchMessage)
{
    ServerOnSmallDisk server;
    if (!server.started())
        GTEST_SKIP() << "no tmpfs could be mounted here (unshare -Urm refused): the full disk cannot be made";
    HttpClient admin = server.client();
    ASSERT_EQ(admin.post_form("/login", {{"username", "kadrix"}, {"password", support::ADMIN_PASSWORD}}).status, 303);
    server.fill_disk();

    const HttpResponse answer = admin.post_form("/clients/new", {{"nom", "Koné"}, {"phone", "0707070707"}});
    EXPECT_EQ(answer.status, 503) << answer.body;
    EXPECT_EQ(answer.header("content-type"), "text/html; charset=utf-8");
    EXPECT_THAT(answer.body, HasSubstr("<h1>503 — Disque plein</h1>")) << answer.body;
    EXPECT_THAT(answer.body, HasSubstr("Le disque est plein"));
    EXPECT_EQ(admin.get("/api/health").status, 200);
}

} // namespace
