#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/outcome.h"
#include "db/forward.h"
#include "records/boutique.h"
#include "records/cash.h"
#include "records/invoice.h"
#include "records/user.h"
#include "services/scoping.h"

// Cash sessions: a shop's drawer from its opening with a float to its closing with a count, the cash movements in
// between, the summary that makes the Z report, and the attaching of every customer payment to the open session
// of its shop. Each writing operation takes the caller's session and writes in one IMMEDIATE transaction with its
// checks inside, so a refused or interrupted operation leaves no half-written figure. Shop scoping is the
// callers' concern.
namespace cash_service {

inline constexpr std::string_view REFERENCE_PREFIX = "CASH";
inline constexpr int DEFAULT_LIST_DAYS = 30;
inline constexpr int DEFAULT_LIST_LIMIT = 100;
inline constexpr std::string_view OPEN = "open";
inline constexpr std::string_view CLOSED = "closed";

/// The movement the opening writes for a float above 0; it cannot be entered by hand.
inline constexpr std::string_view OPENING_FLOAT = "opening_float";
inline constexpr std::string_view OPENING_FLOAT_LABEL = "Fond de caisse à l'ouverture";
/// The kinds staff record by hand, in the order the forms offer them.
inline constexpr std::string_view MANUAL_KINDS[] = {"cash_in", "cash_out", "expense", "correction"};
inline constexpr std::size_t MAX_LABEL_LENGTH = 160;

/// The only payment method counted in the drawer.
inline constexpr std::string_view CASH_METHOD = "cash";
inline constexpr std::string_view NO_OPEN_SESSION =
    "Aucune session de caisse ouverte. Veuillez ouvrir une session avant d'enregistrer des paiements.";

/// The shop's open session, the one opened last; with no shop given, the one opened last of every shop and of no
/// shop. A shop given never matches a session of no shop.
std::optional<records::CashSession> get_open_session(db::Session& session, std::optional<std::int64_t> boutique_id);

/// The session with that id alone.
std::optional<records::CashSession> find_session(db::Session& session, std::int64_t session_id);

/// A session with what its pages show.
struct SessionDetails {
    records::CashSession session;
    std::vector<records::CashMovement> movements;  // oldest first
    std::optional<records::User> opened_by;
    std::optional<records::User> closed_by;
    std::optional<records::Boutique> boutique;
};

/// The session with its movements, opener, closer and shop.
std::optional<SessionDetails> get_session(db::Session& session, std::int64_t session_id);

/// Each criterion applies only when given.
struct SessionFilter {
    std::optional<std::int64_t> boutique_id;
    std::optional<std::string> status;
    /// Sessions opened within that many days, counted back from now (UTC).
    int days = DEFAULT_LIST_DAYS;
    int limit = DEFAULT_LIST_LIMIT;
};

/// Sessions matching the filter, newest opening first.
std::vector<records::CashSession> list_sessions(db::Session& session, const SessionFilter& filter = {});

/// Opens the shop's session ("Session {reference} ouverte") with its float and, for a float above 0, the
/// movement "opening_float", both in one transaction. Refuses while the shop has an open session (the refusal
/// carries it: "Une session est déjà ouverte (#{reference}, depuis {DD/MM/YYYY HH:MM})"; without a shop, while any
/// session is open), a float below 0 or not a number ("Le fond de caisse ne peut être négatif"), and a write the
/// database refuses ("Erreur à l'ouverture : {error}").
core::Outcome<records::CashSession> open_session(db::Session& session, std::int64_t user_id,
    std::optional<std::int64_t> boutique_id, double opening_amount = 0.0, const std::string& notes = {});

/// Records cash brought in, taken out, spent or corrected ("Mouvement enregistré"), label and note trimmed.
/// Refuses, in this order, an unknown session ("Session introuvable"), a closed one ("La session est fermée"), a
/// kind outside MANUAL_KINDS ("Type de mouvement invalide : {kind}"), an amount not above 0 or not a number ("Le
/// montant doit être strictement positif"), a blank label ("Le libellé est obligatoire"), a label over 160
/// characters, and a write the database refuses ("Erreur : {error}").
core::Outcome<records::CashMovement> add_movement(db::Session& session, std::int64_t session_id,
    std::int64_t user_id, const std::string& kind, double amount, const std::string& label,
    const std::string& note = {});

using MethodTotal = records::MethodTotal;
using SessionSummary = records::SessionSummary;

/// The summary, from two grouped queries (movements by kind, payments by method).
SessionSummary session_summary(db::Session& session, const records::CashSession& cash_session);

/// Closes the session ("Session fermée"), freezing the expected cash, the count and their difference. Refuses an
/// unknown session ("Session introuvable"), a closed one ("Session déjà fermée", with the session), a count below 0
/// or not a number ("Le montant compté ne peut être négatif") and a write the database refuses ("Erreur à la
/// fermeture : {error}").
core::Outcome<records::CashSession> close_session(db::Session& session, std::int64_t session_id,
    std::int64_t user_id, double counted_amount, const std::string& notes = {});

/// Sets the payment's session to the open session of its shop (get_open_session's rule) and answers that session;
/// refuses with NO_OPEN_SESSION when none is open. Writes nothing: the caller stores the payment in its own
/// transaction, which this call must run inside.
core::Outcome<records::CashSession> attach_payment_to_open_session(db::Session& session, records::Payment& payment,
    std::optional<std::int64_t> boutique_id);

/// A session belongs to its own shop.
scoping::ShopLinks shop_links(const SessionDetails& details);

} // namespace cash_service

namespace records {

/// A session belongs to its own shop.
scoping::ShopLinks shop_links(const CashSession& cash_session);

} // namespace records
