#include "server/run.h"

#include "core/config.h"
#include "core/logging.h"
#include "db/session.h"
#include "server/app.h"
#include "server/http_server.h"

namespace server {

namespace {

// Stops the scheduler and closes the engine on every way out of run(), a failure to listen included.
class Lifecycle {
public:
    Lifecycle() { start_up(); }
    ~Lifecycle()
    {
        shut_down();
        db::close_engine();
    }
    Lifecycle(const Lifecycle&) = delete;
    Lifecycle& operator=(const Lifecycle&) = delete;
};

} // namespace

void run(const RunOptions& options)
{
    core::install_config(core::load_config());
    if (!options.access_log)
        core::logger("orva.access")->set_level(spdlog::level::off);
    db::open_engine(core::config().db_path);
    const Lifecycle lifecycle;
    const Application app = assemble();
    HttpServer server(app, core::config().workers);
    server.listen(options.host, options.port);
    if (options.handle_signals)
        server.stop_on_signals();
    server.serve();
}

} // namespace server
