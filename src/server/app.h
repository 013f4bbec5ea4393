#pragma once

#include <vector>

#include "server/scheduler.h"
#include "web/router.h"

namespace server {

/// The assembled HTTP application: request filters (outermost first, after the HEAD adapter of the server core)
/// and the route table, in the order in which requests meet them.
struct Application {
    std::vector<web::Filter> filters;
    web::Router router;
};

/// Installs the routes and filters in their fixed order: the health route, the API groups, the web filters and
/// page groups, the static files, then "/".
Application assemble();

/// The daily jobs of this installation, for the scheduler. The diagnostic synchronisation (02:30) is one only where a
/// central diagnostic service is configured: a shop without one makes no network call.
std::vector<DailyJob> daily_jobs();

/// The start-up sequence, run once before the server accepts requests: tables, schema reconciliation, the
/// default administrator, the super-administrator promotion, the scheduler. Throws when a step fails (but the
/// promotion, which never stops start-up).
void start_up();

/// Stops the scheduler once its job in progress, if any, has finished; the database engine may close afterwards.
void shut_down();

} // namespace server
