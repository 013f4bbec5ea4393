#include "web/routes_language.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "core/logging.h"
#include "services/user_service.h"
#include "web/context.h"
#include "web/i18n.h"
#include "web/router.h"

namespace web {

namespace {

constexpr long long ONE_YEAR_SECONDS = 31536000;

// The stored language only wins over the cookie; failing to store it must not stop the switch itself.
void store_user_lang(RequestContext& ctx, std::int64_t user_id, const std::string& lang)
{
    try {
        user_service::set_lang(ctx.db(), user_id, lang);
    } catch (const std::exception& error) {
        core::logger("orva.web")->warn("Langue non enregistrée pour l'utilisateur {} : {}", user_id, error.what());
    }
}

Response set_lang(RequestContext& ctx)
{
    const std::optional<std::string> referer = ctx.request().header("Referer");
    Response answer = see_other(referer && !referer->empty() ? *referer : "/dashboard");
    const std::string lang = ctx.path_param("lang");
    if (!is_supported_lang(lang))
        return answer;
    if (ctx.user())
        store_user_lang(ctx, ctx.user()->id, lang);
    answer.set_cookie(Cookie{.name = std::string(LANG_COOKIE), .value = lang, .max_age = ONE_YEAR_SECONDS,
        .path = "/", .http_only = true, .same_site = "Lax", .secure = false});
    return answer;
}

} // namespace

void register_language_routes(Router& router)
{
    router.post("/set-lang/{lang}", set_lang, public_access());
}

} // namespace web
