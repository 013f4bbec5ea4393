#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/outcome.h"
#include "documents/printer_config.h"
#include "outside/printer_transport.h"

using documents::PrinterConfig;

namespace {

// Builds a printer configuration with only the kind and the target set.
PrinterConfig printer(std::string kind, std::optional<std::string> target = std::nullopt)
{
    PrinterConfig config;
    config.kind = std::move(kind);
    config.target = std::move(target);
    return config;
}

/// A listening TCP socket on 127.0.0.1 (port 0 unless given), closed when the guard ends.
class Listener {
public:
    // Port 0 lets the system pick a free port, which is read back afterwards with getsockname.
    // SO_REUSEADDR allows rebinding a fixed port, as in the 9100 test, while a recent socket still
    // holds it in TIME_WAIT.
    explicit Listener(int backlog = 8, int port = 0)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        const int reuse = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        // Failure to bind or listen is recorded, not enforced, so a caller checks bound() before
        // relying on the port.
        m_bound = ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_socket, backlog) == 0;
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(m_socket); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool bound() const { return m_bound; }
    int port() const { return m_port; }
    int socket() const { return m_socket; }
    std::string target() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    int m_socket = -1;
    bool m_bound = false;
    int m_port = 0;
};

/// A network printer that takes one connection and records everything it receives until the sender closes.
class RecordingPrinter {
public:
    explicit RecordingPrinter(int port = 0) : m_listener(8, port)
    {
        // The thread accepts one connection and reads until the peer closes or an error occurs, so
        // m_received is complete only once the thread has ended.
        m_thread = std::thread([this] {
            const int connection = ::accept(m_listener.socket(), nullptr, nullptr);
            if (connection < 0)
                return;
            char buffer[4096];
            for (ssize_t got; (got = ::recv(connection, buffer, sizeof buffer, 0)) > 0;)
                m_received.append(buffer, static_cast<std::size_t>(got));
            ::close(connection);
        });
    }
    ~RecordingPrinter()
    {
        ::shutdown(m_listener.socket(), SHUT_RDWR);  // Ends a wait in accept when nothing connected.
        if (m_thread.joinable())
            m_thread.join();
    }

    const Listener& listener() const { return m_listener; }
    /// What the printer received, once the sender has closed the connection.
    const std::string& received()
    {
        // Joining blocks until the sender has closed its connection, so call this only after
        // send_bytes has returned. The join also makes the thread's writes to m_received visible
        // here.
        if (m_thread.joinable())
            m_thread.join();
        return m_received;
    }

private:
    Listener m_listener;
    std::string m_received;
    std::thread m_thread;
};

/// A printer that accepts the connection and never reads, with the smallest receive buffer: a large job fills the
/// buffers and the sender blocks.
class SilentPrinter {
public:
    SilentPrinter()
    {
        const int smallest = 1;
        ::setsockopt(m_listener.socket(), SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
        // m_connection is written on the accepting thread and read by the destructor.
        m_thread = std::thread([this] { m_connection = ::accept(m_listener.socket(), nullptr, nullptr); });
    }
    ~SilentPrinter()
    {
        ::shutdown(m_listener.socket(), SHUT_RDWR);
        // The listener is shut down before this join, so a thread still blocked in accept returns
        // and the join cannot hang.
        m_thread.join();
        if (m_connection >= 0)
            ::close(m_connection);
    }

    std::string target() const { return m_listener.target(); }

private:
    Listener m_listener;
    std::atomic<int> m_connection{-1};
    std::thread m_thread;
};

/// A listener whose queue of pending connections is already full: the system drops further connection requests,
/// so connecting never completes.
class FullQueuePrinter {
public:
    // A backlog of 0 keeps the queue of pending connections as short as the system allows.
    FullQueuePrinter() : m_listener(0)
    {
        for (int i = 0; i < 4; ++i) {
            // Non-blocking, so each connect returns at once while its handshake completes in the
            // background. The connect result is not checked, because the pending attempts
            // themselves are what fill the queue.
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(m_listener.port()));
            ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
            m_clients.push_back(client);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // Let the handshakes settle into the queue.
    }
    ~FullQueuePrinter()
    {
        // Closing the clients frees the queue when the test ends.
        for (const int client : m_clients)
            ::close(client);
    }

    std::string target() const { return m_listener.target(); }

private:
    Listener m_listener;
    std::vector<int> m_clients;
};

} // namespace

TEST(SendBytes, AnswersEveryKindWithItsMessage)
{
    struct Case {
        std::string kind;
        bool ok;
        std::string message;
    };
    // Kinds compare without regard to case, and an empty kind counts as file. An unknown kind is
    // echoed in lowercase, as 'USB' becoming 'usb' shows.
    const Case cases[] = {
        {"file", true, "Octets prêts (mode téléchargement)"},
        {"", true, "Octets prêts (mode téléchargement)"},
        {"FILE", true, "Octets prêts (mode téléchargement)"},
        {"bridge", true, "Impression déléguée au poste local (ORVA Print Bridge)"},
        {"Bridge", true, "Impression déléguée au poste local (ORVA Print Bridge)"},
        {"fax", false, "Transport inconnu : 'fax'"},
        {"USB", false, "Transport inconnu : 'usb'"},
        {"windows", false,
            "Module d'impression Windows non installé sur ce poste : utilisez le transport 'network' (imprimante "
            "réseau, adresse IP et port)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const core::Outcome<> outcome = outside::send_bytes("\x1b@", printer(c.kind, "XP-58"));
        EXPECT_EQ(outcome.ok, c.ok);
        EXPECT_EQ(outcome.message, c.message);
    }
}

TEST(SendBytes, RefusesABadNetworkTargetWithoutConnecting)
{
    struct Case {
        std::optional<std::string> target;
        std::string message;
    };
    // A target that is missing, blank or empty before the colon is reported as missing. A port
    // that is not a whole number, including one too long to parse, is plainly invalid, and a whole
    // number outside 0 to 65535, negatives included, also gets the range.
    const Case cases[] = {
        {std::nullopt, "Adresse imprimante manquante. Format attendu : 192.168.1.50:9100"},
        {"   ", "Adresse imprimante manquante. Format attendu : 192.168.1.50:9100"},
        {":9100", "Adresse imprimante manquante. Format attendu : 192.168.1.50:9100"},
        {"192.168.1.50:abc", "Port invalide : 'abc'"},
        {"192.168.1.50:", "Port invalide : ''"},
        {"192.168.1.50:91.5", "Port invalide : '91.5'"},
        {"192.168.1.50:70000", "Port invalide : '70000' (entre 0 et 65535)"},
        {"192.168.1.50:-1", "Port invalide : '-1' (entre 0 et 65535)"},
        {"192.168.1.50:99999999999999999999", "Port invalide : '99999999999999999999'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.value_or("(none)"));
        const core::Outcome<> outcome = outside::send_bytes("\x1b@", printer("network", c.target));
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.message, c.message);
    }
}

TEST(SendBytes, DeliversEveryByteToANetworkPrinter)
{
    struct Case {
        std::string kind;
        std::string host;
    };
    // Covers a kind in capitals and a host name that must be resolved, as well as a literal
    // address.
    const Case cases[] = {{"network", "127.0.0.1"}, {"NETWORK", "localhost"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        RecordingPrinter recording;
        // The explicit length keeps the zero bytes in the literal, where a C-string constructor
        // would stop. The 200 000 appended bytes make the job far larger than one 4096-byte read
        // on the recording side.
        std::string job("\x1b@\x1b\x74\x13" "Ticket\n\x1d\x56\x00", 16);
        job += std::string(200000, '\x55');
        const std::string where = c.host + ":" + std::to_string(recording.listener().port());
        // The spaces around the target must be trimmed, and the success message names the trimmed
        // host and port.
        const core::Outcome<> outcome = outside::send_bytes(job, printer(c.kind, " " + where + " "));
        EXPECT_TRUE(outcome.ok) << outcome.message;
        EXPECT_EQ(outcome.message, "Imprimé sur " + where);
        EXPECT_EQ(recording.received(), job);
    }
}

TEST(SendBytes, UsesPort9100WhenTheTargetHasNone)
{
    RecordingPrinter recording(9100);
    // Port 9100 may already be in use on this machine, and the test cannot run without owning it.
    if (!recording.listener().bound())
        GTEST_SKIP() << "port 9100 is taken on this machine";
    const core::Outcome<> outcome = outside::send_bytes("ticket", printer("network", "127.0.0.1"));
    EXPECT_EQ(outcome.message, "Imprimé sur 127.0.0.1:9100");
    EXPECT_EQ(recording.received(), "ticket");
}

TEST(SendBytes, ReportsARefusedConnection)
{
    std::string target;
    {
        // The listener closes at the end of this block, so nothing listens on its port and the
        // connection is refused. The expected message carries the system's error text.
        const Listener closed;
        target = closed.target();
    }
    const core::Outcome<> outcome = outside::send_bytes("ticket", printer("network", target));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "Erreur réseau : Connection refused");
}

TEST(SendBytes, GivesUpSendingToAPrinterThatNeverReads)
{
    const SilentPrinter silent;
    // 64 MiB cannot fit in the socket buffers of a printer that never reads, so sending must time
    // out. The expected message is the same one used for a stalled connect.
    const std::string job(64 * 1024 * 1024, 'x');
    const core::Outcome<> outcome = outside::send_bytes(job, printer("network", silent.target()));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "Délai dépassé en se connectant à " + silent.target());
}

TEST(SendBytes, GivesUpConnectingToAPrinterThatNeverAnswers)
{
    const FullQueuePrinter unanswering;
    // The full queue drops every connection request, so connect can only end by timing out.
    const core::Outcome<> outcome = outside::send_bytes("ticket", printer("network", unanswering.target()));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "Délai dépassé en se connectant à " + unanswering.target());
}
