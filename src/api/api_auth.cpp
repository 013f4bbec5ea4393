/*
 * Registers the session routes of the JSON interface. Login reads the credentials through its
 * input schema and lets the sign-in check decide. On success it writes {"ok": true, "user": ...}
 * with the shared user output schema and sets a session cookie carrying the user's id. Logout ends
 * the session on its own answer, and me answers with the account of the current session, behind a
 * signed-in guard.
 */
#include "api/api_auth.h"

#include "api/api_users.h"
#include "api/json_body.h"
#include "web/context.h"
#include "web/router.h"
#include "web/routes_auth.h"
#include "web/session_cookie.h"

namespace api {

namespace {

struct LoginPayload {
    std::string username;
    std::string password;
};
const InputSchema<LoginPayload> LOGIN_PAYLOAD("LoginPayload",
    {{"username", &LoginPayload::username, {.required = true}},
        {"password", &LoginPayload::password, {.required = true}}});

web::Response login(web::RequestContext& ctx)
{
    const LoginPayload payload = LOGIN_PAYLOAD.read(ctx.request());
    const core::Outcome<records::User> outcome = web::check_sign_in(ctx, payload.username, payload.password);
    // A failed check becomes a 401 carrying the check's own message, and no cookie is set.
    if (!outcome.ok)
        throw web::HttpError(401, outcome.message);
    // The answer is written by hand because it wraps the user object, written by user_out, inside
    // an outer object next to the ok flag.
    JsonWriter writer;
    writer.begin_object();
    writer.key("ok");
    writer.value(true);
    writer.key("user");
    user_out().write(writer, *outcome.object);
    writer.end_object();
    web::Response signed_in = web::json_text(writer.take());
    // The cookie is set on the response that is returned, so it only leaves with a successful
    // sign-in.
    signed_in.set_cookie(web::session_cookie(outcome.object->id));
    return signed_in;
}

web::Response logout(web::RequestContext&)
{
    web::Response signed_out = json({{"ok", true}});
    web::end_session(signed_out);
    return signed_out;
}

web::Response me(web::RequestContext& ctx)
{
    return answer(user_out(), ctx.signed_in_user());
}

} // namespace

void register_auth_routes(web::Router& router)
{
    // A JSON body only: a page of another site cannot send one without the browser asking this server first.
    router.post("/api/auth/login", login, web::public_access(), web::Body::Json,
        {.summary = "Ouvre une session : pose le cookie orva_session et répond {\"ok\": true, \"user\": UserOut}",
            .body = &LOGIN_PAYLOAD.doc(),
            .refusals = {{401, "Identifiants incorrects"}}});
    // Logout needs no session of its own, so calling it without one still answers {"ok": true}.
    router.post("/api/auth/logout", logout, web::public_access(), web::Body::Form,
        {.summary = "Ferme la session (efface le cookie) et répond {\"ok\": true}"});
    router.get("/api/auth/me", me, web::require_user(),
        {.summary = "Le compte de la session", .answers = {&user_out().doc()}});
}

} // namespace api
