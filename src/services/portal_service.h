#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/calendar.h"
#include "core/clock.h"
#include "core/outcome.h"
#include "db/forward.h"
#include "records/client.h"
#include "records/repair.h"
#include "records/repair_photo.h"

// The repair's public tracking page as its client sees it: the repair found by its token, the public part of it
// (never the client's identity, the technician's notes or the final price), the client's decision on a quote, the
// link shared with the client, and the signatures drawn at the counter. Shop scoping of the staff's actions is the
// callers' concern.
namespace portal_service {

/// A repair without a shop shows this name.
inline constexpr std::string_view DEFAULT_SHOP_NAME = "ORVA Rivovod";
/// A signature is a PNG data URL of at most this many characters.
inline constexpr std::string_view SIGNATURE_PREFIX = "data:image/png;base64,";
inline constexpr std::size_t MAX_SIGNATURE_CHARACTERS = 80000;
inline constexpr std::string_view SIGNATURE_DEPOT = "depot";
inline constexpr std::string_view SIGNATURE_RETRAIT = "retrait";

/// The status's icon on the public page; "ℹ️" for a code it does not know.
std::string_view status_emoji(std::string_view status);
/// Every status but "diagnostic": history rows of another status stay with the staff.
bool is_public_status(std::string_view status);
/// "prêt" and "livré": the device is ready, and its "after" photos are public.
bool is_done(std::string_view status);

/// The repair whose token is exactly that text; a text that is not 32 lower-case hexadecimal characters names no
/// repair and is not looked up.
std::optional<records::Repair> repair_by_token(db::Session& session, std::string_view token);

/// What the public page shows of a repair, and nothing more.
struct PublicRepair {
    std::string reference;
    std::string status;
    std::string status_label;
    std::string status_emoji;
    std::optional<std::string> device_brand;
    std::optional<std::string> device_model;
    core::DateTime created_at{};
    std::optional<core::DateTime> completed_at;
    /// Rows of the public statuses, oldest first.
    std::vector<records::RepairHistory> history;
    /// By kind, then oldest first: every "before" photo, the "after" ones only once the device is ready.
    std::vector<records::RepairPhoto> photos;
    std::string boutique_nom;
    std::optional<std::string> boutique_tel;
    /// The shop's currency, which the estimate is written in.
    std::string currency;
    bool show_estimate = false;
    /// Only while the repair is a quote, like the quote notes.
    std::optional<double> estimated_cost;
    std::optional<std::string> devis_notes;
    std::optional<std::string> devis_valid_until;
    std::optional<core::DateTime> devis_accepted_at;
    std::optional<std::string> signature_depot;
    bool is_done = false;
    bool is_cancelled = false;
};

PublicRepair public_repair_data(db::Session& session, const records::Repair& repair);

/// True when the quote's validity date is set and earlier than `today` (the server's local date); a date that
/// cannot be read does not expire.
bool devis_is_expired(const records::Repair& repair, std::chrono::sys_days today = core::local_today());

/// Accepts the quote: from "devis" only, the repair becomes "reçu" with devis_accepted_at set and the history row
/// "Devis accepté" by the author (none when the client accepted on the portal). False, and nothing changes, for a
/// repair that is no longer a quote: a second acceptance finds it "reçu".
bool accept_devis(db::Session& session, const records::Repair& repair, std::optional<std::int64_t> author_id);
/// Refuses the quote: from "devis" only, the repair becomes "annulé" with the history row "Devis refusé par le
/// client"; completed_at stays empty. False, and nothing changes, otherwise.
bool refuse_devis(db::Session& session, const records::Repair& repair, std::optional<std::int64_t> author_id);

/// The base address, "/r/" and the repair's token (nothing after "/r/" when it has none).
std::string portal_url(const records::Repair& repair, std::string_view base_url = {});

/// Sends the tracking link to the client by WhatsApp (an SMS when WhatsApp fails) and says so: "Lien portail envoyé
/// au client (WhatsApp)"; a client without telephone, or a send that failed, gives "Lien : {link}" for the staff to
/// pass on by hand. A failed send never fails the share.
std::string share_link(db::Session& session, const records::Repair& repair,
    const std::optional<records::Client>& client, const std::string& link);

/// Stores the client's signature of that kind ("depot" or "retrait"), replacing any previous one. Refuses, in this
/// order, another kind ("kind invalide"), a text that is not a PNG data URL ("format invalide") and one over 80000
/// characters ("signature trop volumineuse"), and then stores nothing.
core::Outcome<> save_signature(db::Session& session, const records::Repair& repair, std::string_view kind,
    std::string_view data, std::optional<std::int64_t> user_id);
/// Empties the signature of that kind; any other kind changes nothing.
void clear_signature(db::Session& session, const records::Repair& repair, std::string_view kind);

} // namespace portal_service
