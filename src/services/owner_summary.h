#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "db/forward.h"
#include "records/user.h"

// What an owner asks when calling the shop, computed afresh on each call and never stored: today's takings and by
// which means, the week, who holds the till and what it should hold, the devices waiting for their customers, the
// repairs that drag, what is unpaid, and what looks wrong. Every figure is one grouped query.
namespace owner_summary {

/// The roles that see the owner's summary.
inline constexpr std::string_view ROLES[] = {"admin", "super_admin"};

inline constexpr std::string_view STATUTS_ACTIFS[] = {"reçu", "diagnostic", "en_attente_pièces", "en_cours"};
inline constexpr int JOURS_RETARD = 7;
inline constexpr int JOURS_PRET_OUBLIE = 7;
inline constexpr double ECART_TOLERE = 500;

struct MethodTotal {
    std::string methode;  // the payment label
    double total = 0.0;
};

struct Today {
    double encaisse = 0.0;
    std::vector<MethodTotal> par_methode;  // largest total first
    std::int64_t nb_paiements = 0;
    std::int64_t ventes_nb = 0;
    double ventes_total = 0.0;
    std::int64_t recues = 0;
    std::int64_t livrees = 0;
};

struct DayTotal {
    std::string jour;  // YYYY-MM-DD
    double total = 0.0;
};

struct OpenSession {
    std::string reference;
    std::optional<std::string> boutique;
    std::optional<std::string> tenue_par;
    std::string depuis;  // DD/MM HH:MM
    double ouverte_depuis_h = 0.0;
    double fond = 0.0;
    double theorique = 0.0;
    double encaisse = 0.0;
    double depenses = 0.0;
};

struct ClosedSession {
    std::string reference;
    std::optional<std::string> boutique;
    std::optional<std::string> fermee_par;
    std::optional<std::string> fermee_le;  // DD/MM HH:MM
    double theorique = 0.0;
    double compte = 0.0;
    double ecart = 0.0;
};

struct RepairCard {
    std::string reference;
    std::optional<std::string> client;
    std::optional<std::string> telephone;
    std::optional<std::string> appareil;
    std::string statut;  // the label the customers see
    std::optional<std::int64_t> jours;
    std::optional<double> montant;
};

struct Repairs {
    std::int64_t actives = 0;
    std::vector<RepairCard> pretes;  // the first 10
    std::int64_t nb_pretes = 0;
    double valeur_pretes = 0.0;
    std::vector<RepairCard> en_retard;  // the first 8, oldest intake first
    std::int64_t nb_retard = 0;
    std::int64_t devis_nb = 0;
    double devis_total = 0.0;
};

struct Alert {
    std::string niveau;  // "haute", "moyenne" or "basse"
    std::string texte;
};

struct Summary {
    std::string genere_le;  // DD/MM/YYYY HH:MM
    Today jour;
    std::vector<DayTotal> semaine;  // seven days, oldest first, ending today
    std::vector<OpenSession> ouvertes;
    std::vector<ClosedSession> clotures;
    Repairs reparations;
    std::int64_t impayes_nb = 0;
    double impayes_reste_du = 0.0;
    std::vector<Alert> alertes;
};

/// The summary of one shop (its repairs, sales, sessions and invoices, and the payments of its shop), or of every
/// shop; the low-stock alert always counts every shop's components. "Today" is the UTC day of `now`.
Summary resume(db::Session& session, std::optional<std::int64_t> boutique_id, core::DateTime now = core::now_utc());

/// The shop whose summary the user sees: a user attached to a shop always gets that shop, whatever is asked; a user
/// without a shop gets the requested shop when one has that id (active or not), else every shop (nothing).
std::optional<std::int64_t> shown_shop(db::Session& session, const records::User& user,
    std::optional<std::int64_t> requested);

/// "1 appareil", "3 appareils": the count and the singular or plural words.
std::string count_words(std::int64_t count, std::string_view singular, std::string_view plural);

} // namespace owner_summary
