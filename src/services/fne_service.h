#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/outcome.h"
#include "db/forward.h"
#include "records/boutique.h"
#include "records/fne.h"
#include "services/fne_settings.h"
#include "services/invoice_service.h"

// Certification of invoices with the tax authority's e-invoice platform (FNE): the request body built from the
// invoice, its client and its shop, the call, and one stored attempt per try, successful or not. Nothing here
// raises for a refusal or a network failure: each one becomes an attempt with statut "echec" and a French message.
// An invoice is sent by one request at a time, and never again once certified; an attempt that failed for a
// network reason is tried again by the retry job until it goes through or the platform refuses it.
namespace fne_service {

using fne_settings::FneConfig;

inline constexpr std::string_view STATUT_OK = "ok";
inline constexpr std::string_view STATUT_ECHEC = "echec";
inline constexpr std::size_t MAX_ERREUR_LENGTH = 2000;
inline constexpr std::size_t MAX_REPONSE_LENGTH = 8000;
/// Below this remaining balance the application log warns.
inline constexpr std::int64_t SOLDE_FAIBLE = 1000;

/// The first retry comes this long after a network failure; each further one waits twice as long as the one
/// before, and never more than RELANCE_DELAI_MAX.
inline constexpr std::chrono::minutes RELANCE_DELAI_INITIAL{15};
inline constexpr std::chrono::minutes RELANCE_DELAI_MAX{24 * 60};
/// The retry job runs this often.
inline constexpr std::chrono::minutes RELANCE_PERIODE{15};

inline constexpr std::string_view DEJA_EN_COURS =
    "Certification déjà en cours pour cette facture : patienter quelques secondes puis recharger la page.";

/// The platform's payment method of one of ours ("orange_money" → "mobile-money"); an empty method is cash.
/// Refuses any other with "Moyen de paiement inconnu de la plateforme FNE : {method}".
core::Outcome<std::string> moyen_de_paiement_fne(std::string_view method);
/// The platform's tax code of a rate rounded to a whole number: 0 gives the configured exemption code, 18 "TVA",
/// 9 "TVAB"; refuses any other with "Taux de taxe inconnu de la plateforme FNE : {rate} %".
core::Outcome<std::string> code_taxe(double rate, const FneConfig& config);
/// What the platform expects as the price excluding tax: the total (tax included) ÷ (1 + rate/100), rounded to
/// 2 decimals; the total itself at rate 0.
double montant_hors_taxe(double total, int rate);

/// The request body for the invoice, in the platform's field order, or the first refusal met: no shop, a shop
/// outside Côte d'Ivoire, no establishment or point of sale, no client, a client without name, phone or e-mail,
/// an unknown payment method, an unknown rate. Without a rate, the configured default rate.
core::Outcome<nlohmann::ordered_json> construire_payload(const invoice_service::InvoiceDetails& facture,
    const std::optional<records::Boutique>& boutique, std::string_view moyen_paiement, std::optional<double> taux,
    const FneConfig& config, std::string_view vendeur = {});

/// One try with the configuration as it stands now and the shop and payment method given: stored and committed,
/// statut "ok" or "echec", never a refusal.
records::FneCertification certifier(db::Session& session, const invoice_service::InvoiceDetails& facture,
    const std::optional<records::Boutique>& boutique, std::string_view moyen_paiement, std::optional<double> taux,
    std::string_view vendeur = {});
/// certifier with the shop of the invoice's repair and the method of its last payment (cash without payment).
records::FneCertification certifier_facture(db::Session& session, const invoice_service::InvoiceDetails& facture,
    std::optional<double> taux, std::string_view vendeur = {});

/// The latest attempt (latest created_at, then highest id), or none.
std::optional<records::FneCertification> derniere_certification(db::Session& session, std::int64_t invoice_id);
/// The latest successful attempt, in any mode, or none.
std::optional<records::FneCertification> certification_valide(db::Session& session, std::int64_t invoice_id);

/// certifier_facture for the invoice, with the guarantee that it is never sent twice: while another request of
/// this process certifies it, refuses with DEJA_EN_COURS; once certified, with "Facture déjà certifiée
/// ({reference_dgi})."; an unknown invoice with "Facture introuvable". Otherwise the attempt made.
core::Outcome<records::FneCertification> demander_certification(db::Session& session, std::int64_t invoice_id,
    std::optional<double> taux, std::string_view vendeur = {});

/// An invoice whose last attempt failed for a network reason, not cancelled and not certified.
struct RelanceEnAttente {
    std::int64_t invoice_id = 0;
    /// The network failures since the last attempt that was not one.
    int echecs = 0;
    core::DateTime prochaine{};  // when the retry job tries it again
    std::optional<std::int64_t> taux_taxe;
    std::string vendeur;
};

/// The wait before the retry that follows that many network failures in a row: 15 minutes doubled at each
/// failure after the first, at most 24 hours.
std::chrono::minutes delai_relance(int echecs);
/// The invoices waiting for an automatic retry, by invoice id: every one, or only the invoice given.
std::vector<RelanceEnAttente> relances_en_attente(
    db::Session& session, std::optional<std::int64_t> invoice_id = std::nullopt);

/// Tries again each invoice whose retry is due at `now`, with the rate and seller of its first request, and
/// journals each try ("invoice.fne_retry"); stops at the first try that fails for a network reason, leaving the
/// others due. Does nothing while certification is not active. Returns the number of invoices tried.
int relancer_certifications(db::Session& session, core::DateTime now);
/// The scheduler's job: relancer_certifications in a session of its own, now; logs and never throws.
void run_retry_job();

} // namespace fne_service
