#include "support/test_server.h"

#include <chrono>
#include <stdexcept>
#include <string>

#include "core/config.h"
#include "db/session.h"

namespace support {

TestServer::TestServer(TestServerOptions options) : m_whole_application(true)
{
    start(
        [] {
            server::start_up();
            return server::assemble();
        },
        options);
}

TestServer::TestServer(std::function<server::Application()> make_application, TestServerOptions options)
{
    start(make_application, options);
}

void TestServer::start(const std::function<server::Application()>& make_application, const TestServerOptions& options)
{
    m_environment.push_back(std::make_unique<ScopedEnv>("ORVA_DATA_DIR", m_data_dir.path().c_str()));
    for (const auto& [name, value] : options.environment)
        m_environment.push_back(std::make_unique<ScopedEnv>(name.c_str(), value.c_str()));
    core::install_config(core::load_config(core::executable_dir() / "web"));
    db::open_engine(core::config().db_path);
    m_application = make_application();
    m_server = std::make_unique<server::HttpServer>(m_application, core::config().workers, options.limits);
    m_port = m_server->listen("127.0.0.1", 0);
    m_thread = std::thread([this] { m_server->serve(); });
    try {
        wait_until_healthy();
    } catch (const std::exception&) {
        m_server->stop();
        m_thread.join();
        db::close_engine();
        throw;
    }
}

// Any answer will do: a test's own application may have no health route.
void TestServer::wait_until_healthy() const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (true) {
        try {
            HttpClient(m_port).get("/api/health");
            return;
        } catch (const std::exception&) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the test server never answered /api/health");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

TestServer::~TestServer()
{
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
    if (m_whole_application)
        server::shut_down();
    db::close_engine();
}

} // namespace support
