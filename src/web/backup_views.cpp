/*
 * Builds the template data of the backup page and of two fragments that other pages can show.
 * BackupsPage::to_data turns each backup record into a row with a readable size and age. It then
 * adds free disk space, retention counts, the copy-folder state, the count of unrecorded files and
 * the current task. progress_value and backup_warning_value are declared in the header so they can
 * be used outside this file. They also feed the page's "task" and "backup_warning" entries.
 */
#include "web/backup_views.h"

#include <cstdio>

#include "core/formatting.h"
#include "services/backup_service.h"
#include "web/values.h"

namespace web {

namespace {

using backup_service::Step;
using namespace std::chrono;

// Fixed two decimals, e.g. 3.14159 → "3.14".
std::string two_decimals(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

/// A size in the largest unit that keeps a number of at least 1: "850 Ko", "12.3 Mo", "41.7 Go".
void set_size(Values& value, const std::string& name, std::uintmax_t bytes)
{
    static constexpr const char* UNITS[] = {"octets", "Ko", "Mo", "Go", "To"};
    double amount = static_cast<double>(bytes);
    std::size_t unit = 0;
    // Divides by 1024 while the amount is at least 1024 and a larger unit exists. For example,
    // 1,572,864 bytes becomes 1.5 "Mo", and anything beyond that scale stays in "To".
    while (amount >= 1024.0 && unit + 1 < std::size(UNITS)) {
        amount /= 1024.0;
        ++unit;
    }
    char text[32];
    // Bytes are whole numbers, e.g. 850 → "850" "octets"; larger units get one decimal.
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f" : "%.1f", amount);
    value.set(name + "_value", text);
    value.set(name + "_unit", UNITS[unit]);
}

/// How long ago: minutes within the hour, hours within two days, then days.
void set_age(Values& value, core::DateTime created_at, core::DateTime now)
{
    // A creation time in the future counts as zero age, so it shows "0 min".
    const auto age = now > created_at ? now - created_at : core::DateTime::duration::zero();
    // duration_cast truncates, so 90 minutes shows "1 h" and 50 hours shows "2 jour(s)".
    if (age < hours(1)) {
        value.set("age_value", std::to_string(duration_cast<minutes>(age).count()));
        value.set("age_unit", "min");
    } else if (age < hours(48)) {
        value.set("age_value", std::to_string(duration_cast<hours>(age).count()));
        value.set("age_unit", "h");
    } else {
        value.set("age_value", std::to_string(duration_cast<days>(age).count()));
        value.set("age_unit", "jour(s)");
    }
}

Values backup_value(const records::BackupRecord& record, core::DateTime now)
{
    Values value;
    value.set("id", std::to_string(record.id));
    value.set("filename", record.filename);
    value.set("kind", record.kind);
    value.set("kind_label", std::string(record.kind_label()));
    value.set("size_mb", two_decimals(record.size_mb()));
    value.set("encrypted", record.encrypted);
    value.set("notes", non_empty_text(record.notes));
    value.set("created_at", core::format_moment(record.created_at));
    set_age(value, record.created_at, now);
    return value;
}

Values kinds_value()
{
    Values kinds = list_value();
    for (const auto& [kind, label] : records::BACKUP_KINDS) {
        Values item;
        item.set("kind", std::string(kind));
        item.set("label", std::string(label));
        append(kinds, std::move(item));
    }
    return kinds;
}

// Each Step has its label. The final return covers a value outside the listed steps.
const char* step_label(Step step)
{
    switch (step) {
    case Step::Copy: return "Copie de la base";
    case Step::Compress: return "Compression";
    case Step::Encrypt: return "Chiffrement";
    case Step::Checksum: return "Calcul de l'empreinte";
    case Step::SafetyBackup: return "Sauvegarde de sécurité de la base actuelle";
    case Step::Read: return "Lecture de la sauvegarde";
    case Step::Check: return "Vérification de la sauvegarde";
    case Step::Swap: return "Remplacement de la base";
    }
    return "";
}

Values copy_folder_value(const BackupsPage& page)
{
    Values value;
    // With no copy folder the path is "" and "set" is false.
    value.set("path", page.copy_folder ? page.copy_folder->path.string() : std::string());
    value.set("set", page.copy_folder.has_value());
    value.set("from_environment", page.copy_folder && page.copy_folder->from_environment);
    value.set("missing", page.copy_folder_missing);
    return value;
}

void set_notices(Values& data, const BackupsPage& page)
{
    // Warnings become objects with a "text" key, one per message, in their given order.
    data.set("success", non_empty_text(page.success));
    data.set("error", non_empty_text(page.error));
    Values warnings = list_value();
    for (const std::string& warning : page.warnings) {
        Values item;
        item.set("text", warning);
        append(warnings, std::move(item));
    }
    data["warnings"] = std::move(warnings);
}

} // namespace

Values progress_value(const backup_tasks::Snapshot& task, core::DateTime now)
{
    Values value;
    value.set("running", task.running);
    value.set("restoring", task.operation == backup_tasks::Operation::Restore);
    value.set("step_label", step_label(task.step));
    // A negative percent means no known progress, so the template gets false.
    value.set("percent", task.percent >= 0 ? Values(std::to_string(task.percent)) : Values(false));
    // Whole seconds elapsed since the task started, measured against the page's now.
    value.set("elapsed", std::to_string(duration_cast<seconds>(now - task.started_at).count()));
    return value;
}

Values backup_warning_value(const std::optional<core::DateTime>& last_backup_at, BackupLink link)
{
    Values value;
    value.set("link", link == BackupLink::Shown);
    value.set("last_backup_at", last_backup_at ? Values(core::format_moment(*last_backup_at)) : Values(false));
    return value;
}

Values BackupsPage::to_data() const
{
    Values data;
    data.set("title", "Sauvegardes");
    data.set("active_module", "settings");
    Values rows = list_value();
    for (const records::BackupRecord& record : backups)
        append(rows, backup_value(record, now));
    data["backups"] = std::move(rows);
    data.set("count", std::to_string(backups.size()));
    // Total size in megabytes: bytes divided by 1,048,576, with two decimals.
    data.set("total_size_mb", two_decimals(static_cast<double>(total_size_bytes) / (1024.0 * 1024.0)));
    data.set("backup_dir", backup_dir.string());
    // free_value and free_unit exist only when the free space is known; free_known tells the
    // template which case applies.
    if (free_bytes)
        set_size(data, "free", *free_bytes);
    data.set("free_known", free_bytes.has_value());
    data["kinds"] = kinds_value();
    data.set("retain_daily", std::to_string(backup_service::RETAIN_DAILY));
    data.set("retain_weekly", std::to_string(backup_service::RETAIN_WEEKLY));
    data.set("retain_monthly", std::to_string(backup_service::RETAIN_MONTHLY));
    // The warning is built only when a backup is overdue. Its link is hidden here because the
    // reader is already on the backup page.
    data["backup_warning"] = overdue ? backup_warning_value(last_backup_at, BackupLink::Hidden) : Values(false);
    data["copy_folder"] = copy_folder_value(*this);
    // Zero unrecorded files gives false, so the notice appears only when there are some.
    data.set("unrecorded_files", unrecorded_files > 0 ? Values(std::to_string(unrecorded_files)) : Values(false));
    data["task"] = progress_value(task, now);
    data.set("busy", task.running);
    set_notices(data, *this);
    return data;
}

} // namespace web
