#pragma once

#include <string_view>

#include "web/router.h"

namespace web {

/// Paths that stay reachable while no account exists yet.
inline constexpr std::string_view FIRST_RUN_ALLOWED_PREFIXES[] = {
    "/setup", "/static", "/lang", "/favicon", "/manifest", "/sw.js", "/offline", "/r/"};

/// While the users table is empty, sends every other path to "/setup" (303), API paths included. Once an
/// account has been seen the filter lets everything through for the rest of the process's life.
Filter first_run_filter();

/// Attaches the signed-in user: the active account named by a valid "orva_session" cookie, or nobody.
/// It never refuses anything itself; guards do.
Filter session_filter();

} // namespace web
