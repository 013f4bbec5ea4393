/*
 * Implements the cash-session service: it maps rows onto sessions and movements, opens, feeds and
 * closes sessions, and builds the Z-report summary. Each public writer passes a private
 * *_in_transaction function to storage_errors::write_or_refuse along with its error prefix. That
 * inner function opens a db::Transaction, makes every check, writes, and calls commit() last, so
 * any early return leaves nothing committed. Closing calls session_summary inside its own
 * transaction to freeze the expected cash. attach_payment_to_open_session only reads: it sets the
 * payment's session id and leaves the storing to its caller.
 */
#include "services/cash_service.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/formatting.h"
#include "core/text.h"
#include "db/session.h"
#include "db/values.h"
#include "services/boutique_service.h"
#include "services/references.h"
#include "services/storage_errors.h"
#include "services/user_service.h"

namespace cash_service {

using records::CashMovement;
using records::CashSession;

namespace {

// The column order fixes the indexes read_session reads, 0 to 13; moving or adding a column means
// changing both together.
constexpr const char* SESSION_COLUMNS =
    "id, reference, boutique_id, opened_by_id, closed_by_id, status, opening_amount, theoretical_amount, "
    "counted_amount, variance, notes_open, notes_close, opened_at, closed_at";
// The column order fixes the indexes read_movement reads, 0 to 7; the two must change together.
constexpr const char* MOVEMENT_COLUMNS = "id, session_id, user_id, kind, amount, label, note, created_at";

// Expects a row selected with SESSION_COLUMNS. Columns that stay empty while a session is open
// (closer, the three closing figures, closing note, closed_at) go through the optional readers, as
// do the shop and the opening note.
CashSession read_session(const SQLite::Statement& row)
{
    return CashSession{
        .id = row.getColumn(0).getInt64(),
        .reference = db::read_text(row.getColumn(1)),
        .boutique_id = db::read_optional_int(row.getColumn(2)),
        .opened_by_id = row.getColumn(3).getInt64(),
        .closed_by_id = db::read_optional_int(row.getColumn(4)),
        .status = db::read_text(row.getColumn(5)),
        .opening_amount = row.getColumn(6).getDouble(),
        .theoretical_amount = db::read_optional_real(row.getColumn(7)),
        .counted_amount = db::read_optional_real(row.getColumn(8)),
        .variance = db::read_optional_real(row.getColumn(9)),
        .notes_open = db::read_optional_text(row.getColumn(10)),
        .notes_close = db::read_optional_text(row.getColumn(11)),
        .opened_at = db::read_datetime(row.getColumn(12)),
        .closed_at = db::read_optional_datetime(row.getColumn(13)),
    };
}

// Expects a row selected with MOVEMENT_COLUMNS; the user and the note are read as optional.
CashMovement read_movement(const SQLite::Statement& row)
{
    return CashMovement{
        .id = row.getColumn(0).getInt64(),
        .session_id = row.getColumn(1).getInt64(),
        .user_id = db::read_optional_int(row.getColumn(2)),
        .kind = db::read_text(row.getColumn(3)),
        .amount = row.getColumn(4).getDouble(),
        .label = db::read_text(row.getColumn(5)),
        .note = db::read_optional_text(row.getColumn(6)),
        .created_at = db::read_datetime(row.getColumn(7)),
    };
}

/// The text trimmed; none when that leaves nothing.
std::optional<std::string> trimmed_or_none(std::string_view text)
{
    std::string trimmed = core::trim(text);
    // A note of only spaces, such as "   ", is stored as none rather than as an empty text.
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

bool is_manual_kind(std::string_view kind)
{
    // A linear search over the four MANUAL_KINDS; "opening_float" is not among them, so
    // add_movement can never write a float movement by hand.
    return std::find(std::begin(MANUAL_KINDS), std::end(MANUAL_KINDS), kind) != std::end(MANUAL_KINDS);
}

/// A refusal that carries the session it is about.
core::Outcome<CashSession> refuse_about(std::string message, CashSession cash_session)
{
    // Unlike core::refuse, this fills .object, so the caller can show the session it ran into: the
    // one already open, or the one already closed.
    return core::Outcome<CashSession>{.ok = false, .message = std::move(message), .object = std::move(cash_session)};
}

std::vector<CashMovement> movements_of(db::Session& session, std::int64_t session_id)
{
    // Ordering by created_at and then by id keeps rows that share a timestamp in insertion order,
    // which gives SessionDetails.movements its oldest-first order.
    SQLite::Statement query = session.prepare(std::string("SELECT ") + MOVEMENT_COLUMNS +
                                              " FROM cash_movements WHERE session_id = :id ORDER BY created_at, id");
    db::bind(query, ":id", session_id);
    std::vector<CashMovement> movements;
    while (query.executeStep())
        movements.push_back(read_movement(query));
    return movements;
}

std::optional<records::User> user_of(db::Session& session, std::optional<std::int64_t> user_id)
{
    // With no id, as with closed_by_id on an open session, the answer is none and no query runs.
    return user_id ? user_service::find_user(session, *user_id) : std::nullopt;
}

// ---- Writing.

bool reference_taken(db::Session& session, const std::string& reference)
{
    // Any row counts, open or closed, so a reference is never reused across the whole table.
    SQLite::Statement query = session.prepare("SELECT 1 FROM cash_sessions WHERE reference = :reference");
    db::bind(query, ":reference", reference);
    return query.executeStep();
}

CashSession insert_session(db::Session& session, CashSession cash_session)
{
    // Writes only the opening columns; the closing ones are set later by write_closing. The
    // returned copy gets its id from last_insert_id, which must be read on this session right
    // after exec, before any other insert.
    SQLite::Statement insert = session.prepare(
        "INSERT INTO cash_sessions (reference, boutique_id, opened_by_id, status, opening_amount, notes_open, "
        "opened_at) VALUES (:reference, :boutique_id, :opened_by_id, :status, :opening_amount, :notes_open, "
        ":opened_at)");
    db::bind(insert, ":reference", cash_session.reference);
    db::bind(insert, ":boutique_id", cash_session.boutique_id);
    db::bind(insert, ":opened_by_id", cash_session.opened_by_id);
    db::bind(insert, ":status", cash_session.status);
    db::bind(insert, ":opening_amount", cash_session.opening_amount);
    db::bind(insert, ":notes_open", cash_session.notes_open);
    db::bind(insert, ":opened_at", cash_session.opened_at);
    insert.exec();
    cash_session.id = session.last_insert_id();
    return cash_session;
}

CashMovement insert_movement(db::Session& session, CashMovement movement)
{
    // The id comes from last_insert_id, read right after exec, as in insert_session.
    SQLite::Statement insert = session.prepare(
        "INSERT INTO cash_movements (session_id, user_id, kind, amount, label, note, created_at) "
        "VALUES (:session_id, :user_id, :kind, :amount, :label, :note, :created_at)");
    db::bind(insert, ":session_id", movement.session_id);
    db::bind(insert, ":user_id", movement.user_id);
    db::bind(insert, ":kind", movement.kind);
    db::bind(insert, ":amount", movement.amount);
    db::bind(insert, ":label", movement.label);
    db::bind(insert, ":note", movement.note);
    db::bind(insert, ":created_at", movement.created_at);
    insert.exec();
    movement.id = session.last_insert_id();
    return movement;
}

void write_closing(db::Session& session, const CashSession& cash_session)
{
    // Overwrites every closing column of the row with that id, from the values the caller set on
    // the session it read.
    SQLite::Statement update = session.prepare(
        "UPDATE cash_sessions SET status = :status, theoretical_amount = :theoretical, counted_amount = :counted, "
        "variance = :variance, notes_close = :notes_close, closed_by_id = :closed_by_id, closed_at = :closed_at "
        "WHERE id = :id");
    db::bind(update, ":status", cash_session.status);
    db::bind(update, ":theoretical", cash_session.theoretical_amount);
    db::bind(update, ":counted", cash_session.counted_amount);
    db::bind(update, ":variance", cash_session.variance);
    db::bind(update, ":notes_close", cash_session.notes_close);
    db::bind(update, ":closed_by_id", cash_session.closed_by_id);
    db::bind(update, ":closed_at", cash_session.closed_at);
    db::bind(update, ":id", cash_session.id);
    update.exec();
}

std::string already_open_message(const CashSession& open)
{
    return "Une session est déjà ouverte (#" + open.reference + ", depuis " + core::format_moment(open.opened_at) +
           ")";
}

core::Outcome<CashSession> open_in_transaction(db::Session& session, std::int64_t user_id,
    std::optional<std::int64_t> boutique_id, double opening_amount, const std::string& notes)
{
    // The open-session check, the reference draw and the insert share one transaction. Two
    // openings posted at once therefore cannot both find no open session and both insert.
    db::Transaction tx(session);
    // With no shop given, get_open_session matches an open session of any shop, so an opening
    // without a shop is refused while any session is open.
    if (std::optional<CashSession> open = get_open_session(session, boutique_id)) {
        std::string message = already_open_message(*open);
        return refuse_about(std::move(message), std::move(*open));
    }
    // "not below 0" rather than "negative": a float that is not a number must not pass either.
    if (!(std::isfinite(opening_amount) && opening_amount >= 0))
        return core::refuse<CashSession>("Le fond de caisse ne peut être négatif");
    // References are drawn until reference_taken finds no row; the check runs inside the same
    // transaction as the insert that uses the reference.
    const std::string reference = references::make_unused_reference(
        REFERENCE_PREFIX, [&session](const std::string& drawn) { return reference_taken(session, drawn); });
    CashSession opened = insert_session(session,
        CashSession{.reference = reference, .boutique_id = boutique_id, .opened_by_id = user_id,
            .status = std::string(OPEN), .opening_amount = opening_amount, .notes_open = trimmed_or_none(notes),
            .opened_at = core::now_utc()});
    // A float of exactly 0 writes no movement. A float of 50 writes one opening_float movement of
    // 50, stamped with opened_at. add_movement_totals has no branch for that kind, so the float
    // enters the expected cash only once, through summary.opening.
    if (opening_amount > 0)
        insert_movement(session, CashMovement{.session_id = opened.id, .user_id = user_id,
                                     .kind = std::string(OPENING_FLOAT), .amount = opening_amount,
                                     .label = std::string(OPENING_FLOAT_LABEL), .created_at = opened.opened_at});
    tx.commit();
    return core::accept(std::move(opened), "Session " + reference + " ouverte");
}

/// The refusal of a movement's values, in the order the checks are made; nothing when they are acceptable.
std::optional<std::string> movement_problem(const std::string& kind, double amount, std::string_view label)
{
    // Stops at the first failure: a kind of "refund" with an amount of 0 reports only the kind.
    if (!is_manual_kind(kind))
        return "Type de mouvement invalide : " + kind;
    if (!(std::isfinite(amount) && amount > 0))
        return "Le montant doit être strictement positif";
    if (label.empty())
        return "Le libellé est obligatoire";
    // Counts UTF-8 characters, not bytes: a 160-letter label with accents passes even though it
    // takes more than 160 bytes.
    if (core::utf8_length(label) > MAX_LABEL_LENGTH)
        return "Le libellé ne peut dépasser " + std::to_string(MAX_LABEL_LENGTH) + " caractères";
    return std::nullopt;
}

core::Outcome<CashMovement> add_in_transaction(db::Session& session, std::int64_t session_id, std::int64_t user_id,
    const std::string& kind, double amount, const std::string& label, const std::string& note)
{
    db::Transaction tx(session);
    // The session is read inside the transaction, so a session closed by another writer is seen as
    // closed here.
    const std::optional<CashSession> cash_session = find_session(session, session_id);
    if (!cash_session)
        return core::refuse<CashMovement>("Session introuvable");
    if (!cash_session->is_open())
        return core::refuse<CashMovement>("La session est fermée");
    // The label is trimmed before it is checked: "   " fails as blank, and surrounding spaces do
    // not count toward the limit.
    const std::string trimmed_label = core::trim(label);
    if (const std::optional<std::string> problem = movement_problem(kind, amount, trimmed_label))
        return core::refuse<CashMovement>(*problem);
    CashMovement movement = insert_movement(session,
        CashMovement{.session_id = session_id, .user_id = user_id, .kind = kind, .amount = amount,
            .label = trimmed_label, .note = trimmed_or_none(note), .created_at = core::now_utc()});
    tx.commit();
    return core::accept(std::move(movement), "Mouvement enregistré");
}

core::Outcome<CashSession> close_in_transaction(db::Session& session, std::int64_t session_id, std::int64_t user_id,
    double counted_amount, const std::string& notes)
{
    db::Transaction tx(session);
    std::optional<CashSession> cash_session = find_session(session, session_id);
    if (!cash_session)
        return core::refuse<CashSession>("Session introuvable");
    if (!cash_session->is_open())
        return refuse_about("Session déjà fermée", std::move(*cash_session));
    if (!(std::isfinite(counted_amount) && counted_amount >= 0))
        return core::refuse<CashSession>("Le montant compté ne peut être négatif");
    // Computed inside the write transaction: no payment or movement can land between the figure and the closing.
    const SessionSummary summary = session_summary(session, *cash_session);
    cash_session->status = std::string(CLOSED);
    cash_session->theoretical_amount = summary.theoretical;
    cash_session->counted_amount = counted_amount;
    // Negative means the drawer is short: a count of 95 against an expected 100 gives a variance
    // of -5.
    cash_session->variance = counted_amount - summary.theoretical;
    cash_session->notes_close = trimmed_or_none(notes);
    cash_session->closed_by_id = user_id;
    cash_session->closed_at = core::now_utc();
    write_closing(session, *cash_session);
    tx.commit();
    return core::accept(std::move(*cash_session), "Session fermée");
}

// ---- The summary's two grouped queries.

void add_movement_totals(db::Session& session, std::int64_t session_id, SessionSummary& summary)
{
    // GROUP BY yields each kind at most once, so the totals are assigned rather than added. A kind
    // outside the four, such as opening_float, still adds to n_movements but to no total.
    SQLite::Statement query = session.prepare(
        "SELECT kind, SUM(amount), COUNT(*) FROM cash_movements WHERE session_id = :id GROUP BY kind");
    db::bind(query, ":id", session_id);
    while (query.executeStep()) {
        const std::string kind = db::read_text(query.getColumn(0));
        const double total = query.getColumn(1).getDouble();
        summary.n_movements += query.getColumn(2).getInt64();
        if (kind == "cash_in")
            summary.cash_in = total;
        else if (kind == "cash_out")
            summary.cash_out = total;
        else if (kind == "expense")
            summary.expenses = total;
        else if (kind == "correction")
            summary.corrections = total;  // stored positive: a correction always raises the expected cash
    }
}

// by_method lists every method, cash included, in order of first use. Only payments_cash feeds the
// expected cash; payments_total is the sum of both totals.
void add_payment_totals(db::Session& session, std::int64_t session_id, SessionSummary& summary)
{
    // MIN(id) is the method's first payment: the methods come in the order they were first met.
    SQLite::Statement query = session.prepare(
        "SELECT method, COUNT(*), SUM(amount), MIN(id) AS first_id FROM payments WHERE cash_session_id = :id "
        "GROUP BY method ORDER BY first_id");
    db::bind(query, ":id", session_id);
    while (query.executeStep()) {
        MethodTotal method{.method = db::read_text(query.getColumn(0)), .count = query.getColumn(1).getInt64(),
            .total = query.getColumn(2).getDouble()};
        summary.n_payments += method.count;
        // Only cash counts in the drawer: other methods settle elsewhere, and counting them here would make every
        // Z report look short.
        if (method.method == CASH_METHOD)
            summary.payments_cash += method.total;
        else
            summary.payments_other += method.total;
        summary.by_method.push_back(std::move(method));
    }
}

} // namespace

// The :boutique_id parameter exists in the SQL only when a shop is given, so the binding below
// follows the same condition. Ties on opened_at go to the highest id.
std::optional<CashSession> get_open_session(db::Session& session, std::optional<std::int64_t> boutique_id)
{
    // The partial unique index holds the open sessions only: the planner reads those few rows and sorts them.
    SQLite::Statement query = session.prepare(std::string("SELECT ") + SESSION_COLUMNS +
        " FROM cash_sessions WHERE status = 'open'" + (boutique_id ? " AND boutique_id = :boutique_id" : "") +
        " ORDER BY opened_at DESC, id DESC LIMIT 1");
    if (boutique_id)
        db::bind(query, ":boutique_id", *boutique_id);
    if (!query.executeStep())
        return std::nullopt;
    return read_session(query);
}

std::optional<CashSession> find_session(db::Session& session, std::int64_t session_id)
{
    SQLite::Statement query =
        session.prepare(std::string("SELECT ") + SESSION_COLUMNS + " FROM cash_sessions WHERE id = :id");
    db::bind(query, ":id", session_id);
    if (!query.executeStep())
        return std::nullopt;
    return read_session(query);
}

std::optional<SessionDetails> get_session(db::Session& session, std::int64_t session_id)
{
    // Four more reads follow. A user or shop that no longer exists leaves its field none instead
    // of failing the whole lookup.
    std::optional<CashSession> cash_session = find_session(session, session_id);
    if (!cash_session)
        return std::nullopt;
    SessionDetails details{.session = std::move(*cash_session)};
    details.movements = movements_of(session, session_id);
    details.opened_by = user_of(session, details.session.opened_by_id);
    details.closed_by = user_of(session, details.session.closed_by_id);
    if (details.session.boutique_id)
        details.boutique = boutique_service::find_boutique(session, *details.session.boutique_id);
    return details;
}

std::vector<CashSession> list_sessions(db::Session& session, const SessionFilter& filter)
{
    // The clauses are appended in the same order as the bindings below, and each optional
    // parameter is bound only when its clause was added.
    std::string sql = std::string("SELECT ") + SESSION_COLUMNS + " FROM cash_sessions WHERE opened_at >= :since";
    if (filter.boutique_id)
        sql += " AND boutique_id = :boutique_id";
    if (filter.status)
        sql += " AND status = :status";
    SQLite::Statement query = session.prepare(sql + " ORDER BY opened_at DESC, id DESC LIMIT :limit");
    // The cut-off is now minus days: with days = 30, sessions opened within the last 30 days; a
    // negative count is clamped to 0, which keeps only sessions opened from now on.
    db::bind(query, ":since", core::now_utc() - std::chrono::days(std::max(filter.days, 0)));
    if (filter.boutique_id)
        db::bind(query, ":boutique_id", *filter.boutique_id);
    if (filter.status)
        db::bind(query, ":status", *filter.status);
    // A negative LIMIT means "no limit" to SQLite.
    db::bind(query, ":limit", std::max(filter.limit, 0));
    std::vector<CashSession> sessions;
    while (query.executeStep())
        sessions.push_back(read_session(query));
    return sessions;
}

core::Outcome<CashSession> open_session(db::Session& session, std::int64_t user_id,
    std::optional<std::int64_t> boutique_id, double opening_amount, const std::string& notes)
{
    // The lambda captures by reference; the arguments live until write_or_refuse returns, since it
    // runs the lambda within this call.
    return storage_errors::write_or_refuse<CashSession>("Erreur à l'ouverture : ",
        [&] { return open_in_transaction(session, user_id, boutique_id, opening_amount, notes); });
}

core::Outcome<CashMovement> add_movement(db::Session& session, std::int64_t session_id, std::int64_t user_id,
    const std::string& kind, double amount, const std::string& label, const std::string& note)
{
    return storage_errors::write_or_refuse<CashMovement>("Erreur : ",
        [&] { return add_in_transaction(session, session_id, user_id, kind, amount, label, note); });
}

SessionSummary session_summary(db::Session& session, const CashSession& cash_session)
{
    // For example: opening 100, cash_in 20, cash_out 10, expenses 5, corrections 3, cash payments
    // 50 and card payments 30 give theoretical 100 + 20 - 10 - 5 + 3 + 50 = 158 and payments_total
    // 80. The 30 by card does not reach the drawer figure.
    SessionSummary summary{.opening = cash_session.opening_amount};
    add_movement_totals(session, cash_session.id, summary);
    add_payment_totals(session, cash_session.id, summary);
    summary.payments_total = summary.payments_cash + summary.payments_other;
    summary.theoretical = summary.opening + summary.cash_in - summary.cash_out - summary.expenses +
                          summary.corrections + summary.payments_cash;
    // Copied from the stored session, so both stay none until the session has been closed.
    summary.counted = cash_session.counted_amount;
    summary.variance = cash_session.variance;
    return summary;
}

core::Outcome<CashSession> close_session(db::Session& session, std::int64_t session_id, std::int64_t user_id,
    double counted_amount, const std::string& notes)
{
    return storage_errors::write_or_refuse<CashSession>("Erreur à la fermeture : ",
        [&] { return close_in_transaction(session, session_id, user_id, counted_amount, notes); });
}

core::Outcome<CashSession> attach_payment_to_open_session(db::Session& session, records::Payment& payment,
    std::optional<std::int64_t> boutique_id)
{
    // The payment's own shop is not read here: the boutique_id argument alone chooses the session.
    // Only payment.cash_session_id changes.
    std::optional<CashSession> open = get_open_session(session, boutique_id);
    if (!open)
        return core::refuse<CashSession>(std::string(NO_OPEN_SESSION));
    payment.cash_session_id = open->id;
    return core::accept(std::move(*open));
}

scoping::ShopLinks shop_links(const SessionDetails& details)
{
    // Delegates to the records overload, so a session and its details always report the same
    // links.
    return records::shop_links(details.session);
}

} // namespace cash_service

namespace records {

scoping::ShopLinks shop_links(const CashSession& cash_session)
{
    // Only own is set; a session of no shop has none as its own shop.
    return scoping::ShopLinks{.own = cash_session.boutique_id};
}

} // namespace records
