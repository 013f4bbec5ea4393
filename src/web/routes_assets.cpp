#include "web/routes_assets.h"

#include <string>

#include "core/config.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/router.h"

namespace web {

namespace {

// A file of the static folder, answered at another address.
Handler static_file(std::string relative_path, std::string content_type)
{
    return [relative_path = std::move(relative_path), content_type = std::move(content_type)](RequestContext&) {
        Response answer = file(core::config().static_dir / relative_path, content_type);
        answer.set_header("Cache-Control", "no-cache");
        return answer;
    };
}

} // namespace

void register_asset_routes(Router& router)
{
    router.get("/sw.js", static_file("sw.js", "text/javascript; charset=utf-8"), static_asset());
    router.get("/manifest.webmanifest", static_file("manifest.webmanifest", "application/manifest+json"), static_asset());
    router.get("/favicon.ico", static_file("img/favicon.svg", "image/svg+xml"), static_asset());
}

} // namespace web
