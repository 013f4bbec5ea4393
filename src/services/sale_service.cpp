/*
 * Rings up sales at the till and then takes payments on them or cancels them. Each write goes
 * through a public function that validates, then runs a private *_in_transaction helper inside
 * storage_errors::write_or_refuse. That helper opens a transaction, rereads the sale or the stock,
 * checks, writes, logs to the journal through the same session and commits last, so any earlier
 * refusal leaves nothing stored. Stock is checked before anything is written and taken line by
 * line as the lines are stored. Reads rebuild a sale with its lines, components, payments and
 * related records, or list sales with a line count and first label per row.
 */
#include "services/sale_service.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/calendar.h"
#include "core/clock.h"
#include "core/text.h"
#include "db/session.h"
#include "db/values.h"
#include "services/audit.h"
#include "services/boutique_service.h"
#include "services/cash_service.h"
#include "services/client_service.h"
#include "services/component_service.h"
#include "services/references.h"
#include "services/stock_movements.h"
#include "services/storage_errors.h"
#include "services/user_service.h"
#include "services/validation.h"

namespace sale_service {

using records::Payment;
using records::Sale;
using records::SaleLine;

namespace {

// The order of these columns is the index order read_sale uses (0 to 13); list_sales appends two
// more columns after them, read at SALE_COLUMN_COUNT and SALE_COLUMN_COUNT + 1, so both constants
// must change together.
constexpr const char* SALE_COLUMNS =
    "s.id, s.reference, s.boutique_id, s.client_id, s.user_id, s.cash_session_id, s.subtotal, s.discount, "
    "s.total_amount, s.paid_amount, s.status, s.notes, s.created_at, s.updated_at";
constexpr int SALE_COLUMN_COUNT = 14;

Sale read_sale(const SQLite::Statement& row)
{
    return Sale{
        .id = row.getColumn(0).getInt64(),
        .reference = db::read_text(row.getColumn(1)),
        .boutique_id = db::read_optional_int(row.getColumn(2)),
        .client_id = db::read_optional_int(row.getColumn(3)),
        .user_id = db::read_optional_int(row.getColumn(4)),
        .cash_session_id = db::read_optional_int(row.getColumn(5)),
        .subtotal = row.getColumn(6).getDouble(),
        .discount = row.getColumn(7).getDouble(),
        .total_amount = row.getColumn(8).getDouble(),
        .paid_amount = row.getColumn(9).getDouble(),
        .status = db::read_text(row.getColumn(10)),
        .notes = db::read_optional_text(row.getColumn(11)),
        .created_at = db::read_datetime(row.getColumn(12)),
        .updated_at = db::read_datetime(row.getColumn(13)),
    };
}

// Reads the columns in the order lines_of selects them: id, sale_id, component_id, label,
// unit_price, quantity, line_total.
SaleLine read_line(const SQLite::Statement& row)
{
    return SaleLine{
        .id = row.getColumn(0).getInt64(),
        .sale_id = row.getColumn(1).getInt64(),
        .component_id = db::read_optional_int(row.getColumn(2)),
        .label = db::read_text(row.getColumn(3)),
        .unit_price = row.getColumn(4).getDouble(),
        .quantity = row.getColumn(5).getInt64(),
        .line_total = row.getColumn(6).getDouble(),
    };
}

// The condition text is spliced into the SQL as given, and only the value is bound under `name`;
// the first matching row is returned, or nothing when none matches.
std::optional<Sale> find_sale_where(db::Session& session, const char* condition, const char* name,
    const auto& value)
{
    SQLite::Statement query =
        session.prepare(std::string("SELECT ") + SALE_COLUMNS + " FROM sales AS s WHERE " + condition);
    db::bind(query, name, value);
    if (!query.executeStep())
        return std::nullopt;
    return read_sale(query);
}

std::optional<Sale> find_sale(db::Session& session, std::int64_t sale_id)
{
    return find_sale_where(session, "s.id = :id", ":id", sale_id);
}

std::vector<SaleLine> lines_of(db::Session& session, std::int64_t sale_id)
{
    // Ordering by id returns the lines in the order store_lines inserted them, which is the cart's
    // order.
    SQLite::Statement query = session.prepare(
        "SELECT id, sale_id, component_id, label, unit_price, quantity, line_total FROM sale_lines "
        "WHERE sale_id = :id ORDER BY id");
    db::bind(query, ":id", sale_id);
    std::vector<SaleLine> lines;
    while (query.executeStep())
        lines.push_back(read_line(query));
    return lines;
}

/// An amount field: a finite number at or above 0.
bool is_amount(double value)
{
    // isfinite rejects NaN and both infinities, which a plain `value >= 0` would let infinity
    // through.
    return std::isfinite(value) && value >= 0;
}

// ---- Ringing up.

/// A stock item of the cart with the quantity wanted over all its lines.
struct Wanted {
    std::int64_t component_id = 0;
    std::int64_t quantity = 0;
};

/// The stock items in the order first met, two lines of one item added together.
std::vector<Wanted> wanted_items(const std::vector<SaleLineCreate>& lines)
{
    std::vector<Wanted> wanted;
    for (const SaleLineCreate& line : lines) {
        if (!line.component_id)
            continue;
        const auto found = std::find_if(wanted.begin(), wanted.end(),
            [&line](const Wanted& item) { return item.component_id == *line.component_id; });
        if (found == wanted.end())
            wanted.push_back({.component_id = *line.component_id, .quantity = line.quantity});
        else
            found->quantity += line.quantity;
    }
    return wanted;
}

std::string short_of_stock(const records::Component& component, std::int64_t wanted)
{
    // Example: "Stock insuffisant pour 'Écran' (demandé 5, disponible 2)", where the available
    // count is the component's quantity as just read.
    return "Stock insuffisant pour '" + component.name + "' (demandé " + std::to_string(wanted) + ", disponible " +
           std::to_string(component.quantity) + ")";
}

/// The first refusal the stock gives the cart, in the order the items are first met; nothing when it can be sold.
std::optional<std::string> stock_problem(db::Session& session, const std::vector<Wanted>& wanted)
{
    // Per item, the checks run in the order existence, active flag, quantity, and the first
    // failing item ends the loop.
    for (const Wanted& item : wanted) {
        const std::optional<records::Component> component = component_service::get_component(session, item.component_id);
        if (!component)
            return "Composant #" + std::to_string(item.component_id) + " introuvable";
        if (!component->actif)
            return "Composant inactif : " + component->name;
        if (component->quantity < item.quantity)
            return short_of_stock(*component, item.quantity);
    }
    return std::nullopt;
}

bool reference_taken(db::Session& session, const std::string& reference)
{
    // Used as the predicate that rejects drawn references already present in sales.
    SQLite::Statement query = session.prepare("SELECT 1 FROM sales WHERE reference = :reference");
    db::bind(query, ":reference", reference);
    return query.executeStep();
}

// Stores every field as given and returns the sale with the id the database assigned; nothing else
// is changed.
Sale insert_sale(db::Session& session, Sale sale)
{
    SQLite::Statement insert = session.prepare(
        "INSERT INTO sales (reference, boutique_id, client_id, user_id, cash_session_id, subtotal, discount, "
        "total_amount, paid_amount, status, notes, created_at, updated_at) VALUES (:reference, :boutique_id, "
        ":client_id, :user_id, :cash_session_id, :subtotal, :discount, :total_amount, :paid_amount, :status, :notes, "
        ":created_at, :updated_at)");
    db::bind(insert, ":reference", sale.reference);
    db::bind(insert, ":boutique_id", sale.boutique_id);
    db::bind(insert, ":client_id", sale.client_id);
    db::bind(insert, ":user_id", sale.user_id);
    db::bind(insert, ":cash_session_id", sale.cash_session_id);
    db::bind(insert, ":subtotal", sale.subtotal);
    db::bind(insert, ":discount", sale.discount);
    db::bind(insert, ":total_amount", sale.total_amount);
    db::bind(insert, ":paid_amount", sale.paid_amount);
    db::bind(insert, ":status", sale.status);
    db::bind(insert, ":notes", sale.notes);
    db::bind(insert, ":created_at", sale.created_at);
    db::bind(insert, ":updated_at", sale.updated_at);
    insert.exec();
    sale.id = session.last_insert_id();
    return sale;
}

void insert_line(db::Session& session, const SaleLine& line)
{
    SQLite::Statement insert = session.prepare(
        "INSERT INTO sale_lines (sale_id, component_id, label, unit_price, quantity, line_total) "
        "VALUES (:sale_id, :component_id, :label, :unit_price, :quantity, :line_total)");
    db::bind(insert, ":sale_id", line.sale_id);
    db::bind(insert, ":component_id", line.component_id);
    db::bind(insert, ":label", line.label);
    db::bind(insert, ":unit_price", line.unit_price);
    db::bind(insert, ":quantity", line.quantity);
    db::bind(insert, ":line_total", line.line_total);
    insert.exec();
}

// The sum of unit_price × quantity over all lines, before any discount. Example: 2 × 10.5 + 1 × 4
// = 25.
double lines_total(const std::vector<SaleLineCreate>& lines)
{
    double total = 0.0;
    for (const SaleLineCreate& line : lines)
        total += line.unit_price * static_cast<double>(line.quantity);
    return total;
}

/// The sale as the cart makes it, not stored yet.
Sale new_sale(db::Session& session, const SaleCreate& cart, std::optional<std::int64_t> user_id,
    std::optional<std::int64_t> boutique_id, const records::CashSession& drawer)
{
    // One timestamp serves both created_at and updated_at, so a new sale shows the same value in
    // both.
    const core::DateTime now = core::now_utc();
    Sale sale{.reference = references::make_unused_reference(REFERENCE_PREFIX,
                  [&session](const std::string& drawn) { return reference_taken(session, drawn); }),
        // A seller of no shop sells at the till found open: the sale is that till's shop's, like its payments.
        .boutique_id = boutique_id ? boutique_id : drawer.boutique_id,
        .client_id = cart.client_id, .user_id = user_id, .cash_session_id = drawer.id, .discount = cart.discount,
        .status = std::string(OPEN), .notes = cart.notes, .created_at = now, .updated_at = now};
    // The total is set from the lines before the status is recomputed, so the status is computed
    // on a sale whose total is already known.
    sale.recompute_total(lines_total(cart.lines));
    sale.recompute_status();
    return sale;
}

/// Stores the lines and takes each stock line from stock; the refusal of an item that ran short meanwhile.
std::optional<std::string> store_lines(db::Session& session, const Sale& sale, const std::vector<SaleLineCreate>& lines)
{
    // One movement description serves every line of the sale, its note naming the sale's
    // reference.
    const records::StockMovement movement{
        .reason = "sale", .user_id = sale.user_id, .note = "Vente " + sale.reference};
    for (const SaleLineCreate& line : lines) {
        // Each line is stored before its stock is taken; a later failure returns a refusal and,
        // since the caller never commits, the inserted lines and earlier decrements are not kept.
        insert_line(session, SaleLine{.sale_id = sale.id, .component_id = line.component_id, .label = line.label,
                                 .unit_price = line.unit_price, .quantity = line.quantity,
                                 .line_total = line.unit_price * static_cast<double>(line.quantity)});
        // The conditional decrement is the last word on the stock, whatever was read before.
        if (line.component_id && !stock::take(session, *line.component_id, line.quantity, movement)) {
            // The message is rebuilt from the stock as read now; when that recheck finds no
            // problem, the failing component is reported as not found.
            const std::vector<Wanted> wanted = wanted_items(lines);
            return stock_problem(session, wanted).value_or("Composant #" + std::to_string(*line.component_id) +
                                                           " introuvable");
        }
    }
    return std::nullopt;
}

core::Outcome<Sale> create_in_transaction(db::Session& session, const SaleCreate& cart,
    std::optional<std::int64_t> user_id, std::optional<std::int64_t> boutique_id)
{
    // Every check and write below happens inside this transaction; any return before commit leaves
    // nothing of the sale stored.
    db::Transaction tx(session);
    // The open till is looked up for the given shop, which may be none; without an open till
    // nothing else is checked.
    const std::optional<records::CashSession> drawer = cash_service::get_open_session(session, boutique_id);
    if (!drawer)
        return core::refuse<Sale>(std::string(NO_OPEN_SESSION));
    if (cart.lines.empty())
        return core::refuse<Sale>(std::string(EMPTY_CART));
    if (const std::optional<std::string> problem = stock_problem(session, wanted_items(cart.lines)))
        return core::refuse<Sale>(*problem);
    // A client id is optional, but when given it must name an existing client.
    if (cart.client_id && !client_service::get_client(session, *cart.client_id))
        return core::refuse<Sale>("Client #" + std::to_string(*cart.client_id) + " introuvable");

    // The sale row is inserted first because each line needs its id.
    Sale sale = insert_sale(session, new_sale(session, cart, user_id, boutique_id, *drawer));
    if (const std::optional<std::string> problem = store_lines(session, sale, cart.lines))
        return core::refuse<Sale>(*problem);  // the transaction ends unsaved: nothing of the sale remains
    // The journal entry goes through the same session, so it is kept or dropped together with the
    // sale.
    audit::log({.action = "sale.created", .user_id = user_id, .entity = "sale", .entity_id = sale.id,
                   .details = nlohmann::ordered_json{{"reference", sale.reference}, {"total", sale.total_amount},
                       {"n_lines", cart.lines.size()},
                       {"client_id", sale.client_id ? nlohmann::ordered_json(*sale.client_id) : nullptr}}},
        &session);
    tx.commit();
    // The message is built before the sale is moved into the outcome, since it reads the
    // reference.
    std::string message = "Vente " + sale.reference + " créée";
    return core::accept(std::move(sale), std::move(message));
}

// ---- Payments and cancellation.

void write_state(db::Session& session, const Sale& sale)
{
    // Only the paid amount, status and update time are written; every other column keeps its
    // stored value.
    SQLite::Statement update = session.prepare(
        "UPDATE sales SET paid_amount = :paid_amount, status = :status, updated_at = :updated_at WHERE id = :id");
    db::bind(update, ":paid_amount", sale.paid_amount);
    db::bind(update, ":status", sale.status);
    db::bind(update, ":updated_at", sale.updated_at);
    db::bind(update, ":id", sale.id);
    update.exec();
}

/// The refusal of a payment on this sale, in the order the checks are made; nothing when it may be taken.
std::optional<std::string> payment_problem(const Sale& sale, const core::Outcome<invoice_service::PaymentCreate>& valid,
    double amount)
{
    // Checks run in this order and the first failure wins: cancelled sale, non-positive amount,
    // invalid payment fields, then overpayment.
    if (sale.status == CANCELLED)
        return "Vente annulée";
    // "not above 0" rather than "0 or below": an amount that is not a number must not pass either.
    if (!(std::isfinite(amount) && amount > 0))
        return "Le montant doit être strictement positif";
    if (!valid.ok)
        return valid.message;
    // The limit check is left to invoice_service, given the amount paid so far, the new amount and
    // the sale's total.
    return invoice_service::overpayment_refusal(sale.paid_amount, amount, sale.total_amount);
}

core::Outcome<Payment> pay_in_transaction(db::Session& session, std::int64_t sale_id,
    invoice_service::PaymentCreate input, std::optional<std::int64_t> user_id)
{
    db::Transaction tx(session);
    std::optional<Sale> sale = find_sale(session, sale_id);
    if (!sale)
        return core::refuse<Payment>("Vente introuvable");
    // The amount is read before `input` is moved into validate, so payment_problem can still check
    // it.
    const double amount = input.amount;
    const core::Outcome<invoice_service::PaymentCreate> valid = invoice_service::validate(std::move(input));
    if (const std::optional<std::string> problem = payment_problem(*sale, valid, amount))
        return core::refuse<Payment>(*problem);

    const invoice_service::PaymentCreate& fields = *valid.object;
    Payment payment{.sale_id = sale->id, .amount = fields.amount, .method = fields.method,
        .reference = fields.reference, .note = fields.note, .user_id = user_id, .created_at = core::now_utc()};
    // The payment must find an open till for the sale's shop; when it cannot, the refusal comes
    // before anything is written.
    const core::Outcome<records::CashSession> drawer =
        cash_service::attach_payment_to_open_session(session, payment, sale->boutique_id);
    if (!drawer.ok)
        return core::refuse<Payment>(drawer.message);

    // Example: total 100, already paid 40, payment 60 gives paid_amount 100; the status is then
    // recomputed from that and the update time becomes the payment's time.
    sale->paid_amount += payment.amount;
    sale->recompute_status();
    sale->updated_at = payment.created_at;
    // The payment row is stored before the sale's new state is written, both inside this
    // transaction.
    payment = invoice_service::insert_payment(session, std::move(payment));
    write_state(session, *sale);
    audit::log({.action = "sale.paid", .user_id = user_id, .entity = "sale", .entity_id = sale->id,
                   .details = nlohmann::ordered_json{{"amount", payment.amount}, {"method", payment.method},
                       {"status_after", sale->status}}},
        &session);
    tx.commit();
    return core::accept(std::move(payment), "Paiement enregistré");
}

core::Outcome<> cancel_in_transaction(db::Session& session, std::int64_t sale_id, std::optional<std::int64_t> user_id,
    const std::optional<std::string>& reason)
{
    db::Transaction tx(session);
    std::optional<Sale> sale = find_sale(session, sale_id);
    if (!sale)
        return core::refuse("Vente introuvable");
    // A second cancellation is refused, so stock is never given back twice for one sale.
    if (sale->status == CANCELLED)
        return core::refuse("Vente déjà annulée");
    // Any recorded payment blocks cancellation, however small.
    if (sale->paid_amount > 0)
        return core::refuse("Impossible : des paiements ont été enregistrés. Procédez d'abord à un remboursement.");

    const records::StockMovement movement{
        .reason = "adjust", .user_id = user_id, .note = "Annulation vente " + sale->reference};
    // Every line with a component returns its full quantity to stock; free-text lines move no
    // stock.
    for (const SaleLine& line : lines_of(session, sale->id))
        if (line.component_id)
            stock::give_back(session, *line.component_id, line.quantity, movement);
    sale->status = std::string(CANCELLED);
    sale->updated_at = core::now_utc();
    write_state(session, *sale);
    // The reason is trimmed, and a blank or absent reason is journaled as null.
    const std::string why = core::trim(reason.value_or(""));
    audit::log({.action = "sale.cancelled", .user_id = user_id, .entity = "sale", .entity_id = sale->id,
                   .details = nlohmann::ordered_json{{"reference", sale->reference},
                       {"reason", why.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(why)}}},
        &session);
    tx.commit();
    return core::accept("Vente " + sale->reference + " annulée, stock restitué");
}

// ---- Reading.

SaleDetails details_of(db::Session& session, Sale sale)
{
    // Component ids are collected as the lines are copied, then sorted and deduplicated so each
    // component is loaded once. Example: [7, 3, 7] becomes [3, 7].
    SaleDetails details{.sale = std::move(sale)};
    std::vector<std::int64_t> component_ids;
    for (SaleLine& line : lines_of(session, details.sale.id)) {
        if (line.component_id)
            component_ids.push_back(*line.component_id);
        details.lines.push_back({.line = std::move(line)});
    }
    std::sort(component_ids.begin(), component_ids.end());
    component_ids.erase(std::unique(component_ids.begin(), component_ids.end()), component_ids.end());
    // Each loaded component is attached to every line that names it; a line whose component is not
    // returned keeps none.
    for (records::Component& component : component_service::components_in_order(session, component_ids))
        for (LineDetails& line : details.lines)
            if (line.line.component_id == component.id)
                line.component = component;
    details.payments = invoice_service::sale_payments(session, details.sale.id);
    const Sale& loaded = details.sale;
    // Each related record is looked up only when the sale holds its id.
    if (loaded.client_id)
        details.client = client_service::get_client(session, *loaded.client_id);
    if (loaded.user_id)
        details.seller = user_service::find_user(session, *loaded.user_id);
    if (loaded.boutique_id)
        details.boutique = boutique_service::find_boutique(session, *loaded.boutique_id);
    if (loaded.cash_session_id)
        details.cash_session = cash_service::find_session(session, *loaded.cash_session_id);
    return details;
}

/// The reference a scanned or typed text holds, upper-cased.
std::string scanned_reference(std::string_view text)
{
    // Slashes become spaces so that a reference glued to other text by a slash is split off as its
    // own word. The first word starting with the prefix and a dash is returned.
    std::string upper = core::to_upper_utf8(core::trim(text));
    std::replace(upper.begin(), upper.end(), '/', ' ');
    const std::string prefix = std::string(REFERENCE_PREFIX) + "-";
    for (const std::string& piece : core::split_words(upper))
        if (piece.starts_with(prefix))
            return piece;
    // Without such a word the whole trimmed text is used upper-cased, slashes included, since it
    // is rebuilt from the original text.
    return core::to_upper_utf8(core::trim(text));
}

std::string list_sql(const SaleFilter& filter)
{
    // Two correlated subqueries add each sale's line count and the label of its first line, in the
    // order the lines were stored.
    std::string sql = std::string("SELECT ") + SALE_COLUMNS +
                      ", (SELECT COUNT(*) FROM sale_lines AS l WHERE l.sale_id = s.id), "
                      "(SELECT l.label FROM sale_lines AS l WHERE l.sale_id = s.id ORDER BY l.id LIMIT 1) "
                      "FROM sales AS s";
    // The clients join is added only when shop visibility is filtered, the one case that reads the
    // client's shop.
    if (filter.visible_to_shop)
        sql += " LEFT JOIN clients AS c ON c.id = s.client_id";
    sql += " WHERE s.created_at >= :since";
    // Visible: the sale's shop, else its client's, is that shop or none.
    if (filter.visible_to_shop)
        sql += " AND coalesce(s.boutique_id, c.boutique_id, :shop) = :shop";
    if (filter.status)
        sql += " AND s.status = :status";
    if (filter.cash_session_id)
        sql += " AND s.cash_session_id = :cash_session_id";
    // The id breaks ties between sales created at the same moment, keeping pages stable across
    // LIMIT and OFFSET.
    return sql + " ORDER BY s.created_at DESC, s.id DESC LIMIT :limit OFFSET :offset";
}

} // namespace

core::Outcome<SaleLineCreate> validate(SaleLineCreate input)
{
    // The label is trimmed before it is checked, so a label of spaces counts as empty and length
    // is measured without surrounding spaces.
    input.label = core::trim(input.label);
    validation::Problems problems;
    if (input.label.empty())
        problems.add("Le libellé ne peut être vide");
    else
        problems.at_most("Libellé", input.label, MAX_LABEL_LENGTH);
    if (!is_amount(input.unit_price))
        problems.add("Prix unitaire", "nombre positif ou nul attendu");
    // Quantity must lie in 1 to MAX_QUANTITY inclusive; zero and negatives are refused.
    if (input.quantity < 1 || input.quantity > MAX_QUANTITY)
        problems.add("Quantité", "entre 1 et " + std::to_string(MAX_QUANTITY));
    if (const std::optional<std::string> text = problems.text())
        return core::refuse<SaleLineCreate>(*text);
    return core::accept(std::move(input));
}

core::Outcome<SaleCreate> validate(SaleCreate input)
{
    validation::Problems problems;
    // Each line is checked with its 1-based position in the message; a valid line is replaced by
    // its trimmed form. An empty cart passes here and is refused at ringing up.
    for (std::size_t i = 0; i < input.lines.size(); ++i) {
        core::Outcome<SaleLineCreate> line = validate(std::move(input.lines[i]));
        if (line.ok)
            input.lines[i] = std::move(*line.object);
        else
            problems.add("Ligne " + std::to_string(i + 1), line.message);
    }
    if (input.lines.size() > MAX_LINES)
        problems.add("Panier", std::to_string(MAX_LINES) + " lignes maximum");
    if (!is_amount(input.discount))
        problems.add("Remise", "nombre positif ou nul attendu");
    // The notes' length is checked before trimming, so surrounding spaces count toward the limit.
    problems.at_most("Notes", input.notes, MAX_NOTES_LENGTH);
    if (const std::optional<std::string> text = problems.text())
        return core::refuse<SaleCreate>(*text);
    // Notes are trimmed only once the input is accepted, and blank notes become absent.
    if (input.notes) {
        input.notes = core::trim(*input.notes);
        if (input.notes->empty())
            input.notes.reset();
    }
    return core::accept(std::move(input));
}

std::optional<SaleDetails> get_sale(db::Session& session, std::int64_t sale_id)
{
    std::optional<Sale> sale = find_sale(session, sale_id);
    if (!sale)
        return std::nullopt;
    return details_of(session, std::move(*sale));
}

std::optional<SaleDetails> get_sale_by_reference(db::Session& session, std::string_view text)
{
    // Blank text returns nothing without a query.
    if (core::trim(text).empty())
        return std::nullopt;
    // References are drawn in upper case, so the upper-cased text meets them in the column's index.
    std::optional<Sale> sale = find_sale_where(session, "s.reference = :reference", ":reference",
        scanned_reference(text));
    if (!sale)
        return std::nullopt;
    return details_of(session, std::move(*sale));
}

std::vector<ListedSale> list_sales(db::Session& session, const SaleFilter& filter)
{
    SQLite::Statement query = session.prepare(list_sql(filter));
    // The window starts `days` days before now; zero or a negative count puts it at the present
    // moment.
    db::bind(query, ":since", core::now_utc() - std::chrono::days(std::max(filter.days, 0)));
    if (filter.visible_to_shop)
        db::bind(query, ":shop", *filter.visible_to_shop);
    if (filter.status)
        db::bind(query, ":status", *filter.status);
    if (filter.cash_session_id)
        db::bind(query, ":cash_session_id", *filter.cash_session_id);
    // A negative LIMIT means "no limit" to SQLite.
    db::bind(query, ":limit", std::max(filter.limit, 0));
    db::bind(query, ":offset", std::max(filter.offset, 0));
    std::vector<ListedSale> sales;
    while (query.executeStep())
        sales.push_back(ListedSale{.sale = read_sale(query),
            .n_lines = query.getColumn(SALE_COLUMN_COUNT).getInt64(),
            .first_label = db::read_text(query.getColumn(SALE_COLUMN_COUNT + 1))});
    return sales;
}

std::map<std::int64_t, records::Client> clients_of(db::Session& session, std::span<const ListedSale> sales)
{
    // Client ids are deduplicated so one find_clients call loads each client once.
    std::vector<std::int64_t> ids;
    for (const ListedSale& listed : sales)
        if (listed.sale.client_id)
            ids.push_back(*listed.sale.client_id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return client_service::find_clients(session, ids);
}

core::Outcome<Sale> create_sale(db::Session& session, SaleCreate input, std::optional<std::int64_t> user_id,
    std::optional<std::int64_t> boutique_id)
{
    // Input is validated before any transaction; a storage error inside is turned into a refusal
    // starting with the given prefix.
    core::Outcome<SaleCreate> valid = validate(std::move(input));
    if (!valid.ok)
        return core::refuse<Sale>(valid.message);
    return storage_errors::write_or_refuse<Sale>("Erreur création vente : ",
        [&] { return create_in_transaction(session, *valid.object, user_id, boutique_id); });
}

core::Outcome<Payment> add_payment(db::Session& session, std::int64_t sale_id, invoice_service::PaymentCreate input,
    std::optional<std::int64_t> user_id)
{
    // The payment fields are validated inside the transaction, after the sale is read, because the
    // checks need the sale's state.
    return storage_errors::write_or_refuse<Payment>("Erreur paiement : ",
        [&] { return pay_in_transaction(session, sale_id, std::move(input), user_id); });
}

core::Outcome<> cancel_sale(db::Session& session, std::int64_t sale_id, std::optional<std::int64_t> user_id,
    const std::optional<std::string>& reason)
{
    return storage_errors::write_or_refuse<std::monostate>("Erreur annulation : ",
        [&] { return cancel_in_transaction(session, sale_id, user_id, reason); });
}

TodaySummary today_summary(db::Session& session, std::optional<std::int64_t> boutique_id)
{
    // Counts and sums the day's sales other than those with status 'cancelled'; coalesce gives a
    // total of 0 when none match.
    std::string sql = "SELECT COUNT(*), coalesce(SUM(total_amount), 0) FROM sales WHERE created_at >= :day AND "
                      "created_at < :next_day AND status != 'cancelled'";
    // With a shop, only sales stored with that shop count; unlike list_sales, the client's shop is
    // not consulted.
    if (boutique_id)
        sql += " AND boutique_id = :shop";
    SQLite::Statement query = session.prepare(sql);
    // The day runs from the start of the local date given by core::local_today up to, and not
    // including, the start of the next.
    const std::chrono::sys_days today = core::local_today();
    db::bind(query, ":day", core::DateTime(today));
    db::bind(query, ":next_day", core::DateTime(today + std::chrono::days(1)));
    if (boutique_id)
        db::bind(query, ":shop", *boutique_id);
    query.executeStep();
    return TodaySummary{.count = query.getColumn(0).getInt64(), .total = query.getColumn(1).getDouble()};
}

scoping::ShopLinks shop_links(const SaleDetails& details)
{
    // The sale's own shop, with its client's shop when the client was loaded.
    return scoping::ShopLinks{
        .own = details.sale.boutique_id, .client = details.client ? details.client->boutique_id : std::nullopt};
}

} // namespace sale_service
