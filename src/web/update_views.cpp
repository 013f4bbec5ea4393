/*
 * Turns the update services' state into template data for the updates page, its progress fragment
 * and the dashboard's announcement. UpdatesPage::to_data combines the last check, the server, the
 * offered update, the recorded installer and the running download into one object.
 * download_progress_value serves both the page and the fragment. Absent values are set to false,
 * and so are the empty texts of an update, so that template sections can test them.
 */
#include "web/update_views.h"

#include "web/values.h"

namespace web {

namespace {

using namespace std::chrono;

Values text_or_false(const std::string& text)
{
    // An update without notes, say, gets notes false rather than an empty text.
    return text.empty() ? Values(false) : Values(text);
}

Values downloaded_value(const update_service::DownloadedInstaller& installer, bool on_disk)
{
    Values value;
    value.set("filename", installer.filename);
    value.set("version", installer.version);
    value.set("sha256", installer.sha256);
    // Sizes in bytes are shown in megabytes through size_in_mb.
    value.set("size_mb", update_service::size_in_mb(installer.size_bytes));
    value.set("downloaded_at", installer.downloaded_at);
    value.set("on_disk", on_disk);
    return value;
}

Values check_value(const update_service::UpdateState& state)
{
    Values value;
    value.set("last_check", optional_text(state.last_check));
    value.set("ok", state.last_check_ok);
    value.set("error", optional_text(state.last_check_err));
    value.set("remote_version", optional_text(state.remote_version));
    return value;
}

Values server_value(const update_settings::UpdateServer& server)
{
    Values value;
    value.set("url", server.url);
    value.set("enabled", server.enabled());
    value.set("from_environment", server.from_environment);
    return value;
}

} // namespace

Values download_progress_value(const update_downloads::Snapshot& download, core::DateTime now)
{
    Values value;
    value.set("running", download.running);
    value.set("done_mb", update_service::size_in_mb(download.done_bytes));
    // When the total size is not announced, total_mb is false; percent is false whenever
    // download.percent() gives nothing.
    value.set("total_mb", download.total_bytes ? Values(update_service::size_in_mb(*download.total_bytes)) : Values(false));
    const std::optional<int> percent = download.percent();
    value.set("percent", percent ? Values(std::to_string(*percent)) : Values(false));
    // Whole seconds since the start, truncated by duration_cast: 90.7 s gives "90".
    value.set("elapsed", std::to_string(duration_cast<seconds>(now - download.started_at).count()));
    return value;
}

Values update_info_value(const std::optional<update_service::UpdateInfo>& update)
{
    // Built as an object from the start, so the no-update case returns an empty object rather than
    // false.
    Values value(Values::type::object);
    if (!update)
        return value;
    value.set("version", update->version);
    value.set("url", update->url);
    value.set("sha256", update->sha256);
    value.set("size_mb", update->size ? Values(update_service::size_in_mb(*update->size)) : Values(false));
    value.set("released", text_or_false(update->released));
    value.set("channel", text_or_false(update->channel));
    value.set("min_from", text_or_false(update->min_from));
    value.set("notes", text_or_false(update->notes));
    value.set("mandatory", update->mandatory);
    return value;
}

Values UpdatesPage::to_data() const
{
    Values data;
    data.set("title", "Mises à jour");
    data.set("active_module", "settings");
    data.set("current_version", state.current_version);
    data.set("platform", state.platform);
    data["server"] = server_value(server);
    data["check"] = check_value(state);
    // On the page, unlike the dashboard, a missing update is false.
    data["update"] = state.update ? update_info_value(state.update) : Values(false);
    data["downloaded"] = state.downloaded ? downloaded_value(*state.downloaded, installer_on_disk) : Values(false);
    data["download"] = download_progress_value(download, now);
    // The page reads busy to refuse a second download while one runs.
    data.set("busy", download.running);
    // The offered version's installer is already here: the page offers it rather than a second download.
    data.set("installer_ready", installer_on_disk && state.update && state.downloaded &&
                                    state.downloaded->version == state.update->version);
    // An empty notice is treated like an absent one.
    data.set("success", non_empty_text(success));
    data.set("error", non_empty_text(error));
    return data;
}

} // namespace web
