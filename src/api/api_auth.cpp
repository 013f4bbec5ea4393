#include "api/api_auth.h"

#include "web/context.h"
#include "web/router.h"
#include "web/routes_auth.h"
#include "web/session_cookie.h"

namespace api {

namespace {

Json optional_text(const std::optional<std::string>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

web::Response login(web::RequestContext& ctx)
{
    const Json body = parse_object(ctx.request());
    const std::string username = require_text(body, "username");
    const std::string password = require_text(body, "password");
    const core::Outcome<records::User> outcome = web::check_sign_in(ctx, username, password);
    if (!outcome.ok)
        throw web::HttpError(401, outcome.message);
    web::Response answer = json({{"ok", true}, {"user", user_out(*outcome.object)}});
    answer.set_cookie(web::session_cookie(outcome.object->id));
    return answer;
}

web::Response logout(web::RequestContext&)
{
    web::Response answer = json({{"ok", true}});
    web::end_session(answer);
    return answer;
}

web::Response me(web::RequestContext& ctx)
{
    return json(user_out(ctx.signed_in_user()));
}

} // namespace

Json user_out(const records::User& user)
{
    return Json{{"id", user.id}, {"username", user.username}, {"email", optional_text(user.email)},
        {"role", user.role}, {"nom", optional_text(user.nom)}, {"prenom", optional_text(user.prenom)},
        {"phone", optional_text(user.phone)}, {"actif", user.actif},
        {"boutique_id", user.boutique_id ? Json(*user.boutique_id) : Json(nullptr)},
        {"created_at", datetime_json(user.created_at)}};
}

void register_auth_routes(web::Router& router)
{
    // A JSON body only: a page of another site cannot send one without the browser asking this server first.
    router.post("/api/auth/login", login, web::public_access(), web::Body::Json);
    router.post("/api/auth/logout", logout, web::public_access());
    router.get("/api/auth/me", me, web::require_user());
}

} // namespace api
