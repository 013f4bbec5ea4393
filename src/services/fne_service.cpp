/*
 * Certifies invoices with the FNE platform: it builds the request body from the invoice, its
 * client and its shop, sends it unless the configuration forbids it, and stores every attempt,
 * successful or not, as one row of fne_certifications. demander_certification is the guarded
 * entry: a per-process claim keeps two requests from sending the same invoice at once, then it
 * refuses invoices already certified and goes through certifier_facture, certifier, send and
 * construire_payload. relancer_certifications, run by run_retry_job, lists invoices whose latest
 * attempt failed for a network reason and retries those whose back-off delay has passed. Rows with
 * statut 'ok' are what certification_valide reads as proof of certification.
 */
#include "services/fne_service.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "core/logging.h"
#include "core/text.h"
#include "db/session.h"
#include "db/values.h"
#include "outside/fne_client.h"
#include "outside/message_provider.h"
#include "services/audit.h"
#include "services/boutique_service.h"

namespace fne_service {

using records::FneCertification;
using json = nlohmann::ordered_json;

namespace {

constexpr const char* LOGGER = "orva.fne";
constexpr std::size_t MAX_WORK_LENGTH = 120;
constexpr std::size_t MAX_DESIGNATION_LENGTH = 255;

// Unused key slots stay empty; moyen_de_paiement_fne turns an empty method into "especes" before
// looking it up, so an empty slot is never matched.
struct PlatformMethod {
    std::string_view platform;
    std::string_view keys[12];
};

/// Our payment-method keys, and the words people use for them, by the platform's closed list of methods.
constexpr PlatformMethod PLATFORM_METHODS[] = {
    {"cash", {"especes", "espèces", "cash"}},
    {"transfer", {"virement", "transfer", "bank_transfer", "virement bancaire"}},
    {"mobile-money", {"mobile money", "mobile_money", "mobile", "momo", "wave", "orange money", "orange_money", "om",
                         "mtn_money", "mtn", "moov_money", "moov"}},
    {"check", {"cheque", "chèque", "check"}},
    {"card", {"carte", "card"}},
    {"deferred", {"credit", "crédit", "a terme"}},
};

// The order of these columns must match the indices read_certification uses, 0 to 14.
constexpr const char* CERTIFICATION_COLUMNS =
    "id, invoice_id, statut, reference_dgi, ncc, qr_url, solde_fne, alerte_stickers, mode, erreur, reponse, "
    "created_at, taux_taxe, vendeur, echec_reseau";

FneCertification read_certification(const SQLite::Statement& row)
{
    return FneCertification{
        .id = row.getColumn(0).getInt64(),
        .invoice_id = row.getColumn(1).getInt64(),
        .statut = db::read_text(row.getColumn(2)),
        .reference_dgi = db::read_optional_text(row.getColumn(3)),
        .ncc = db::read_optional_text(row.getColumn(4)),
        .qr_url = db::read_optional_text(row.getColumn(5)),
        .solde_fne = db::read_optional_int(row.getColumn(6)),
        .alerte_stickers = db::read_bool(row.getColumn(7)),
        .mode = db::read_text(row.getColumn(8)),
        .erreur = db::read_optional_text(row.getColumn(9)),
        .reponse = db::read_optional_text(row.getColumn(10)),
        .created_at = db::read_datetime(row.getColumn(11)),
        .taux_taxe = db::read_optional_int(row.getColumn(12)),
        .vendeur = db::read_optional_text(row.getColumn(13)),
        .echec_reseau = db::read_bool(row.getColumn(14)),
    };
}

FneCertification store(db::Session& session, FneCertification attempt)
{
    db::Transaction tx(session);
    SQLite::Statement insert = session.prepare(
        "INSERT INTO fne_certifications (invoice_id, statut, reference_dgi, ncc, qr_url, solde_fne, alerte_stickers, "
        "mode, erreur, reponse, created_at, taux_taxe, vendeur, echec_reseau) VALUES (:invoice_id, :statut, "
        ":reference_dgi, :ncc, :qr_url, :solde_fne, :alerte_stickers, :mode, :erreur, :reponse, :created_at, "
        ":taux_taxe, :vendeur, :echec_reseau)");
    db::bind(insert, ":invoice_id", attempt.invoice_id);
    db::bind(insert, ":statut", attempt.statut);
    db::bind(insert, ":reference_dgi", attempt.reference_dgi);
    db::bind(insert, ":ncc", attempt.ncc);
    db::bind(insert, ":qr_url", attempt.qr_url);
    db::bind(insert, ":solde_fne", attempt.solde_fne);
    db::bind(insert, ":alerte_stickers", attempt.alerte_stickers);
    db::bind(insert, ":mode", attempt.mode);
    db::bind(insert, ":erreur", attempt.erreur);
    db::bind(insert, ":reponse", attempt.reponse);
    db::bind(insert, ":created_at", attempt.created_at);
    db::bind(insert, ":taux_taxe", attempt.taux_taxe);
    db::bind(insert, ":vendeur", attempt.vendeur);
    db::bind(insert, ":echec_reseau", attempt.echec_reseau);
    insert.exec();
    // The returned attempt carries the id of the row just inserted, read before the transaction
    // commits.
    attempt.id = session.last_insert_id();
    tx.commit();
    return attempt;
}

std::optional<FneCertification> latest(db::Session& session, std::int64_t invoice_id, bool successful_only)
{
    // Attempts with the same created_at are ordered by id, so the latest inserted wins.
    SQLite::Statement query = session.prepare(std::string("SELECT ") + CERTIFICATION_COLUMNS +
        " FROM fne_certifications WHERE invoice_id = :id" + (successful_only ? " AND statut = 'ok'" : "") +
        " ORDER BY created_at DESC, id DESC LIMIT 1");
    db::bind(query, ":id", invoice_id);
    if (!query.executeStep())
        return std::nullopt;
    return read_certification(query);
}

// ---- The request body.

std::string first_line(std::string_view text)
{
    // With no line break find_first_of gives npos and the whole text is kept.
    return core::trim(text.substr(0, text.find_first_of("\r\n")));
}

/// "Reparation - {brand model} - {work}", the empty pieces left out.
std::string designation(const records::Repair& repair)
{
    std::string work;
    // The first of travaux, diagnostic and problem_desc that is not blank supplies the work; only
    // its first line is kept, cut to MAX_WORK_LENGTH.
    for (const std::optional<std::string>* field : {&repair.travaux, &repair.diagnostic, &repair.problem_desc}) {
        const std::string text = core::trim(field->value_or(""));
        if (!text.empty()) {
            work = core::utf8_prefix(first_line(text), MAX_WORK_LENGTH);
            break;
        }
    }
    const std::string device =
        core::trim(core::trim(repair.device_brand.value_or("")) + " " + core::trim(repair.device_model.value_or("")));
    std::string text = "Reparation";
    for (const std::string& piece : {device, work})
        if (!piece.empty())
            text += " - " + piece;
    return core::utf8_prefix(text, MAX_DESIGNATION_LENGTH);
}

std::string trimmed(const std::optional<std::string>& text)
{
    return core::trim(text.value_or(""));
}

/// The refusal of a client whose record lacks what the platform requires; nothing when complete.
std::optional<std::string> missing_client_fields(const std::string& name, const std::string& phone,
    const std::string& email)
{
    std::string missing;
    // Joins the missing items with commas; a record lacking phone and e-mail yields "le téléphone
    // du client, l'e-mail du client".
    const auto add = [&missing](bool absent, std::string_view what) {
        if (absent)
            missing += (missing.empty() ? "" : ", ") + std::string(what);
    };
    add(name.empty(), "le nom du client");
    add(phone.empty(), "le téléphone du client");
    add(email.empty(), "l'e-mail du client");
    if (missing.empty())
        return std::nullopt;
    return "La plateforme FNE exige " + missing + " : compléter la fiche client avant de certifier.";
}

/// The shop's refusal, in the order of the checks; nothing when the shop may certify.
std::optional<std::string> shop_problem(const std::optional<records::Boutique>& boutique)
{
    if (!boutique)
        return "Facture sans boutique : impossible de déterminer l'établissement et le point de vente.";
    std::string pays = core::to_upper_ascii(trimmed(boutique->pays));
    // A blank country counts as Côte d'Ivoire; any other code is refused, shown upper-cased.
    if (pays.empty())
        pays = "CI";
    if (pays != "CI")
        return "La facture normalisée électronique ne concerne que la Côte d'Ivoire (boutique en " + pays + ").";
    if (trimmed(boutique->fne_etablissement).empty() || trimmed(boutique->fne_point_vente).empty())
        return "Établissement ou point de vente FNE non renseigné pour la boutique « " + boutique->nom +
            " ». Ces libellés doivent reprendre EXACTEMENT ceux de l'espace FNE (Paramétrage → Établissements et "
            "points de vente), casse comprise.";
    return std::nullopt;
}

// ---- The answer.

bool is_set(const json& reply, std::string_view key)
{
    const auto it = reply.find(key);
    // Truthiness: absent or null is false, a boolean is itself, a number is true when non-zero,
    // and a text, array or object is true when it is neither empty nor "".
    if (it == reply.end() || it->is_null())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number())
        return it->get<double>() != 0;
    return !it->empty() && *it != "";
}

/// "balance_funds", else "balance_sticker" when that key is absent, as a whole number; none when not a number.
std::optional<std::int64_t> balance_of(const json& reply)
{
    const std::string text =
        outside::json_text(reply, reply.contains("balance_funds") ? "balance_funds" : "balance_sticker");
    const std::optional<double> number = core::parse_double(text);
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    // Truncated toward zero: 1234.9 gives 1234.
    return static_cast<std::int64_t>(std::trunc(*number));
}

void read_success(FneCertification& attempt, const json& reply, std::string reference)
{
    attempt.statut = std::string(STATUT_OK);
    attempt.reference_dgi = std::move(reference);
    attempt.ncc = outside::json_text(reply, "ncc");
    const std::string token = outside::json_text(reply, "token");
    // A token that does not start with "http" is stored as an empty QR address.
    attempt.qr_url = core::starts_with(token, "http") ? token : std::string();
    attempt.alerte_stickers = is_set(reply, "warning");
    attempt.solde_fne = balance_of(reply);
    // Logged when the platform warns or the known balance is under SOLDE_FAIBLE; "?" stands for a
    // balance the reply did not give as a number.
    if (attempt.alerte_stickers || (attempt.solde_fne && *attempt.solde_fne < SOLDE_FAIBLE))
        core::logger(LOGGER)->warn("FNE : solde faible ({} FCFA restants).",
            attempt.solde_fne ? std::to_string(*attempt.solde_fne) : std::string("?"));
}

/// The call as the configuration allows it: nothing leaves the program while the mode is "off" or no key is set.
outside::FneAnswer send(const FneConfig& config, const invoice_service::InvoiceDetails& facture,
    const std::optional<records::Boutique>& boutique, std::string_view moyen_paiement, std::optional<double> taux,
    std::string_view vendeur)
{
    // Each refusal here returns an answer without a body, so certifier stores it as a failed
    // attempt with this error.
    if (config.mode == fne_settings::MODE_OFF)
        return {.erreur = "Certification FNE non configurée sur cette instance."};
    if (config.api_key.empty())
        return {.erreur = "Clé API FNE absente : voir fne.json."};
    const core::Outcome<json> payload = construire_payload(facture, boutique, moyen_paiement, taux, config, vendeur);
    if (!payload.ok)
        return {.erreur = payload.message};
    return outside::sign_invoice(
        outside::fne_http_settings(config.base_url), config.chemin_certification, config.api_key, *payload.object);
}

// ---- One request at a time per invoice.

std::mutex in_flight_mutex;
// Ids of the invoices being sent by this process, guarded by in_flight_mutex; other processes do
// not see it.
std::set<std::int64_t> in_flight;

/// The right to send one invoice, held by one request of this process at a time.
class InvoiceClaim {
public:
    explicit InvoiceClaim(std::int64_t invoice_id) : m_invoice_id(invoice_id)
    {
        std::lock_guard lock(in_flight_mutex);
        // insert's second is false when the id is already present: the claim is not held, and the
        // destructor leaves the other holder's entry in place.
        m_held = in_flight.insert(invoice_id).second;
    }
    ~InvoiceClaim()
    {
        if (!m_held)
            return;
        std::lock_guard lock(in_flight_mutex);
        in_flight.erase(m_invoice_id);
    }
    // Not copyable, so an entry is erased by exactly one destructor.
    InvoiceClaim(const InvoiceClaim&) = delete;
    InvoiceClaim& operator=(const InvoiceClaim&) = delete;

    bool held() const { return m_held; }

private:
    std::int64_t m_invoice_id;
    bool m_held = false;
};

/// An accepted value that core::accept would take for a message (a text, and JSON, which converts to one).
template <class T>
core::Outcome<T> granted(T value)
{
    return core::Outcome<T>{.ok = true, .message = {}, .object = std::move(value)};
}

void journal_retry(db::Session& session, const FneCertification& attempt, int tentative)
{
    // The audit entry records the attempt number and either the platform's reference or the error.
    json details{{"statut", attempt.statut}, {"tentative", tentative}};
    if (attempt.statut == STATUT_OK)
        details["reference_dgi"] = attempt.reference_dgi.value_or("");
    else
        details["erreur"] = attempt.erreur.value_or("");
    audit::log({.action = "invoice.fne_retry", .entity = "invoice", .entity_id = attempt.invoice_id,
                   .details = std::move(details)},
        &session);
}

} // namespace

core::Outcome<std::string> moyen_de_paiement_fne(std::string_view method)
{
    // Example: " Orange Money " becomes "orange money" and maps to "mobile-money"; an empty method
    // maps to "cash" through "especes". A refusal quotes the method as given.
    std::string key = core::to_lower_utf8(core::trim(method));
    if (key.empty())
        key = "especes";
    for (const PlatformMethod& entry : PLATFORM_METHODS)
        if (std::find(std::begin(entry.keys), std::end(entry.keys), key) != std::end(entry.keys))
            return granted(std::string(entry.platform));
    return core::refuse<std::string>("Moyen de paiement inconnu de la plateforme FNE : " + std::string(method));
}

core::Outcome<std::string> code_taxe(double rate, const FneConfig& config)
{
    // Rounded to the nearest whole rate: 17.6 becomes 18 and "TVA", 0.4 becomes 0 and the
    // configured exemption code.
    const double whole = std::nearbyint(rate);
    if (whole == 0)
        return granted(config.code_exoneration);
    if (whole == 18)
        return granted(std::string("TVA"));
    if (whole == 9)
        return granted(std::string("TVAB"));
    // A rate that is not finite cannot be cast to an integer, so it is shown as given.
    const std::string shown =
        std::isfinite(whole) ? std::to_string(static_cast<long long>(whole)) : std::to_string(rate);
    return core::refuse<std::string>("Taux de taxe inconnu de la plateforme FNE : " + shown + " %");
}

double montant_hors_taxe(double total, int rate)
{
    if (rate == 0)
        return total;
    // Removes the tax and rounds to cents: 11800 at 18 % gives 10000, and 1000 at 18 % gives
    // 847.46.
    return std::round(total / (1.0 + rate / 100.0) * 100.0) / 100.0;
}

core::Outcome<json> construire_payload(const invoice_service::InvoiceDetails& facture,
    const std::optional<records::Boutique>& boutique, std::string_view moyen_paiement, std::optional<double> taux,
    const FneConfig& config, std::string_view vendeur)
{
    // Without a rate from the caller the configured default applies.
    const double rate = taux.value_or(config.taux_taxe);
    // Checks run in order: shop, client presence, client fields, payment method, tax rate; the
    // first failure is the refusal.
    if (const std::optional<std::string> problem = shop_problem(boutique))
        return core::refuse<json>(*problem);
    if (!facture.client)
        return core::refuse<json>("Facture sans client : certification impossible.");
    const records::Client& client = *facture.client;
    // nom then prenom; with one of them blank the trims drop the joining space.
    const std::string name = core::trim(core::trim(client.nom) + " " + trimmed(client.prenom));
    const std::string phone = core::trim(client.phone);
    const std::string email = trimmed(client.email);
    const std::string ncc = trimmed(client.ncc);
    if (const std::optional<std::string> missing = missing_client_fields(name, phone, email))
        return core::refuse<json>(*missing);

    // The method first: an invoice wrong on both counts is refused for its method.
    const core::Outcome<std::string> method = moyen_de_paiement_fne(moyen_paiement);
    if (!method.ok)
        return core::refuse<json>(method.message);
    const core::Outcome<std::string> tax = code_taxe(rate, config);
    if (!tax.ok)
        return core::refuse<json>(tax.message);

    // The whole invoice is one item of quantity 1; its amount uses the rate rounded as code_taxe
    // rounds it, so tax code and pre-tax amount agree.
    const json item{{"taxes", json::array({*tax.object})}, {"description", designation(facture.repair)},
        {"quantity", 1},
        {"amount", montant_hors_taxe(facture.invoice.total_amount, static_cast<int>(std::nearbyint(rate)))}};
    // B2B when the client has an NCC, which is then sent as clientNcc; otherwise B2C. boutique is
    // present here because shop_problem refuses an absent one.
    json body{{"invoiceType", "sale"}, {"paymentMethod", *method.object}, {"template", ncc.empty() ? "B2C" : "B2B"},
        {"isRne", false}, {"clientCompanyName", name}, {"clientPhone", phone}, {"clientEmail", email},
        {"pointOfSale", trimmed(boutique->fne_point_vente)}, {"establishment", trimmed(boutique->fne_etablissement)},
        {"items", json::array({item})}};
    if (!ncc.empty())
        body["clientNcc"] = ncc;
    if (const std::string seller = core::trim(vendeur); !seller.empty())
        body["clientSellerName"] = seller;
    return granted(std::move(body));
}

FneCertification certifier(db::Session& session, const invoice_service::InvoiceDetails& facture,
    const std::optional<records::Boutique>& boutique, std::string_view moyen_paiement, std::optional<double> taux,
    std::string_view vendeur)
{
    const FneConfig config = fne_settings::get_fne_config();
    const double rate = taux.value_or(config.taux_taxe);
    const std::string seller = core::trim(vendeur);
    // Every attempt starts as a failure; only read_success sets it to ok. The rate is stored
    // rounded, and a non-finite rate is stored as none.
    FneCertification attempt{.invoice_id = facture.invoice.id, .statut = std::string(STATUT_ECHEC),
        .mode = config.mode, .created_at = core::now_utc(),
        .taux_taxe = std::isfinite(rate) ? std::optional<std::int64_t>(std::llround(rate)) : std::nullopt,
        .vendeur = seller.empty() ? std::nullopt : std::optional(seller)};

    const outside::FneAnswer answer = send(config, facture, boutique, moyen_paiement, rate, seller);
    // No body means a configuration refusal, a payload refusal or a failed call; echec_reseau is
    // copied so the retry job can pick the invoice up.
    if (!answer.body) {
        attempt.erreur = core::utf8_prefix(answer.erreur, MAX_ERREUR_LENGTH);
        attempt.echec_reseau = answer.echec_reseau;
        core::logger(LOGGER)->warn(
            "Certification FNE refusée (facture {}) : {}", facture.invoice.reference, answer.erreur);
        return store(session, std::move(attempt));
    }
    const json& reply = *answer.body;
    const std::string reply_text = outside::json_body(reply);
    attempt.reponse = core::utf8_prefix(reply_text, MAX_REPONSE_LENGTH);
    std::string reference = outside::json_text(reply, "reference");
    // A reply without a non-blank reference is stored as a failure, with the reply text in the
    // error.
    if (core::trim(reference).empty()) {
        attempt.erreur = core::utf8_prefix("Réponse sans référence de facture : " + reply_text, MAX_ERREUR_LENGTH);
        return store(session, std::move(attempt));
    }
    read_success(attempt, reply, std::move(reference));
    return store(session, std::move(attempt));
}

FneCertification certifier_facture(db::Session& session, const invoice_service::InvoiceDetails& facture,
    std::optional<double> taux, std::string_view vendeur)
{
    std::optional<records::Boutique> boutique;
    if (facture.repair.boutique_id)
        boutique = boutique_service::find_boutique(session, *facture.repair.boutique_id);
    // Without a payment the deposit alone was received, in cash.
    const std::string method = facture.payments.empty() ? std::string() : facture.payments.back().method;
    return certifier(session, facture, boutique, method.empty() ? "especes" : method, taux, vendeur);
}

std::optional<FneCertification> derniere_certification(db::Session& session, std::int64_t invoice_id)
{
    return latest(session, invoice_id, false);
}

std::optional<FneCertification> certification_valide(db::Session& session, std::int64_t invoice_id)
{
    return latest(session, invoice_id, true);
}

core::Outcome<FneCertification> demander_certification(db::Session& session, std::int64_t invoice_id,
    std::optional<double> taux, std::string_view vendeur)
{
    // The claim is taken before any read and released when this function returns, after the
    // attempt is stored; a second request meanwhile gets DEJA_EN_COURS.
    const InvoiceClaim claim(invoice_id);
    if (!claim.held())
        return core::refuse<FneCertification>(std::string(DEJA_EN_COURS));
    // Read with the claim held: a request that certified it a moment ago has stored its success by now.
    if (const std::optional<FneCertification> valid = certification_valide(session, invoice_id))
        return core::refuse<FneCertification>(
            "Facture déjà certifiée (" + valid->reference_dgi.value_or("") + ").");
    const std::optional<invoice_service::InvoiceDetails> facture = invoice_service::get_invoice(session, invoice_id);
    if (!facture)
        return core::refuse<FneCertification>("Facture introuvable");
    // Accepted whenever an attempt was made; the caller reads statut to learn whether it
    // succeeded.
    return core::accept(certifier_facture(session, *facture, taux, vendeur));
}

std::chrono::minutes delai_relance(int echecs)
{
    // With an initial delay D: 1 failure waits D, 2 wait 2D, 3 wait 4D, never more than
    // RELANCE_DELAI_MAX. The loop stops once the cap is reached.
    std::chrono::minutes delay = RELANCE_DELAI_INITIAL;
    for (int i = 1; i < echecs && delay < RELANCE_DELAI_MAX; ++i)
        delay *= 2;
    return std::min(delay, RELANCE_DELAI_MAX);
}

std::vector<RelanceEnAttente> relances_en_attente(db::Session& session, std::optional<std::int64_t> invoice_id)
{
    // The invoice's latest attempt failed for a network reason; the failures in a row are those after its last
    // attempt that was not one. Attempts are appended in time order, so the latest is the one of highest id: a
    // single probe of the invoice's index, made before the other checks.
    SQLite::Statement query = session.prepare(std::string(
        "SELECT f.invoice_id, f.created_at, f.taux_taxe, f.vendeur, "
        "(SELECT COUNT(*) FROM fne_certifications AS g WHERE g.invoice_id = f.invoice_id AND g.echec_reseau = 1 "
        "AND g.id > COALESCE((SELECT MAX(h.id) FROM fne_certifications AS h WHERE h.invoice_id = f.invoice_id "
        "AND h.echec_reseau = 0), 0)) "
        "FROM fne_certifications AS f JOIN invoices AS i ON i.id = f.invoice_id "
        "WHERE f.echec_reseau = 1 "
        "AND NOT EXISTS (SELECT 1 FROM fne_certifications AS l WHERE l.invoice_id = f.invoice_id AND l.id > f.id) "
        "AND i.status <> :cancelled "
        "AND NOT EXISTS (SELECT 1 FROM fne_certifications AS o WHERE o.invoice_id = f.invoice_id "
        "AND o.statut = 'ok')") +
        (invoice_id ? " AND f.invoice_id = :invoice_id" : "") + " ORDER BY f.invoice_id");
    // Cancelled invoices are never retried. Example for the failure count: attempts 10 network, 11
    // other, 12 network, 13 network give a count of 2, those after id 11.
    db::bind(query, ":cancelled", invoice_service::CANCELLED);
    if (invoice_id)
        db::bind(query, ":invoice_id", *invoice_id);
    std::vector<RelanceEnAttente> pending;
    while (query.executeStep()) {
        RelanceEnAttente relance{.invoice_id = query.getColumn(0).getInt64(),
            .echecs = query.getColumn(4).getInt(), .taux_taxe = db::read_optional_int(query.getColumn(2)),
            .vendeur = db::read_text(query.getColumn(3))};
        // The retry is due once the delay for the failure count has passed since the latest
        // attempt.
        relance.prochaine = db::read_datetime(query.getColumn(1)) + delai_relance(relance.echecs);
        pending.push_back(std::move(relance));
    }
    return pending;
}

int relancer_certifications(db::Session& session, core::DateTime now)
{
    // While certification is inactive nothing is tried, and the pending attempts stay as they are.
    if (!fne_settings::fne_active())
        return 0;
    int tried = 0;
    for (const RelanceEnAttente& relance : relances_en_attente(session)) {
        if (relance.prochaine > now)
            continue;
        const std::optional<double> taux =
            relance.taux_taxe ? std::optional<double>(static_cast<double>(*relance.taux_taxe)) : std::nullopt;
        const core::Outcome<FneCertification> attempt =
            demander_certification(session, relance.invoice_id, taux, relance.vendeur);
        if (!attempt.ok)
            continue;  // a staff member's request is sending it right now, or has just certified it
        // The attempt number is the failures so far plus this one.
        journal_retry(session, *attempt.object, relance.echecs + 1);
        ++tried;
        // The platform is still out of reach: the others would wait out the same time-out, one after the other,
        // holding up the scheduler's other jobs. They stay due for the next round.
        if (attempt.object->echec_reseau)
            break;
    }
    return tried;
}

void run_retry_job()
{
    const auto log = core::logger("orva.scheduler");
    try {
        // Each run opens its own session; any exception is logged and not rethrown, so the
        // scheduler keeps running.
        db::Session session;
        if (const int tried = relancer_certifications(session, core::now_utc()); tried > 0)
            log->info("Certifications FNE relancées : {}", tried);
    } catch (const std::exception& e) {
        log->error("Échec de la relance des certifications FNE : {}", e.what());
    }
}

} // namespace fne_service
