#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/outcome.h"
#include "db/forward.h"

// What the WhatsApp tracking assistant may read through its door: the state of the repairs of the client whose
// WhatsApp number wrote to it, and nothing else. The caller is known only by the number the assistant passes, never
// by what the client claims; a repair of another number is simply absent. Reads only.
namespace suivi_service {

inline constexpr std::size_t MAX_REPARATIONS = 5;
/// Fewer digits than this identify nobody.
inline constexpr std::size_t MIN_KEY_DIGITS = 8;
inline constexpr std::size_t MAX_KEY_DIGITS = 10;

/// The number's digits, the last 10 of them; empty when it has fewer than 8.
std::string cle_telephone(std::string_view number);
/// Both keys are non-empty and end alike over the length of the shorter one: a number with its country prefix and
/// the same number written nationally designate the same subscriber.
bool meme_numero(std::string_view first_key, std::string_view second_key);

/// What the door makes of the token an assistant presents.
enum class Door {
    Closed,   // no token configured: the door does not exist
    Refused,  // no token presented, or another one
    Open,
};
/// Compares the presented token with the configured one in constant time (their lengths included).
Door check_token(const std::optional<std::string>& presented);

/// One repair as the assistant may tell it: dates as DD/MM/YYYY, the quote's amount and validity only while the
/// repair is a quote. Never the diagnosis, the work notes, the final price or the deposit.
struct RepairState {
    std::string reference;
    std::string statut;
    std::string statut_libelle;
    std::optional<std::string> appareil;
    std::optional<std::string> panne_declaree;
    std::string depose_le;
    std::optional<std::string> terminee_le;
    std::optional<double> devis_montant;
    std::optional<std::string> devis_valable_jusqu_au;
    std::optional<std::string> devis_accepte_le;
    std::optional<std::string> boutique;
    std::optional<std::string> boutique_telephone;
};

struct Suivi {
    bool client_connu = false;
    std::optional<std::string> prenom;
    std::vector<RepairState> reparations;
};

/// The repairs of every client (active or not, any shop) whose stored number designates the caller's, newest first,
/// at most 5; only the one of that reference (trimmed, upper-cased) when a non-blank reference is given. "prenom" is
/// the first name, else the name, of the first such client stored. Refuses a number that gives no key ("Numéro de
/// téléphone inexploitable").
core::Outcome<Suivi> suivi(db::Session& session, std::string_view telephone,
    std::optional<std::string_view> reference);

} // namespace suivi_service
