#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/outcome.h"
#include "db/forward.h"
#include "records/boutique.h"
#include "records/cash.h"
#include "records/client.h"
#include "records/component.h"
#include "records/invoice.h"
#include "records/sale.h"
#include "records/user.h"
#include "services/invoice_service.h"
#include "services/scoping.h"

// Counter sales: a cart rung up in the open cash session of its shop, its stock items taken from stock, its
// payments landing in the open session of its shop, its cancellation (stock given back) while nothing is paid, and
// the lookup of a sale from its ticket. Each writing operation takes the caller's session and writes in one
// IMMEDIATE transaction with its checks and its journal entry inside. Shop scoping is the callers' concern.
namespace sale_service {

inline constexpr std::string_view REFERENCE_PREFIX = "TKT";
inline constexpr std::string_view OPEN = "open";
inline constexpr std::string_view PARTIAL = "partial";
inline constexpr std::string_view PAID = "paid";
inline constexpr std::string_view CANCELLED = "cancelled";

inline constexpr int DEFAULT_LIST_DAYS = 30;
inline constexpr int DEFAULT_LIST_LIMIT = 200;
inline constexpr std::size_t MAX_LABEL_LENGTH = 180;
inline constexpr std::int64_t MAX_QUANTITY = 9999;
inline constexpr std::size_t MAX_LINES = 200;
inline constexpr std::size_t MAX_NOTES_LENGTH = 2000;

inline constexpr std::string_view NO_OPEN_SESSION =
    "Aucune session de caisse ouverte. Ouvrez une session avant d'encaisser une vente.";
inline constexpr std::string_view EMPTY_CART = "Le panier est vide";

/// A cart line: a stock item (component_id) or a free line typed at the counter.
struct SaleLineCreate {
    std::optional<std::int64_t> component_id;
    std::string label;
    double unit_price = 0.0;
    std::int64_t quantity = 1;
};

/// A whole cart.
struct SaleCreate {
    std::optional<std::int64_t> client_id;
    double discount = 0.0;
    std::optional<std::string> notes;
    std::vector<SaleLineCreate> lines;
};

/// Trims the label and refuses a blank one ("Le libellé ne peut être vide"), a label over 180 characters, a unit
/// price below 0 or not a finite number, and a quantity outside 1 to 9999; the problems joined with "; ".
core::Outcome<SaleLineCreate> validate(SaleLineCreate input);
/// Validates each line ("Ligne {n} : {problems}"), then refuses more than 200 lines, a discount below 0 or not a
/// finite number, and notes over 2000 characters; notes are trimmed, none when empty. An empty cart passes here:
/// create_sale refuses it after looking for the open session, in the order the counter expects.
core::Outcome<SaleCreate> validate(SaleCreate input);

/// A sale's line with the stock item it names, when that item still exists.
struct LineDetails {
    records::SaleLine line;
    std::optional<records::Component> component;
};

/// A sale with everything its page and its ticket show.
struct SaleDetails {
    records::Sale sale;
    std::vector<LineDetails> lines;              // in order of id
    std::vector<records::Payment> payments;      // oldest first
    std::optional<records::Client> client;
    std::optional<records::User> seller;
    std::optional<records::Boutique> boutique;
    std::optional<records::CashSession> cash_session;
};

/// The sale with its lines (and their stock items), payments, client, seller, shop and cash session.
std::optional<SaleDetails> get_sale(db::Session& session, std::int64_t sale_id);

/// The sale a scanned or typed text names: trimmed and upper-cased, "/" read as a blank, the first word that
/// begins with "TKT-" (else the whole text) is the reference. So a ticket link ending with the reference, or a
/// reference typed in lower case, finds its sale. None for an empty text or an unknown reference.
std::optional<SaleDetails> get_sale_by_reference(db::Session& session, std::string_view text);

/// Each criterion applies only when given.
struct SaleFilter {
    /// The sales a user of that shop may see: those whose own shop, or else whose client's, is that shop or none
    /// (the shop-scoping rule).
    std::optional<std::int64_t> visible_to_shop;
    std::optional<std::string> status;
    std::optional<std::int64_t> cash_session_id;
    /// Sales created within that many days, counted back from now (UTC).
    int days = DEFAULT_LIST_DAYS;
    int limit = DEFAULT_LIST_LIMIT;
    int offset = 0;
};

/// A sale of a list, with the number of its lines and the first line's label; its client comes from clients_of
/// and its seller from the staff's names.
struct ListedSale {
    records::Sale sale;
    std::int64_t n_lines = 0;
    std::string first_label;
};

/// Sales matching the filter, newest first.
std::vector<ListedSale> list_sales(db::Session& session, const SaleFilter& filter = {});
/// The clients of listed sales, with one query.
std::map<std::int64_t, records::Client> clients_of(db::Session& session, std::span<const ListedSale> sales);

/// Rings up a cart ("Vente {reference} créée"): the sale in the open cash session of the shop (without a shop, the
/// session opened last of any shop, whose shop the sale then takes), its lines, one "sale" movement per stock line
/// and the journal entry "sale.created", in one transaction; a new sale is "open". Refuses, in this order, invalid
/// input (validate), no open session (NO_OPEN_SESSION), an empty cart (EMPTY_CART), for each stock item in the
/// order first met with its quantities added up over the lines: a missing one ("Composant #{id} introuvable"), an
/// inactive one ("Composant inactif : {name}"), too few in stock ("Stock insuffisant pour '{name}' (demandé
/// {wanted}, disponible {quantity})"); then an unknown client ("Client #{id} introuvable") and a write the database
/// refuses ("Erreur création vente : {error}"). Every check runs before anything is written, and each stock
/// decrement is conditional, so two simultaneous sales of the last unit never both pass.
core::Outcome<records::Sale> create_sale(db::Session& session, SaleCreate input, std::optional<std::int64_t> user_id,
    std::optional<std::int64_t> boutique_id);

/// Records a payment ("Paiement enregistré") in the open cash session of the sale's shop, with the sale's new paid
/// amount and status and the journal entry "sale.paid", in one transaction. Refuses an unknown sale ("Vente
/// introuvable"), a cancelled one ("Vente annulée"), an amount not above 0 or not a number ("Le montant doit être
/// strictement positif"), texts over their length (invoice_service::validate), a payment beyond the total and its
/// 0.5 % tolerance ("Trop perçu : reste à payer = {remaining}"), no open session (cash_service::NO_OPEN_SESSION)
/// and a write the database refuses ("Erreur paiement : {error}").
core::Outcome<records::Payment> add_payment(db::Session& session, std::int64_t sale_id,
    invoice_service::PaymentCreate input, std::optional<std::int64_t> user_id);

/// Cancels a sale ("Vente {reference} annulée, stock restitué"): each stock line's quantity goes back with an
/// "adjust" movement "Annulation vente {reference}" (an item deleted since is skipped), the status becomes
/// "cancelled" and the journal entry "sale.cancelled" is written, in one transaction. Refuses an unknown sale
/// ("Vente introuvable"), a cancelled one ("Vente déjà annulée"), one that received a payment ("Impossible : des
/// paiements ont été enregistrés. Procédez d'abord à un remboursement.") and a write the database refuses
/// ("Erreur annulation : {error}").
core::Outcome<> cancel_sale(db::Session& session, std::int64_t sale_id, std::optional<std::int64_t> user_id,
    const std::optional<std::string>& reason = std::nullopt);

/// Today's sales that are not cancelled.
struct TodaySummary {
    std::int64_t count = 0;
    double total = 0.0;
};

/// The number and total of the sales created today (the server's date, against the stored UTC date), of that
/// shop only when one is given.
TodaySummary today_summary(db::Session& session, std::optional<std::int64_t> boutique_id);

/// A sale belongs to its own shop, else to its client's.
scoping::ShopLinks shop_links(const SaleDetails& details);

} // namespace sale_service
