#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/outcome.h"
#include "db/forward.h"
#include "records/client.h"
#include "records/invoice.h"
#include "records/repair.h"
#include "services/cash_service.h"
#include "services/scoping.h"

// Invoices and payments: the invoice raised from a finished repair, the payments that settle it (each one landing in
// the open cash session of the repair's shop), its cancellation while nothing was received, and the overview of
// every payment taken. Each writing operation takes the caller's session and writes in one IMMEDIATE transaction
// with its checks and its journal entry inside. Shop scoping is the callers' concern.
namespace invoice_service {

inline constexpr std::string_view REFERENCE_PREFIX = "FAC";
inline constexpr int DEFAULT_LIST_LIMIT = 200;
inline constexpr std::string_view CANCELLED = "cancelled";
/// A repair is invoiced once it is ready or delivered.
inline constexpr std::string_view INVOICEABLE_STATUSES[] = {"prêt", "livré"};
/// What may be received beyond the total, for rounding: 0.5 %.
inline constexpr double OVERPAYMENT_TOLERANCE = 1.005;

inline constexpr std::string_view DEFAULT_METHOD = "cash";
inline constexpr std::size_t MAX_METHOD_LENGTH = 40;
inline constexpr std::size_t MAX_REFERENCE_LENGTH = 80;
inline constexpr std::size_t MAX_NOTE_LENGTH = 255;

struct MethodLabel {
    std::string_view key;
    std::string_view label;
};

/// The payment-method keys the system recognises, with their French labels. A method is a free key all the same;
/// "cash" is the only one with a meaning of its own (the drawer counts it).
inline constexpr MethodLabel PAYMENT_METHOD_LABELS[] = {
    {"cash", "Espèces"}, {"card", "Carte"}, {"mobile", "Mobile Money"}, {"mobile_money", "Mobile Money"},
    {"transfer", "Virement"}, {"check", "Chèque"}, {"wave", "Wave"}, {"orange_money", "Orange Money"},
    {"om", "Orange Money"}, {"mtn_money", "MTN Money"}, {"mtn", "MTN Money"}, {"moov_money", "Moov Money"},
    {"moov", "Moov Money"}};

/// A payment's shop in SQL, over "payments AS p" with PAYMENT_SHOP_JOINS: its invoice's repair's shop, else its
/// counter sale's, else its cash session's.
inline constexpr const char* PAYMENT_SHOP =
    "CASE WHEN p.invoice_id IS NOT NULL THEN r.boutique_id WHEN p.sale_id IS NOT NULL THEN s.boutique_id "
    "ELSE cs.boutique_id END";
inline constexpr const char* PAYMENT_SHOP_JOINS =
    " LEFT JOIN invoices AS i ON i.id = p.invoice_id LEFT JOIN sales AS s ON s.id = p.sale_id"
    " LEFT JOIN repairs AS r ON r.id = i.repair_id LEFT JOIN cash_sessions AS cs ON cs.id = p.cash_session_id";

/// The label of a key; a key outside the table as itself with its first letter upper-case and the rest lower-case.
std::string method_label(std::string_view key);
/// The key as stored: trimmed and lower-cased, "cash" when that leaves nothing.
std::string normalise_method(std::string_view method);
/// True for a repair status from which an invoice may be raised.
bool is_invoiceable(std::string_view repair_status);

/// A payment as a form or the API gives it.
struct PaymentCreate {
    double amount = 0.0;
    std::string method = std::string(DEFAULT_METHOD);
    std::optional<std::string> reference;  // the transaction number of a card, transfer or mobile-money payment
    std::optional<std::string> note;
};

/// The refusal of a payment that takes what was paid beyond the total and its 0.5 % tolerance ("Trop perçu : reste
/// à payer = {remaining}", the remainder as a whole number); nothing when the payment fits. Invoices and counter
/// sales share the rule.
std::optional<std::string> overpayment_refusal(double paid_amount, double amount, double total_amount);

/// Stores a payment inside the caller's write transaction and answers it with its id.
records::Payment insert_payment(db::Session& session, records::Payment payment);

/// Normalises the method and refuses an amount not above 0 or not a number ("Montant doit être > 0") and texts
/// over their length ("Référence : 80 caractères maximum", "Note : 255 caractères maximum", "Méthode : ...").
core::Outcome<PaymentCreate> validate(PaymentCreate input);

/// The repair an invoice was raised from, as lists show it.
struct RepairLink {
    std::int64_t id = 0;
    std::string reference;
    std::optional<std::int64_t> boutique_id;
};

/// An invoice of a list, with its repair; its client comes from clients_of.
struct ListedInvoice {
    records::Invoice invoice;
    RepairLink repair;
    std::optional<std::int64_t> client_boutique_id;
};

/// Each criterion applies only when given.
struct InvoiceFilter {
    std::optional<std::string> status;
    std::optional<std::int64_t> client_id;
    /// The invoices a user of that shop may see: those whose repair, or else whose client, belongs to that shop or
    /// to none (the shop-scoping rule).
    std::optional<std::int64_t> visible_to_shop;
    int limit = DEFAULT_LIST_LIMIT;
    int offset = 0;
};

/// Invoices matching the filter, newest first.
std::vector<ListedInvoice> list_invoices(db::Session& session, const InvoiceFilter& filter = {});
/// The clients of listed invoices, with one query.
std::map<std::int64_t, records::Client> clients_of(db::Session& session, std::span<const ListedInvoice> invoices);

/// An invoice with everything its page shows.
struct InvoiceDetails {
    records::Invoice invoice;
    records::Repair repair;
    std::optional<records::Client> client;
    std::vector<records::Payment> payments;  // oldest first
};

/// The invoice with its repair, client and payments.
std::optional<InvoiceDetails> get_invoice(db::Session& session, std::int64_t invoice_id);
/// The repair's invoice in any status, cancelled included.
std::optional<records::Invoice> get_invoice_for_repair(db::Session& session, std::int64_t repair_id);

/// Raises the repair's invoice ("Facture créée"): its total is the final cost when set (0 included), else the
/// estimate plus the components used; the deposit counts as already paid. Refuses an unknown repair ("Réparation
/// introuvable"), a repair neither ready nor delivered ("La réparation doit être en statut 'prêt' ou 'livré'
/// (actuel : {status})"), a repair that already has an invoice, even cancelled ("Facture déjà existante
/// ({reference})", with that invoice), and a write the database refuses ("Erreur lors de la création : {error}").
core::Outcome<records::Invoice> create_invoice_for_repair(db::Session& session, std::int64_t repair_id);

/// Records a payment ("Paiement enregistré") in the open cash session of the repair's shop, with the invoice's new
/// paid amount and status and the journal entry "invoice.paid", in one transaction. Refuses an unknown invoice
/// ("Facture introuvable"), a cancelled one ("Facture annulée"), invalid input (validate), a payment beyond the
/// total and its 0.5 % tolerance ("Trop perçu : reste à payer = {remaining}"), no open session (NO_OPEN_SESSION)
/// and a write the database refuses ("Erreur lors du paiement : {error}").
core::Outcome<records::Payment> add_payment(db::Session& session, std::int64_t invoice_id, PaymentCreate input,
    std::optional<std::int64_t> user_id);

/// Cancels an invoice ("Annulée") and writes the journal entry "invoice.cancelled". Refuses an unknown invoice
/// ("Facture introuvable"), one that received anything, deposit included ("Impossible : la facture a déjà reçu des
/// paiements"), and a write the database refuses ("Erreur lors de l'annulation : {error}").
core::Outcome<> cancel_invoice(db::Session& session, std::int64_t invoice_id, std::optional<std::int64_t> user_id);

/// A payment as lists show it: what it paid, and for whom.
struct PaymentRow {
    records::Payment payment;
    std::optional<std::string> invoice_reference;
    std::optional<std::int64_t> client_id;  // the client of its invoice or sale
    std::optional<std::string> sale_reference;
};

inline constexpr int OVERVIEW_LIMIT = 500;
inline constexpr int DEFAULT_OVERVIEW_DAYS = 30;

struct PaymentFilter {
    std::optional<std::string> method;  // the exact key
    int days = DEFAULT_OVERVIEW_DAYS;
    /// That shop's payments only: a payment belongs to the shop of its invoice's repair, else of its sale, else of
    /// its cash session.
    std::optional<std::int64_t> boutique_id;
    int limit = OVERVIEW_LIMIT;
};

struct PaymentOverview {
    std::vector<PaymentRow> payments;  // newest first, at most the filter's limit
    /// Over every matching payment, not only the listed ones; largest total first.
    std::vector<cash_service::MethodTotal> totals_by_method;
    double grand_total = 0.0;
};

/// The payments of invoices and sales taken in the last days, with their totals by method.
PaymentOverview payments_overview(db::Session& session, const PaymentFilter& filter);
/// A cash session's payments, oldest first.
std::vector<PaymentRow> session_payments(db::Session& session, std::int64_t session_id);
/// The clients of listed payments, with one query.
std::map<std::int64_t, records::Client> clients_of(db::Session& session, std::span<const PaymentRow> payments);

/// The payments of a counter sale, oldest first.
std::vector<records::Payment> sale_payments(db::Session& session, std::int64_t sale_id);

/// An invoice takes its repair's shop, else its client's.
scoping::ShopLinks shop_links(const InvoiceDetails& details);
scoping::ShopLinks shop_links(const ListedInvoice& listed);

} // namespace invoice_service
