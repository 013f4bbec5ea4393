#pragma once

#include <string_view>

#include "web/router.h"

namespace web {

/// Lets signed-in users through; otherwise 401 "not_logged_in", which sends a browser to the sign-in page.
Guard require_user();

/// `require_user`, then 403 "forbidden:{module}.{action}" when the user's role lacks that permission.
Guard require_module(std::string_view module, std::string_view action = "read");

} // namespace web
