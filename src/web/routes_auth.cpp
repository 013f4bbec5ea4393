#include "web/routes_auth.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "core/config.h"
#include "core/files.h"
#include "core/text.h"
#include "services/auth.h"
#include "services/user_service.h"
#include "web/context.h"
#include "web/render.h"
#include "web/router.h"
#include "web/session_cookie.h"

namespace web {

namespace {

constexpr const char* DEFAULT_DESTINATION = "/dashboard";

Response login_form(const RequestContext& ctx, const std::string& next, const std::string& error = {})
{
    Values values;
    values.set("title", "Connexion");
    values.set("next", next);
    if (!error.empty())
        values.set("error", error);
    return render(ctx, "login.html", values);
}

/// Percent-encodes what a Location header cannot carry as it is (spaces, non-ASCII), keeping the URL's own
/// delimiters.
std::string location_safe(std::string_view destination)
{
    static constexpr std::string_view KEPT = "/?&=#%:;,+@!$'()*[]";
    std::string out;
    for (const char c : destination) {
        const std::string_view one(&c, 1);
        out += KEPT.find(c) != std::string_view::npos ? std::string(one) : percent_encode(one);
    }
    return out;
}

Response show_login(RequestContext& ctx)
{
    const std::string destination = destination_sure(ctx.query("next").value_or(""));
    if (ctx.user())
        return see_other(location_safe(destination));
    return login_form(ctx, destination);
}

Response submit_login(RequestContext& ctx)
{
    const std::string username = ctx.form().required("username");
    const std::string password = ctx.form().required("password");
    const std::string destination = destination_sure(ctx.form().text("next").value_or(""));
    const core::Outcome<records::User> outcome = check_sign_in(ctx, username, password);
    if (!outcome.ok)
        return login_form(ctx, destination, outcome.message);
    Response answer = see_other(location_safe(destination));
    answer.set_cookie(session_cookie(outcome.object->id));
    return answer;
}

Response logout(RequestContext&)
{
    Response answer = see_other("/login");
    end_session(answer);
    return answer;
}

// Sent as it is, without template processing: it must read the same when the browser shows it from its cache.
Response offline_page(RequestContext&)
{
    const auto file = core::config().templates_dir / "offline.html";
    std::optional<std::string> text = core::read_file(file);
    if (!text)
        throw std::runtime_error("Page hors ligne introuvable : " + file.string());
    return html(std::move(*text));
}

} // namespace

std::string destination_sure(std::string_view requested)
{
    const std::string destination = core::trim(requested);
    if (destination.empty() || destination[0] != '/' || destination.rfind("//", 0) == 0)
        return DEFAULT_DESTINATION;
    for (const char c : destination)
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return DEFAULT_DESTINATION;
    return destination;
}

core::Outcome<records::User> check_sign_in(RequestContext& ctx, const std::string& username,
    const std::string& password)
{
    try {
        return user_service::login(ctx.db(), username, password);
    } catch (const auth::SignInBusy& busy) {
        throw HttpError(503, busy.what());
    }
}

void register_auth_routes(Router& router)
{
    router.get("/login", show_login, public_access());
    router.post("/login", submit_login, public_access());
    router.get("/logout", logout, public_access());
    router.post("/logout", logout, public_access());
    router.get("/offline", offline_page, public_access());
}

} // namespace web
