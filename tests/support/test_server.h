#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "server/app.h"
#include "server/http_server.h"
#include "support/http_client.h"
#include "support/temp_dir.h"
#include "web/http.h"

namespace support {

struct TestServerOptions {
    /// Environment variables set before the configuration is read, restored when the server stops
    /// (for example {"ORVA_DEBUG", "1"}).
    web::NameValues environment;
    server::Limits limits;
};

/// The password of the administrator that the start-up sequence creates under installed_shop().
inline constexpr const char* ADMIN_PASSWORD = "Kadrix-2026";

/// A shop already installed: the start-up sequence creates the default administrator with ADMIN_PASSWORD, so the
/// first-run filter lets every path through.
inline TestServerOptions installed_shop()
{
    return {.environment = {{"ORVA_ADMIN_PASSWORD", ADMIN_PASSWORD}}};
}

/// The real server in-process on 127.0.0.1 and a free port, over a fresh data directory (ORVA_DATA_DIR) and the
/// build tree's web folder. The constructor returns once "/api/health" answers; the destructor stops the server.
class TestServer {
public:
    /// The whole application: the start-up sequence, then the assembled routes and filters.
    explicit TestServer(TestServerOptions options = {});
    /// A test's own application, built once the configuration and the database engine are in place; the start-up
    /// sequence is not run.
    explicit TestServer(std::function<server::Application()> make_application, TestServerOptions options = {});
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    unsigned short port() const { return m_port; }
    const std::filesystem::path& data_dir() const { return m_data_dir.path(); }
    /// A new client with no cookies.
    HttpClient client() const { return HttpClient(m_port); }

private:
    void start(const std::function<server::Application()>& make_application, const TestServerOptions& options);
    void wait_until_healthy() const;

    TempDir m_data_dir;
    std::vector<std::unique_ptr<ScopedEnv>> m_environment;
    bool m_whole_application = false;
    server::Application m_application;
    std::unique_ptr<server::HttpServer> m_server;
    std::thread m_thread;
    unsigned short m_port = 0;
};

} // namespace support
