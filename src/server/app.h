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

/// The jobs of this installation, for the scheduler: the nightly backup (03:00), the check for a new version of
/// the program (08:00; it calls nothing while no update server is set), the retry of the invoice
/// certifications that failed for a network reason (every 15 minutes; it calls nothing while certification is off),
/// and the diagnostic synchronisation (02:30) only where a central diagnostic service is configured (a shop without
/// one makes no network call).
std::vector<ScheduledJob> scheduled_jobs();

/// The start-up sequence, run once before the server accepts requests: tables, schema reconciliation, the
/// default administrator, the super-administrator promotion, the backup and update folders, the scheduler, and one
/// check for a new version of the program. Throws when a step fails (but the promotion, which never stops start-up).
void start_up();

/// Stops the scheduler once its job in progress, if any, has finished, waits for a backup or restore started from
/// the backup page, and stops an installer download in progress; the database engine may close afterwards.
void shut_down();

} // namespace server
