#pragma once

#include <optional>
#include <string_view>

#include "records/user.h"
#include "web/router.h"

namespace web {
class RequestContext;
}

// API endpoints answer JSON errors; they take the account that the session filter attached to the request.
namespace api {

/// The active account of the request's session cookie, as the session filter attached it: 401 "Non authentifié"
/// without a valid token, 401 "Utilisateur introuvable ou inactif" when the account is gone or inactive.
records::User current_user(web::RequestContext& ctx);
/// The same without errors.
std::optional<records::User> optional_user(web::RequestContext& ctx);

/// Guards: `current_user` (the account is attached to the request), and then 403 "Permission refusée :
/// {module}.{action}" when the role lacks the permission.
web::Guard require_current_user();
web::Guard require_permission(std::string_view module, std::string_view action = "read");

} // namespace api
