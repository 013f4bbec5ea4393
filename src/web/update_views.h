#pragma once

#include <optional>
#include <string>

#include "core/clock.h"
#include "services/update_downloads.h"
#include "services/update_service.h"
#include "services/update_settings.h"
#include "web/render.h"

// View models of the updates page, of its download progress, and of the dashboard's announcement.
namespace web {

/// "updates_page.html".
struct UpdatesPage {
    update_service::UpdateState state;
    update_settings::UpdateServer server;
    update_downloads::Snapshot download;
    /// The recorded installer is still on disk.
    bool installer_on_disk = false;
    core::DateTime now{};
    std::optional<std::string> success;
    std::optional<std::string> error;

    Values to_data() const;
};

/// "_updates_progress.html": the download in progress, in bytes and, when the size is announced, in percent.
Values download_progress_value(const update_downloads::Snapshot& download, core::DateTime now);

/// The available update as the dashboard announces it (an empty object when there is none).
Values update_info_value(const std::optional<update_service::UpdateInfo>& update);

} // namespace web
