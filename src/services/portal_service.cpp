/*
 * Serves a repair's public tracking page and the counter actions around it. A token is checked for
 * shape by is_token_text before any lookup, then public_repair_data builds the page from the
 * repair, its shop, and history and photos filtered by is_public_status and is_done. The shop's
 * fields fall back to defaults when the repair has no shop. Quote fields are cleared unless the
 * status is "devis". Both quote decisions go through decide_devis, whose UPDATE only matches while
 * the status is still 'devis' and which writes the history row in the same transaction. Signatures
 * go through signature_update, which maps the kind to a fixed statement, and write_signature,
 * which runs it.
 */
#include "services/portal_service.h"

#include <algorithm>
#include <exception>

#include "core/app_settings.h"
#include "core/logging.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "db/session.h"
#include "db/values.h"
#include "services/boutique_service.h"
#include "services/notification_service.h"
#include "services/photo_service.h"
#include "services/repair_service.h"

namespace portal_service {

namespace {

using records::Repair;

// Logger name used by every info and warn call in this file.
constexpr const char* LOGGER = "orva.portal";

inline constexpr core::Label STATUS_EMOJI[] = {
    {"devis", "📋"}, {"reçu", "📥"}, {"diagnostic", "🔍"}, {"en_attente_pièces", "⏳"}, {"en_cours", "🔧"},
    {"prêt", "✅"}, {"livré", "📦"}, {"annulé", "❌"}};

// Only the exact token shape reaches the database: PORTAL_TOKEN_LENGTH characters, each '0'-'9' or
// 'a'-'f'. A text of the right length with one upper-case 'A' is refused here and never looked up.
bool is_token_text(std::string_view token)
{
    const auto lower_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    return token.size() == repair_service::PORTAL_TOKEN_LENGTH && std::all_of(token.begin(), token.end(), lower_hex);
}

/// The photos the public may see: those taken at drop-off, and those of the handing back once the device is ready.
std::vector<records::RepairPhoto> public_photos(db::Session& session, const Repair& repair)
{
    // erase_if keeps the relative order of what remains, so the list keeps
    // list_photos_for_repair's order by kind and then age.
    std::vector<records::RepairPhoto> photos = photo_service::list_photos_for_repair(session, repair.id);
    // Until the status is "prêt" or "livré", only "before" photos remain; "after" photos, and any
    // other kind, are removed.
    if (!is_done(repair.status))
        std::erase_if(photos, [](const records::RepairPhoto& photo) { return photo.kind != "before"; });
    return photos;
}

std::vector<records::RepairHistory> public_history(db::Session& session, std::int64_t repair_id)
{
    std::vector<records::RepairHistory> history = repair_service::list_history(session, repair_id);
    // Only "diagnostic" rows are dropped; every other status, known or not, stays visible.
    std::erase_if(history, [](const records::RepairHistory& row) { return !is_public_status(row.status); });
    return history;
}

/// Moves a quote to its decided status with its history row, in one transaction; false when the repair is no longer
/// a quote (the status is tested by the update itself, so two decisions at once cannot both pass).
bool decide_devis(db::Session& session, const Repair& repair, std::string_view status, const std::string& note,
    std::optional<std::int64_t> author_id)
{
    // One timestamp serves both columns, so an accepted quote has devis_accepted_at equal to
    // updated_at.
    const core::DateTime now = core::now_utc();
    db::Transaction tx(session);
    // Only the "reçu" decision stamps devis_accepted_at; refusal ("annulé") changes just the
    // status and updated_at. The "AND status = 'devis'" condition makes the status test part of
    // the write itself.
    SQLite::Statement update = session.prepare(status == "reçu"
            ? "UPDATE repairs SET status = :status, devis_accepted_at = :now, updated_at = :now "
              "WHERE id = :id AND status = 'devis'"
            : "UPDATE repairs SET status = :status, updated_at = :now WHERE id = :id AND status = 'devis'");
    db::bind(update, ":status", status);
    db::bind(update, ":now", now);
    db::bind(update, ":id", repair.id);
    // exec gives the number of rows changed. Zero means the id matched nothing or the repair has
    // left "devis", and the function returns before commit and before any history row is added.
    if (update.exec() == 0)
        return false;
    // The history row is added inside the same transaction, so it commits with the status change
    // or not at all.
    repair_service::add_history(session, repair.id, std::string(status), note, author_id);
    tx.commit();
    return true;
}

/// The statement that writes the signature of that kind; nothing for another kind.
std::optional<std::string> signature_update(std::string_view kind)
{
    // The column name is part of a fixed statement and is never built from `kind`, so an unknown
    // kind yields no statement at all.
    if (kind == SIGNATURE_DEPOT)
        return "UPDATE repairs SET signature_depot = :data, updated_at = :now WHERE id = :id";
    if (kind == SIGNATURE_RETRAIT)
        return "UPDATE repairs SET signature_retrait = :data, updated_at = :now WHERE id = :id";
    return std::nullopt;
}

void write_signature(db::Session& session, const std::string& sql, std::int64_t repair_id,
    std::optional<std::string_view> data)
{
    SQLite::Statement update = session.prepare(sql);
    // clear_signature passes nothing here to empty the column; save_signature passes the data URL.
    db::bind(update, ":data", data);
    db::bind(update, ":now", core::now_utc());
    db::bind(update, ":id", repair_id);
    update.exec();
}

} // namespace

std::string_view status_emoji(std::string_view status)
{
    for (const core::Label& emoji : STATUS_EMOJI)
        if (emoji.first == status)
            return emoji.second;
    // Fallback icon for any status missing from STATUS_EMOJI.
    return "ℹ️";
}

bool is_public_status(std::string_view status)
{
    return status != "diagnostic";
}

bool is_done(std::string_view status)
{
    return status == "prêt" || status == "livré";
}

std::optional<Repair> repair_by_token(db::Session& session, std::string_view token)
{
    // A malformed token returns nothing without a query, the same answer as a well-formed token
    // that matches no repair.
    if (!is_token_text(token))
        return std::nullopt;
    return repair_service::find_repair_by_token(session, token);
}

PublicRepair public_repair_data(db::Session& session, const Repair& repair)
{
    // With no boutique_id, or an id that is not found, there is no shop. The page then shows
    // DEFAULT_SHOP_NAME, no telephone and the default currency.
    const std::optional<records::Boutique> shop =
        repair.boutique_id ? boutique_service::find_boutique(session, *repair.boutique_id) : std::nullopt;
    // Once a quote is accepted and becomes "reçu", estimated_cost and devis_notes come back empty
    // even though the repair still holds them. devis_valid_until and devis_accepted_at are passed
    // in every status.
    const bool quote = repair.status == "devis";
    return PublicRepair{
        .reference = repair.reference,
        .status = repair.status,
        .status_label = std::string(core::label_of(repair.status, core::PUBLIC_STATUS_LABELS)),
        .status_emoji = std::string(status_emoji(repair.status)),
        .device_brand = repair.device_brand,
        .device_model = repair.device_model,
        .created_at = repair.created_at,
        .completed_at = repair.completed_at,
        .history = public_history(session, repair.id),
        .photos = public_photos(session, repair),
        .boutique_nom = shop ? shop->nom : std::string(DEFAULT_SHOP_NAME),
        .boutique_tel = shop ? shop->telephone : std::nullopt,
        .currency = shop ? boutique_service::effective_currency(*shop) : core::get_default_currency(),
        .show_estimate = quote,
        .estimated_cost = quote ? repair.estimated_cost : std::nullopt,
        .devis_notes = quote ? repair.devis_notes : std::nullopt,
        .devis_valid_until = repair.devis_valid_until,
        .devis_accepted_at = repair.devis_accepted_at,
        .signature_depot = repair.signature_depot,
        .is_done = is_done(repair.status),
        .is_cancelled = repair.status == "annulé",
    };
}

bool devis_is_expired(const Repair& repair, std::chrono::sys_days today)
{
    if (!repair.devis_valid_until)
        return false;
    // The text is trimmed before parsing. Text that cannot be parsed gives nothing, and so false.
    // The comparison is strict: a validity day equal to `today` has not expired.
    const std::optional<std::chrono::sys_days> valid_until = core::parse_day(core::trim(*repair.devis_valid_until));
    return valid_until && *valid_until < today;
}

bool accept_devis(db::Session& session, const Repair& repair, std::optional<std::int64_t> author_id)
{
    // A lost race or a repair that is no longer a quote returns false without logging.
    if (!decide_devis(session, repair, "reçu", "Devis accepté", author_id))
        return false;
    core::logger(LOGGER)->info("Devis {} accepté", repair.reference);
    return true;
}

bool refuse_devis(db::Session& session, const Repair& repair, std::optional<std::int64_t> author_id)
{
    if (!decide_devis(session, repair, "annulé", "Devis refusé par le client", author_id))
        return false;
    core::logger(LOGGER)->info("Devis {} refusé", repair.reference);
    return true;
}

std::string portal_url(const Repair& repair, std::string_view base_url)
{
    // portal_token.value_or("") makes a repair without a token give the base address followed by
    // "/r/" and nothing else.
    return std::string(base_url) + "/r/" + repair.portal_token.value_or("");
}

std::string share_link(db::Session& session, const Repair& repair, const std::optional<records::Client>& client,
    const std::string& link)
{
    bool sent = false;
    // A phone made only of spaces counts as none, and no send is attempted.
    if (client && !core::trim(client->phone).empty()) {
        try {
            // `sent` is the result's success flag, so a send that reports failure without throwing
            // also leads to the by-hand text.
            sent = notification_service::send_notification(session,
                notification_service::Notification{.client_id = client->id, .repair_id = repair.id,
                    .phone = client->phone,
                    .message = "Bonjour " + client->display_name() + ", suivez votre réparation " +
                               repair.reference + " en temps réel : " + link,
                    .channel = std::string(notification_service::CHANNEL_WHATSAPP)})
                       .success;
        } catch (const std::exception& error) {
            // The staff still gets the link to pass on by hand.
            core::logger(LOGGER)->warn("Envoi du lien portail échoué: {}", error.what());
        }
    }
    return sent ? "Lien portail envoyé au client (WhatsApp)" : "Lien : " + link;
}

core::Outcome<> save_signature(db::Session& session, const Repair& repair, std::string_view kind,
    std::string_view data, std::optional<std::int64_t> user_id)
{
    // The kind is tested first, so an unknown kind is refused before the data is examined.
    const std::optional<std::string> sql = signature_update(kind);
    if (!sql)
        return core::refuse("kind invalide");
    if (!core::starts_with(data, SIGNATURE_PREFIX))
        return core::refuse("format invalide");
    // utf8_length counts characters, not bytes, which matches the MAX_SIGNATURE_CHARACTERS limit.
    if (core::utf8_length(data) > MAX_SIGNATURE_CHARACTERS)
        return core::refuse("signature trop volumineuse");
    write_signature(session, *sql, repair.id, data);
    core::logger(LOGGER)->info("Signature {} enregistrée pour {} (utilisateur {})", kind, repair.reference,
        user_id ? std::to_string(*user_id) : std::string("-"));
    return core::accept();
}

void clear_signature(db::Session& session, const Repair& repair, std::string_view kind)
{
    // An unknown kind makes signature_update return nothing, and nothing is written.
    if (const std::optional<std::string> sql = signature_update(kind))
        write_signature(session, *sql, repair.id, std::nullopt);
}

} // namespace portal_service
