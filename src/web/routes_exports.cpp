#include "web/routes_exports.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "core/clock.h"
#include "core/config.h"
#include "core/logging.h"
#include "documents/table_export.h"
#include "services/export_service.h"
#include "services/references.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/render.h"
#include "web/router.h"

namespace web {

namespace {

namespace table_export = documents::table_export;

/// An export left behind by an answer that was never sent (or by a system that cannot remove an open file) is
/// removed by a later export after this long.
constexpr auto LEFTOVER_AGE = std::chrono::hours(1);

enum class Format { Csv, Xlsx };

/// The folder of exports being written; the leftovers of earlier ones removed.
std::filesystem::path exports_dir()
{
    const std::filesystem::path folder = core::config().data_dir / "exports";
    std::filesystem::create_directories(folder);
    std::error_code error;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (now - entry.last_write_time(error) > LEFTOVER_AGE)
            std::filesystem::remove_all(entry.path(), error);
    return folder;
}

/// "{kind}_{YYYYmmdd_HHMM}" in UTC.
std::string file_stem(const std::string& kind)
{
    const std::string now = core::format_datetime(core::now_utc());  // "YYYY-MM-DD HH:MM:SS…"
    return kind + "_" + now.substr(0, 4) + now.substr(5, 2) + now.substr(8, 2) + "_" + now.substr(11, 2)
        + now.substr(14, 2);
}

Response export_file(RequestContext& ctx, Format format)
{
    const std::string kind = ctx.path_param("kind");
    if (!export_service::is_export(kind))
        throw HttpError(404, "Export inconnu");
    const std::filesystem::path folder = exports_dir();
    const std::filesystem::path file = folder / (references::make_reference(kind, 12) + ".tmp");
    try {
        std::unique_ptr<table_export::TableWriter> writer = format == Format::Csv
            ? table_export::csv_writer(file)
            : table_export::xlsx_writer(file, kind, folder);
        export_service::write_export(ctx.db(), kind, export_service::Viewer::of(ctx.signed_in_user()), *writer);
        writer->finish();
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        throw;
    }
    const bool csv = format == Format::Csv;
    Response answer = download_file(file, file_stem(kind) + (csv ? ".csv" : ".xlsx"),
        csv ? "text/csv; charset=utf-8" : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    answer.temporary_file = true;
    return answer;
}

Response show_exports(RequestContext& ctx)
{
    return render(ctx, "exports.html", Values{"title", "Exports"});
}

} // namespace

void register_export_routes(Router& router)
{
    router.get("/exports", show_exports, require_module("dashboard", "read"));
    router.get("/exports/{kind}.csv", [](RequestContext& ctx) { return export_file(ctx, Format::Csv); },
        require_module("dashboard", "read"));
    router.get("/exports/{kind}.xlsx", [](RequestContext& ctx) { return export_file(ctx, Format::Xlsx); },
        require_module("dashboard", "read"));
}

} // namespace web
