/*
 * Raises invoices from repairs, takes payments against them, cancels them, and lists invoices and
 * payments from the invoices, payments, repairs, clients, sales and cash_sessions tables. Each
 * write runs its checks and its statements inside one db::Transaction and is wrapped by
 * storage_errors::write_or_refuse, which takes a French message prefix. The column lists are
 * shared with the positional readers, and joined extra columns start at the matching COUNT index.
 * paid_amount and status live on the invoice row and are recomputed together before write_amounts
 * stores them.
 */
#include "services/invoice_service.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "db/session.h"
#include "db/values.h"
#include "services/audit.h"
#include "services/client_service.h"
#include "services/references.h"
#include "services/repair_service.h"
#include "services/storage_errors.h"
#include "services/validation.h"

namespace invoice_service {

using records::Invoice;
using records::Payment;

namespace {

// The order here is the order read_invoice reads by position; adding a column means changing
// read_invoice, INVOICE_COLUMN_COUNT and every query that appends columns after it.
constexpr const char* INVOICE_COLUMNS =
    "i.id, i.reference, i.repair_id, i.client_id, i.total_amount, i.paid_amount, i.status, i.notes, i.created_at, "
    "i.updated_at";
// Index of the first column appended after the invoice's own, as list_invoices reads them.
constexpr int INVOICE_COLUMN_COUNT = 10;
// Same contract as INVOICE_COLUMNS: read_payment reads these positions, and read_payment_row reads
// the joined columns from PAYMENT_COLUMN_COUNT onward.
constexpr const char* PAYMENT_COLUMNS =
    "p.id, p.invoice_id, p.sale_id, p.amount, p.method, p.reference, p.note, p.user_id, p.cash_session_id, "
    "p.created_at";
constexpr int PAYMENT_COLUMN_COUNT = 10;

Invoice read_invoice(const SQLite::Statement& row)
{
    return Invoice{
        .id = row.getColumn(0).getInt64(),
        .reference = db::read_text(row.getColumn(1)),
        .repair_id = row.getColumn(2).getInt64(),
        .client_id = row.getColumn(3).getInt64(),
        .total_amount = row.getColumn(4).getDouble(),
        .paid_amount = row.getColumn(5).getDouble(),
        .status = db::read_text(row.getColumn(6)),
        .notes = db::read_optional_text(row.getColumn(7)),
        .created_at = db::read_datetime(row.getColumn(8)),
        .updated_at = db::read_datetime(row.getColumn(9)),
    };
}

Payment read_payment(const SQLite::Statement& row)
{
    // invoice_id and sale_id are both read as optional because a payment row may hold either one.
    return Payment{
        .id = row.getColumn(0).getInt64(),
        .invoice_id = db::read_optional_int(row.getColumn(1)),
        .sale_id = db::read_optional_int(row.getColumn(2)),
        .amount = row.getColumn(3).getDouble(),
        .method = db::read_text(row.getColumn(4)),
        .reference = db::read_optional_text(row.getColumn(5)),
        .note = db::read_optional_text(row.getColumn(6)),
        .user_id = db::read_optional_int(row.getColumn(7)),
        .cash_session_id = db::read_optional_int(row.getColumn(8)),
        .created_at = db::read_datetime(row.getColumn(9)),
    };
}

/// A payment row followed by its invoice's reference and client and its sale's reference.
PaymentRow read_payment_row(const SQLite::Statement& row)
{
    // These three columns come from LEFT JOINs, so each is null when the payment has no invoice,
    // no client through either link, or no sale.
    return PaymentRow{
        .payment = read_payment(row),
        .invoice_reference = db::read_optional_text(row.getColumn(PAYMENT_COLUMN_COUNT)),
        .client_id = db::read_optional_int(row.getColumn(PAYMENT_COLUMN_COUNT + 1)),
        .sale_reference = db::read_optional_text(row.getColumn(PAYMENT_COLUMN_COUNT + 2)),
    };
}

std::optional<Invoice> find_invoice(db::Session& session, std::int64_t invoice_id)
{
    // The alias i is required because INVOICE_COLUMNS prefixes every column with "i.".
    SQLite::Statement query =
        session.prepare(std::string("SELECT ") + INVOICE_COLUMNS + " FROM invoices AS i WHERE i.id = :id");
    db::bind(query, ":id", invoice_id);
    if (!query.executeStep())
        return std::nullopt;
    return read_invoice(query);
}

/// What a payment settled: the column of its invoice or of its sale.
enum class Settled { Invoice, Sale };

std::vector<Payment> payments_of(db::Session& session, Settled settled, std::int64_t id)
{
    // The column comes from a fixed pair of literals, so the id stays the only value bound into
    // the query.
    const char* column = settled == Settled::Invoice ? "p.invoice_id" : "p.sale_id";
    SQLite::Statement query = session.prepare(std::string("SELECT ") + PAYMENT_COLUMNS + " FROM payments AS p WHERE " +
                                              column + " = :id ORDER BY p.created_at, p.id");
    db::bind(query, ":id", id);
    std::vector<Payment> payments;
    while (query.executeStep())
        payments.push_back(read_payment(query));
    return payments;
}

/// An amount rounded to a whole number, halves to the even neighbour, written without separators.
std::string whole_number(double amount)
{
    char text[64];
    // Rounded with nearbyint before printing: 2500.5 gives "2500" and 2501.5 gives "2502" under
    // the default rounding mode.
    std::snprintf(text, sizeof text, "%.0f", std::nearbyint(amount));
    return text;
}

// ---- Raising an invoice.

bool reference_taken(db::Session& session, const std::string& reference)
{
    // Serves as the collision test that make_unused_reference calls for each drawn reference.
    SQLite::Statement query = session.prepare("SELECT 1 FROM invoices WHERE reference = :reference");
    db::bind(query, ":reference", reference);
    return query.executeStep();
}

/// The final cost when set (0 counts as set), else the estimate and the components used.
double invoice_total(db::Session& session, const records::Repair& repair)
{
    // A final cost of 0 gives a total of 0 even with an estimate of 50000; without a final cost,
    // an estimate of 30000 plus components of 12000 gives 42000, and a missing estimate counts as
    // 0.
    if (repair.final_cost)
        return *repair.final_cost;
    return repair.estimated_cost.value_or(0.0) + repair_service::total_components_cost(session, repair.id);
}

Invoice insert_invoice(db::Session& session, Invoice invoice)
{
    SQLite::Statement insert = session.prepare(
        "INSERT INTO invoices (reference, repair_id, client_id, total_amount, paid_amount, status, notes, "
        "created_at, updated_at) VALUES (:reference, :repair_id, :client_id, :total_amount, :paid_amount, :status, "
        ":notes, :created_at, :updated_at)");
    db::bind(insert, ":reference", invoice.reference);
    db::bind(insert, ":repair_id", invoice.repair_id);
    db::bind(insert, ":client_id", invoice.client_id);
    db::bind(insert, ":total_amount", invoice.total_amount);
    db::bind(insert, ":paid_amount", invoice.paid_amount);
    db::bind(insert, ":status", invoice.status);
    db::bind(insert, ":notes", invoice.notes);
    db::bind(insert, ":created_at", invoice.created_at);
    db::bind(insert, ":updated_at", invoice.updated_at);
    insert.exec();
    // The id is taken right after exec, before any other insert on this session could change
    // last_insert_id.
    invoice.id = session.last_insert_id();
    return invoice;
}

core::Outcome<Invoice> create_in_transaction(db::Session& session, std::int64_t repair_id)
{
    // tx is committed only on the success path; every refusal below returns before the commit.
    db::Transaction tx(session);
    const std::optional<records::Repair> repair = repair_service::find_repair(session, repair_id);
    if (!repair)
        return core::refuse<Invoice>("Réparation introuvable");
    if (!is_invoiceable(repair->status))
        return core::refuse<Invoice>(
            "La réparation doit être en statut 'prêt' ou 'livré' (actuel : " + repair->status + ")");
    // This refusal also carries the existing invoice in object, so a caller can point to it.
    if (std::optional<Invoice> existing = get_invoice_for_repair(session, repair_id))
        return core::Outcome<Invoice>{.ok = false, .message = "Facture déjà existante (" + existing->reference + ")",
            .object = std::move(existing)};

    const core::DateTime now = core::now_utc();
    // The reference is drawn inside the transaction, so the uniqueness check and the insert see
    // the same data.
    Invoice invoice{.reference = references::make_unused_reference(REFERENCE_PREFIX,
                        [&session](const std::string& drawn) { return reference_taken(session, drawn); }),
        .repair_id = repair->id, .client_id = repair->client_id, .total_amount = invoice_total(session, *repair),
        // The deposit counts as received; it is no payment and belongs to no cash session.
        .paid_amount = repair->deposit_amount, .created_at = now, .updated_at = now};
    // The status is computed from the total and the deposit before the insert, so a deposit that
    // already covers the total is reflected from the start.
    invoice.recompute_status();
    invoice = insert_invoice(session, std::move(invoice));
    tx.commit();
    return core::accept(std::move(invoice), "Facture créée");
}

// ---- Payments.

std::optional<std::int64_t> repair_shop(db::Session& session, std::int64_t repair_id)
{
    SQLite::Statement query = session.prepare("SELECT boutique_id FROM repairs WHERE id = :id");
    db::bind(query, ":id", repair_id);
    // Null when the repair row is missing or has no shop; cash_service receives it to choose the
    // cash session.
    return query.executeStep() ? db::read_optional_int(query.getColumn(0)) : std::nullopt;
}

void write_amounts(db::Session& session, const Invoice& invoice)
{
    // Only paid_amount, status and updated_at are written; the total and the notes never change
    // after creation. Both payment and cancellation use this.
    SQLite::Statement update = session.prepare(
        "UPDATE invoices SET paid_amount = :paid_amount, status = :status, updated_at = :updated_at WHERE id = :id");
    db::bind(update, ":paid_amount", invoice.paid_amount);
    db::bind(update, ":status", invoice.status);
    db::bind(update, ":updated_at", invoice.updated_at);
    db::bind(update, ":id", invoice.id);
    update.exec();
}

void log_payment(db::Session& session, const Invoice& invoice, const Payment& payment)
{
    // The details record the totals after this payment, so each entry shows the running paid
    // total.
    audit::log({.action = "invoice.paid", .user_id = payment.user_id, .entity = "invoice", .entity_id = invoice.id,
                   .details = nlohmann::ordered_json{{"amount", payment.amount}, {"method", payment.method},
                       {"new_paid_total", invoice.paid_amount}, {"invoice_total", invoice.total_amount},
                       {"status_after", invoice.status}}},
        &session);
}

/// The refusal of a payment on this invoice, in the order the checks are made; nothing when it may be taken.
std::optional<std::string> payment_problem(const Invoice& invoice, const core::Outcome<PaymentCreate>& valid)
{
    // Order matters: a cancelled invoice is refused before the payment's own validation, so
    // "Facture annulée" wins over an amount error.
    if (invoice.status == CANCELLED)
        return "Facture annulée";
    if (!valid.ok)
        return valid.message;
    // object is present here because valid.ok was checked just above.
    return overpayment_refusal(invoice.paid_amount, valid.object->amount, invoice.total_amount);
}

core::Outcome<Payment> pay_in_transaction(db::Session& session, std::int64_t invoice_id, PaymentCreate input,
    std::optional<std::int64_t> user_id)
{
    db::Transaction tx(session);
    std::optional<Invoice> invoice = find_invoice(session, invoice_id);
    if (!invoice)
        return core::refuse<Payment>("Facture introuvable");
    // validate also normalises the method, so the stored method is trimmed and lower-cased.
    const core::Outcome<PaymentCreate> valid = validate(std::move(input));
    if (const std::optional<std::string> problem = payment_problem(*invoice, valid))
        return core::refuse<Payment>(*problem);

    const PaymentCreate& fields = *valid.object;
    Payment payment{.invoice_id = invoice->id, .amount = fields.amount, .method = fields.method,
        .reference = fields.reference, .note = fields.note, .user_id = user_id, .created_at = core::now_utc()};
    // The cash session is settled before any write, so a refusal from cash_service leaves the
    // database untouched.
    const core::Outcome<records::CashSession> drawer =
        cash_service::attach_payment_to_open_session(session, payment, repair_shop(session, invoice->repair_id));
    if (!drawer.ok)
        return core::refuse<Payment>(drawer.message);

    // The new paid amount starts from the row read in this transaction; 20000 paid plus 5000 gives
    // 25000, then the status follows from it.
    invoice->paid_amount += payment.amount;
    invoice->recompute_status();
    invoice->updated_at = payment.created_at;
    payment = insert_payment(session, std::move(payment));
    write_amounts(session, *invoice);
    log_payment(session, *invoice, payment);
    tx.commit();
    return core::accept(std::move(payment), "Paiement enregistré");
}

// ---- Cancelling.

core::Outcome<> cancel_in_transaction(db::Session& session, std::int64_t invoice_id,
    std::optional<std::int64_t> user_id)
{
    db::Transaction tx(session);
    std::optional<Invoice> invoice = find_invoice(session, invoice_id);
    if (!invoice)
        return core::refuse("Facture introuvable");
    // paid_amount includes the deposit set at creation, so an invoice with a deposit is refused
    // even without any payment row.
    if (invoice->paid_amount > 0)
        return core::refuse("Impossible : la facture a déjà reçu des paiements");
    // paid_amount stays at 0; only the status and updated_at change through write_amounts.
    invoice->status = std::string(CANCELLED);
    invoice->updated_at = core::now_utc();
    write_amounts(session, *invoice);
    audit::log({.action = "invoice.cancelled", .user_id = user_id, .entity = "invoice", .entity_id = invoice->id,
                   .details = nlohmann::ordered_json{{"reference", invoice->reference}}},
        &session);
    tx.commit();
    return core::accept("Annulée");
}

// ---- Lists.

std::string invoice_list_sql(const InvoiceFilter& filter)
{
    // "WHERE 1" lets each filter append " AND …" unconditionally. The three extra columns are the
    // repair's reference, the repair's shop and the client's shop, read from INVOICE_COLUMN_COUNT
    // onward.
    std::string sql = std::string("SELECT ") + INVOICE_COLUMNS +
                      ", r.reference, r.boutique_id, c.boutique_id FROM invoices AS i "
                      "JOIN repairs AS r ON r.id = i.repair_id JOIN clients AS c ON c.id = i.client_id WHERE 1";
    if (filter.status)
        sql += " AND i.status = :status";
    if (filter.client_id)
        sql += " AND i.client_id = :client_id";
    // Visible: the repair's shop, else the client's, is that shop or none.
    if (filter.visible_to_shop)
        sql += " AND coalesce(r.boutique_id, c.boutique_id, :shop) = :shop";
    // Newest first; the limit and offset are bound by list_invoices.
    return sql + " ORDER BY i.created_at DESC, i.id DESC LIMIT :limit OFFSET :offset";
}

/// What the overview's rows show beside each payment: its invoice's reference and client, its sale's reference.
enum class Listed { References, AmountsOnly };

/// The joins and conditions of the payments overview. The totals of every shop read the payments' period from
/// their index alone; a shop's, and the listed rows, join what they need.
std::string overview_from(const PaymentFilter& filter, Listed listed)
{
    // Without a shop filter, the totals query joins nothing, and its conditions touch only columns
    // of p.
    std::string sql = " FROM payments AS p";
    if (listed == Listed::References || filter.boutique_id)
        sql += " LEFT JOIN invoices AS i ON i.id = p.invoice_id LEFT JOIN sales AS s ON s.id = p.sale_id";
    if (filter.boutique_id)
        sql += " LEFT JOIN repairs AS r ON r.id = i.repair_id LEFT JOIN cash_sessions AS cs ON cs.id = "
               "p.cash_session_id";
    sql += " WHERE p.created_at >= :since";
    if (filter.method)
        sql += " AND p.method = :method";
    if (filter.boutique_id)
        sql += std::string(" AND ") + PAYMENT_SHOP + " = :shop";
    return sql;
}

void bind_overview(SQLite::Statement& query, const PaymentFilter& filter)
{
    // A negative day count acts as 0. Seven days means the last 7×24 hours from now, not whole
    // calendar days.
    db::bind(query, ":since", core::now_utc() - std::chrono::days(std::max(filter.days, 0)));
    // Each name is bound only when overview_from appended its condition, so the two functions must
    // stay in step.
    if (filter.method)
        db::bind(query, ":method", *filter.method);
    if (filter.boutique_id)
        db::bind(query, ":shop", *filter.boutique_id);
}

std::vector<cash_service::MethodTotal> totals_by_method(db::Session& session, const PaymentFilter& filter)
{
    // ORDER BY 3 DESC, 1 puts the largest sum first and breaks ties by method name.
    SQLite::Statement query = session.prepare(
        "SELECT p.method, COUNT(*), SUM(p.amount)" + overview_from(filter, Listed::AmountsOnly) +
        " GROUP BY p.method ORDER BY 3 DESC, 1");
    bind_overview(query, filter);
    std::vector<cash_service::MethodTotal> totals;
    while (query.executeStep())
        totals.push_back({.method = db::read_text(query.getColumn(0)), .count = query.getColumn(1).getInt64(),
            .total = query.getColumn(2).getDouble()});
    return totals;
}

std::vector<PaymentRow> read_payment_rows(SQLite::Statement& query)
{
    std::vector<PaymentRow> rows;
    while (query.executeStep())
        rows.push_back(read_payment_row(query));
    return rows;
}

template <class Row, class ClientIdOf>
std::map<std::int64_t, records::Client> clients_by_id(db::Session& session, std::span<const Row> rows,
    ClientIdOf client_id_of)
{
    // Null ids are skipped, and sorting then removing duplicates fetches each client once.
    std::vector<std::int64_t> ids;
    for (const Row& row : rows)
        if (const std::optional<std::int64_t> id = client_id_of(row))
            ids.push_back(*id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return client_service::find_clients(session, ids);
}

} // namespace

std::string method_label(std::string_view key)
{
    // A known key gets its fixed label. Any other key is capitalised on its first UTF-8 character
    // and lower-cased after it: "ÉCHANGE bancaire" gives "Échange bancaire".
    for (const MethodLabel& known : PAYMENT_METHOD_LABELS)
        if (known.key == key)
            return std::string(known.label);
    const std::string first = core::utf8_prefix(key, 1);
    return core::to_upper_utf8(first) + core::to_lower_utf8(key.substr(first.size()));
}

std::string normalise_method(std::string_view method)
{
    // "  Espèces " gives "espèces"; a blank method becomes DEFAULT_METHOD.
    const std::string key = core::to_lower_utf8(core::trim(method));
    return key.empty() ? std::string(DEFAULT_METHOD) : key;
}

std::optional<std::string> overpayment_refusal(double paid_amount, double amount, double total_amount)
{
    // Strictly greater, in double precision: 10000 × 1.005 is slightly below 10050, which is thus refused.
    if (paid_amount + amount > total_amount * OVERPAYMENT_TOLERANCE)
        return "Trop perçu : reste à payer = " + whole_number(std::max(0.0, total_amount - paid_amount));
    return std::nullopt;
}

Payment insert_payment(db::Session& session, Payment payment)
{
    SQLite::Statement insert = session.prepare(
        "INSERT INTO payments (invoice_id, sale_id, amount, method, reference, note, user_id, cash_session_id, "
        "created_at) VALUES (:invoice_id, :sale_id, :amount, :method, :reference, :note, :user_id, "
        ":cash_session_id, :created_at)");
    db::bind(insert, ":invoice_id", payment.invoice_id);
    db::bind(insert, ":sale_id", payment.sale_id);
    db::bind(insert, ":amount", payment.amount);
    db::bind(insert, ":method", payment.method);
    db::bind(insert, ":reference", payment.reference);
    db::bind(insert, ":note", payment.note);
    db::bind(insert, ":user_id", payment.user_id);
    db::bind(insert, ":cash_session_id", payment.cash_session_id);
    db::bind(insert, ":created_at", payment.created_at);
    insert.exec();
    payment.id = session.last_insert_id();
    return payment;
}

bool is_invoiceable(std::string_view repair_status)
{
    // An exact, case-sensitive match against INVOICEABLE_STATUSES.
    return std::find(std::begin(INVOICEABLE_STATUSES), std::end(INVOICEABLE_STATUSES), repair_status) !=
           std::end(INVOICEABLE_STATUSES);
}

core::Outcome<PaymentCreate> validate(PaymentCreate input)
{
    // "not above 0" rather than "0 or below": an amount that is not a number must not pass either.
    if (!(std::isfinite(input.amount) && input.amount > 0))
        return core::refuse<PaymentCreate>("Montant doit être > 0");
    // Every length problem is collected first, so one refusal lists them all.
    validation::Problems problems;
    problems.at_most("Méthode", input.method, MAX_METHOD_LENGTH);
    problems.at_most("Référence", input.reference, MAX_REFERENCE_LENGTH);
    problems.at_most("Note", input.note, MAX_NOTE_LENGTH);
    if (const std::optional<std::string> text = problems.text())
        return core::refuse<PaymentCreate>(*text);
    // Normalised after the length checks, so the limit applies to the raw text, surrounding spaces
    // included.
    input.method = normalise_method(input.method);
    return core::accept(std::move(input));
}

std::vector<ListedInvoice> list_invoices(db::Session& session, const InvoiceFilter& filter)
{
    SQLite::Statement query = session.prepare(invoice_list_sql(filter));
    if (filter.status)
        db::bind(query, ":status", *filter.status);
    if (filter.client_id)
        db::bind(query, ":client_id", *filter.client_id);
    if (filter.visible_to_shop)
        db::bind(query, ":shop", *filter.visible_to_shop);
    // A negative LIMIT means "no limit" to SQLite.
    db::bind(query, ":limit", std::max(filter.limit, 0));
    // The offset is clamped the same way, so a negative offset starts at the first row.
    db::bind(query, ":offset", std::max(filter.offset, 0));
    std::vector<ListedInvoice> invoices;
    while (query.executeStep()) {
        Invoice invoice = read_invoice(query);
        // The repair id is copied before the invoice is moved into the new entry, because the same
        // initialiser reads it.
        const std::int64_t repair_id = invoice.repair_id;
        invoices.push_back(ListedInvoice{.invoice = std::move(invoice),
            .repair = RepairLink{.id = repair_id, .reference = db::read_text(query.getColumn(INVOICE_COLUMN_COUNT)),
                .boutique_id = db::read_optional_int(query.getColumn(INVOICE_COLUMN_COUNT + 1))},
            .client_boutique_id = db::read_optional_int(query.getColumn(INVOICE_COLUMN_COUNT + 2))});
    }
    return invoices;
}

std::map<std::int64_t, records::Client> clients_of(db::Session& session, std::span<const ListedInvoice> invoices)
{
    // Every invoice has a client id, so this lookup never returns null.
    return clients_by_id(session, invoices, [](const ListedInvoice& listed) {
        return std::optional<std::int64_t>(listed.invoice.client_id);
    });
}

std::optional<InvoiceDetails> get_invoice(db::Session& session, std::int64_t invoice_id)
{
    std::optional<Invoice> invoice = find_invoice(session, invoice_id);
    if (!invoice)
        return std::nullopt;
    std::optional<records::Repair> repair = repair_service::find_repair(session, invoice->repair_id);
    if (!repair)
        return std::nullopt;  // the foreign key's cascade makes this a broken database
    InvoiceDetails details{.invoice = std::move(*invoice), .repair = std::move(*repair)};
    // client stays empty when the client row is not found; shop_links relies on that.
    details.client = client_service::get_client(session, details.invoice.client_id);
    details.payments = payments_of(session, Settled::Invoice, invoice_id);
    return details;
}

std::optional<Invoice> get_invoice_for_repair(db::Session& session, std::int64_t repair_id)
{
    SQLite::Statement query =
        session.prepare(std::string("SELECT ") + INVOICE_COLUMNS + " FROM invoices AS i WHERE i.repair_id = :id");
    db::bind(query, ":id", repair_id);
    if (!query.executeStep())
        return std::nullopt;
    return read_invoice(query);
}

core::Outcome<Invoice> create_invoice_for_repair(db::Session& session, std::int64_t repair_id)
{
    // The wrapper turns a storage exception into a refusal that starts with this prefix.
    return storage_errors::write_or_refuse<Invoice>("Erreur lors de la création : ",
        [&] { return create_in_transaction(session, repair_id); });
}

core::Outcome<Payment> add_payment(db::Session& session, std::int64_t invoice_id, PaymentCreate input,
    std::optional<std::int64_t> user_id)
{
    return storage_errors::write_or_refuse<Payment>("Erreur lors du paiement : ",
        [&] { return pay_in_transaction(session, invoice_id, std::move(input), user_id); });
}

core::Outcome<> cancel_invoice(db::Session& session, std::int64_t invoice_id, std::optional<std::int64_t> user_id)
{
    return storage_errors::write_or_refuse<std::monostate>("Erreur lors de l'annulation : ",
        [&] { return cancel_in_transaction(session, invoice_id, user_id); });
}

PaymentOverview payments_overview(db::Session& session, const PaymentFilter& filter)
{
    PaymentOverview overview;
    // The client comes from the invoice, else from the sale; the period, method and shop
    // conditions match the totals query.
    SQLite::Statement query = session.prepare(std::string("SELECT ") + PAYMENT_COLUMNS +
                                              ", i.reference, coalesce(i.client_id, s.client_id), s.reference" +
                                              overview_from(filter, Listed::References) +
                                              " ORDER BY p.created_at DESC, p.id DESC LIMIT :limit");
    bind_overview(query, filter);
    // Only a limit, no offset; a limit of 0 lists no rows, while the totals below still cover the
    // whole period.
    db::bind(query, ":limit", std::max(filter.limit, 0));
    overview.payments = read_payment_rows(query);
    // The totals cover every matching payment, not only the listed rows, and grand_total sums
    // them.
    overview.totals_by_method = totals_by_method(session, filter);
    for (const cash_service::MethodTotal& method : overview.totals_by_method)
        overview.grand_total += method.total;
    return overview;
}

std::vector<PaymentRow> session_payments(db::Session& session, std::int64_t session_id)
{
    // Every payment of one cash session, oldest first and with no limit, with the same three
    // joined columns as the overview.
    SQLite::Statement query = session.prepare(std::string("SELECT ") + PAYMENT_COLUMNS +
        ", i.reference, coalesce(i.client_id, s.client_id), s.reference FROM payments AS p LEFT JOIN invoices AS i ON i.id = p.invoice_id "
        "LEFT JOIN sales AS s ON s.id = p.sale_id WHERE p.cash_session_id = :id ORDER BY p.created_at, p.id");
    db::bind(query, ":id", session_id);
    return read_payment_rows(query);
}

std::map<std::int64_t, records::Client> clients_of(db::Session& session, std::span<const PaymentRow> payments)
{
    // client_id is null when the payment links to neither an invoice's nor a sale's client;
    // clients_by_id skips it.
    return clients_by_id(session, payments, [](const PaymentRow& row) { return row.client_id; });
}

std::vector<Payment> sale_payments(db::Session& session, std::int64_t sale_id)
{
    return payments_of(session, Settled::Sale, sale_id);
}

scoping::ShopLinks shop_links(const InvoiceDetails& details)
{
    // The client's shop is null when get_invoice found no client.
    return scoping::ShopLinks{
        .repair = details.repair.boutique_id, .client = details.client ? details.client->boutique_id : std::nullopt};
}

scoping::ShopLinks shop_links(const ListedInvoice& listed)
{
    return scoping::ShopLinks{.repair = listed.repair.boutique_id, .client = listed.client_boutique_id};
}

} // namespace invoice_service
