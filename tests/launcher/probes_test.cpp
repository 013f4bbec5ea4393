#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "launcher/probes.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* OK = "HTTP/1.1 200 OK\r\nContent-Length: 15\r\nConnection: close\r\n\r\n{\"status\":\"ok\"}";
constexpr const char* UNAVAILABLE = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr const char* REDIRECT =
    "HTTP/1.1 307 Temporary Redirect\r\nLocation: /api/health\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

int loopback_listener(unsigned short& port)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 8) != 0)
        throw std::runtime_error("loopback listener");
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

/// A loopback listener that answers its connections, in order, with canned HTTP answers, one per connection.
class CannedHttpServer {
public:
    explicit CannedHttpServer(std::vector<std::string> answers) : m_listener(loopback_listener(m_port))
    {
        m_thread = std::thread([this, answers = std::move(answers)] {
            for (const std::string& answer : answers)
                if (!answer_one(answer))
                    return;
        });
    }

    ~CannedHttpServer()
    {
        shutdown(m_listener, SHUT_RDWR);  // Wakes a pending accept.
        m_thread.join();
        close(m_listener);
    }

    CannedHttpServer(const CannedHttpServer&) = delete;
    CannedHttpServer& operator=(const CannedHttpServer&) = delete;

    unsigned short port() const { return m_port; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    int served() const { return m_served; }

private:
    bool answer_one(const std::string& answer)
    {
        const int connection = accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            return false;
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t received = recv(connection, buffer, sizeof(buffer), 0);
            if (received <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(received));
        }
        ++m_served;  // Before answering: the client may look at the count as soon as it has the answer.
        send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
        close(connection);
        return true;
    }

    unsigned short m_port = 0;
    int m_listener;
    std::atomic<int> m_served = 0;
    std::thread m_thread;
};

unsigned short closed_port()
{
    unsigned short port = 0;
    close(loopback_listener(port));
    return port;
}

} // namespace

TEST(PortProbe, SeesAListeningPort)
{
    const CannedHttpServer server({});
    EXPECT_TRUE(launcher::port_in_use("127.0.0.1", server.port(), 500ms));
}

TEST(PortProbe, SeesAClosedPortAsFree)
{
    EXPECT_FALSE(launcher::port_in_use("127.0.0.1", closed_port(), 500ms));
}

TEST(HealthProbe, FollowsARedirectToAFinal200)
{
    const CannedHttpServer server({REDIRECT, OK});
    EXPECT_TRUE(launcher::answers_ok(server.url("/api/health"), 1s));
    EXPECT_EQ(server.served(), 2);
}

TEST(HealthProbe, RefusesAnyOtherStatus)
{
    const CannedHttpServer server({UNAVAILABLE});
    EXPECT_FALSE(launcher::answers_ok(server.url("/api/health"), 1s));
}

TEST(HealthProbe, RefusesAClosedPort)
{
    EXPECT_FALSE(launcher::answers_ok("http://127.0.0.1:" + std::to_string(closed_port()) + "/api/health", 1s));
}

TEST(WaitReady, RetriesUntilTheServerAnswers)
{
    const CannedHttpServer server({UNAVAILABLE, UNAVAILABLE, OK});
    EXPECT_TRUE(launcher::wait_ready(server.url("/api/health"), [] { return false; }, 10s));
    EXPECT_EQ(server.served(), 3);
}

TEST(WaitReady, StopsAtOnceWhenTheServerFailed)
{
    const CannedHttpServer server({OK});
    EXPECT_FALSE(launcher::wait_ready(server.url("/api/health"), [] { return true; }, 10s));
    EXPECT_EQ(server.served(), 0);
}

TEST(WaitReady, GivesUpAfterTheMaximumWait)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/api/health";
    EXPECT_FALSE(launcher::wait_ready(url, [] { return false; }, 1s));
}
