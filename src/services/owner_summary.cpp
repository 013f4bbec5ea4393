/*
 * Builds the owner's dashboard for one shop or all shops, measured from a given moment. resume
 * fixes a Period (now, today's midnight, the next midnight, the shop) and fills the summary from
 * it in order: today's takings and activity, seven days of payments, open and recently closed cash
 * sessions, and repair figures with their cards. It then adds the unpaid invoices and finally the
 * alerts, which read the parts already filled. Each query appends shop_filter and goes through
 * prepare, which binds :shop only when a shop is set. The other placeholders are bound by each
 * caller.
 */
#include "services/owner_summary.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

#include "core/formatting.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "db/session.h"
#include "db/values.h"
#include "records/client.h"
#include "records/invoice_dues.h"
#include "records/user.h"
#include "services/boutique_service.h"
#include "services/cash_service.h"
#include "services/invoice_service.h"

namespace owner_summary {

namespace {

// READY_CARDS and LATE_CARDS cap the card lists; the closed sessions shown are at most
// CLOSED_SESSIONS closed within the last CLOSED_SESSION_DAYS days.
constexpr std::size_t READY_CARDS = 10;
constexpr std::size_t LATE_CARDS = 8;
constexpr int CLOSED_SESSIONS = 5;
constexpr int CLOSED_SESSION_DAYS = 7;

/// The moments a summary is measured from.
struct Period {
    core::DateTime now;
    core::DateTime today;     // midnight UTC
    core::DateTime tomorrow;  // the next midnight
    // No shop means every shop, and no :shop placeholder is then put in any query.
    std::optional<std::int64_t> shop;
};

/// " AND {column} = :shop" for one shop, nothing for every shop.
std::string shop_filter(const Period& period, std::string_view column)
{
    // Example: column "boutique_id" with a shop gives " AND boutique_id = :shop", which prepare
    // then binds.
    return period.shop ? " AND " + std::string(column) + " = :shop" : "";
}

SQLite::Statement prepare(db::Session& session, const std::string& sql, const Period& period)
{
    SQLite::Statement query = session.prepare(sql);
    if (period.shop)
        db::bind(query, ":shop", *period.shop);
    return query;
}

/// The payments of the period's shop: the joins that tell a payment's shop are needed only for one shop.
std::string payments_from(const Period& period)
{
    // Leaves :from and :to for the caller to bind; the payment shop joins are added only with a
    // shop, so the all-shops query reads payments alone.
    return std::string(" FROM payments AS p") + (period.shop ? invoice_service::PAYMENT_SHOP_JOINS : "")
        + " WHERE p.created_at >= :from AND p.created_at < :to" + shop_filter(period, invoice_service::PAYMENT_SHOP);
}

std::string payment_label(std::string_view method)
{
    return method.empty() ? "Autre" : invoice_service::method_label(method);
}

/// "DD/MM HH:MM".
std::string day_month_time(core::DateTime moment)
{
    const std::string text = core::format_moment(moment);  // "DD/MM/YYYY HH:MM"
    // From "DD/MM/YYYY HH:MM", characters 0 to 4 give "DD/MM" and those from index 10 give "
    // HH:MM" with its leading blank.
    return text.substr(0, 5) + text.substr(10);
}

std::int64_t single_int(SQLite::Statement& query)
{
    // A query that returns no row counts as 0.
    return query.executeStep() ? query.getColumn(0).getInt64() : 0;
}

Today today_figures(db::Session& session, const Period& period)
{
    Today today;
    SQLite::Statement payments = prepare(session,
        "SELECT p.method, SUM(p.amount), COUNT(*)" + payments_from(period) + " GROUP BY p.method ORDER BY MIN(p.id)",
        period);
    db::bind(payments, ":from", period.today);
    db::bind(payments, ":to", period.tomorrow);
    while (payments.executeStep()) {
        const std::string label = payment_label(db::read_text(payments.getColumn(0)));
        const double total = payments.getColumn(1).getDouble();
        today.encaisse += total;
        today.nb_paiements += payments.getColumn(2).getInt64();
        // Two keys may share a label ("mobile" and "mobile_money"): one entry per label.
        const auto same = std::find_if(today.par_methode.begin(), today.par_methode.end(),
            [&](const MethodTotal& entry) { return entry.methode == label; });
        if (same == today.par_methode.end())
            today.par_methode.push_back({label, total});
        else
            same->total += total;
    }
    // Largest total first; the stable sort keeps first-seen order between equal totals.
    std::stable_sort(today.par_methode.begin(), today.par_methode.end(),
        [](const MethodTotal& a, const MethodTotal& b) { return a.total > b.total; });

    SQLite::Statement sales = prepare(session,
        "SELECT COUNT(*), COALESCE(SUM(total_amount), 0) FROM sales WHERE created_at >= :from AND created_at < :to "
        "AND status != 'cancelled'" + shop_filter(period, "boutique_id"),
        period);
    db::bind(sales, ":from", period.today);
    db::bind(sales, ":to", period.tomorrow);
    if (sales.executeStep()) {
        today.ventes_nb = sales.getColumn(0).getInt64();
        today.ventes_total = sales.getColumn(1).getDouble();
    }
    SQLite::Statement received = prepare(session,
        "SELECT COUNT(*) FROM repairs WHERE created_at >= :from AND created_at < :to" + shop_filter(period, "boutique_id"),
        period);
    db::bind(received, ":from", period.today);
    db::bind(received, ":to", period.tomorrow);
    today.recues = single_int(received);
    // Counts repairs delivered since today's midnight, with no upper bound on completed_at.
    SQLite::Statement delivered = prepare(session,
        "SELECT COUNT(*) FROM repairs WHERE status = 'livré' AND completed_at >= :from" + shop_filter(period, "boutique_id"),
        period);
    db::bind(delivered, ":from", period.today);
    today.livrees = single_int(delivered);
    return today;
}

std::vector<DayTotal> week_figures(db::Session& session, const Period& period)
{
    std::vector<DayTotal> week;
    // Seven entries, oldest first, from six days ago to today, each holding the first ten
    // characters of the formatted midnight.
    for (int back = 6; back >= 0; --back)
        week.push_back({core::format_datetime(period.today - std::chrono::days(back)).substr(0, 10), 0.0});
    // The days are matched as text, so the first ten characters of created_at must have the same
    // form as those of the entries; a day without payments keeps 0.
    SQLite::Statement query = prepare(session,
        "SELECT substr(p.created_at, 1, 10) AS day, SUM(p.amount)" + payments_from(period) + " GROUP BY day", period);
    db::bind(query, ":from", period.today - std::chrono::days(6));
    db::bind(query, ":to", period.tomorrow);
    while (query.executeStep()) {
        const std::string day = db::read_text(query.getColumn(0));
        for (DayTotal& entry : week)
            if (entry.jour == day)
                entry.total = query.getColumn(1).getDouble();
    }
    return week;
}

std::optional<std::string> name_of(const std::optional<records::User>& user)
{
    return user ? std::optional(user->display_name()) : std::nullopt;
}

std::optional<std::string> shop_name(const cash_service::SessionDetails& details)
{
    return details.boutique ? std::optional(details.boutique->nom) : std::nullopt;
}

// The where text may carry ORDER BY and LIMIT. :since is bound only when it appears. Session ids
// whose details are not found are skipped.
std::vector<cash_service::SessionDetails> sessions(db::Session& session, const Period& period, const std::string& where)
{
    SQLite::Statement query = prepare(session, "SELECT id FROM cash_sessions WHERE " + where, period);
    if (where.find(":since") != std::string::npos)
        db::bind(query, ":since", period.today - std::chrono::days(CLOSED_SESSION_DAYS));
    std::vector<cash_service::SessionDetails> found;
    while (query.executeStep())
        if (std::optional<cash_service::SessionDetails> details = cash_service::get_session(session, query.getColumn(0).getInt64()))
            found.push_back(std::move(*details));
    return found;
}

std::vector<OpenSession> open_sessions(db::Session& session, const Period& period)
{
    std::vector<OpenSession> open;
    for (const cash_service::SessionDetails& details :
        sessions(session, period, "status = 'open'" + shop_filter(period, "boutique_id") + " ORDER BY opened_at, id")) {
        const cash_service::SessionSummary summary = cash_service::session_summary(session, details.session);
        // Rounded to one tenth of an hour: 26.34 hours becomes 263.4, rounds to 263, then 26.3.
        const double hours = std::chrono::duration<double>(period.now - details.session.opened_at).count() / 3600.0;
        open.push_back({.reference = details.session.reference, .boutique = shop_name(details),
            .tenue_par = name_of(details.opened_by), .depuis = day_month_time(details.session.opened_at),
            .ouverte_depuis_h = std::round(hours * 10) / 10, .fond = summary.opening,
            .theorique = summary.theoretical, .encaisse = summary.payments_total,
            .depenses = summary.expenses + summary.cash_out});
    }
    return open;
}

std::vector<ClosedSession> closed_sessions(db::Session& session, const Period& period)
{
    std::vector<ClosedSession> closed;
    // Closed at or after midnight seven days before today, newest first, at most five; amounts not
    // recorded show as 0.
    for (const cash_service::SessionDetails& details : sessions(session, period,
             "status = 'closed' AND closed_at >= :since" + shop_filter(period, "boutique_id")
                 + " ORDER BY closed_at DESC, id DESC LIMIT " + std::to_string(CLOSED_SESSIONS))) {
        const records::CashSession& cash = details.session;
        closed.push_back({.reference = cash.reference, .boutique = shop_name(details),
            .fermee_par = name_of(details.closed_by),
            .fermee_le = cash.closed_at ? std::optional(day_month_time(*cash.closed_at)) : std::nullopt,
            .theorique = cash.theoretical_amount.value_or(0.0), .compte = cash.counted_amount.value_or(0.0),
            .ecart = cash.variance.value_or(0.0)});
    }
    return closed;
}

// Builds "('a', 'b', …)" from STATUTS_ACTIFS, put straight into the SQL text as quoted literals.
std::string active_statuses()
{
    std::string list;
    for (std::string_view status : STATUTS_ACTIFS)
        list += (list.empty() ? "'" : ", '") + std::string(status) + "'";
    return "(" + list + ")";
}

/// The cards of a repair query selecting reference, client id, nom, prenom, phone, brand, model, status, the
/// reference time, final and estimated costs.
std::vector<RepairCard> repair_cards(SQLite::Statement& query, core::DateTime now)
{
    // The client fields are filled only when the LEFT JOIN found a client id. An empty device
    // stays unset, and "jours" counts whole days since the reference time.
    std::vector<RepairCard> cards;
    while (query.executeStep()) {
        RepairCard card{.reference = db::read_text(query.getColumn(0))};
        if (!query.getColumn(1).isNull()) {
            records::Client client;
            client.nom = db::read_text(query.getColumn(2));
            client.prenom = db::read_optional_text(query.getColumn(3));
            card.client = client.display_name();
            card.telephone = db::read_optional_text(query.getColumn(4));
        }
        // A blank brand and a model "X" give " X", trimmed to "X".
        const std::string device = core::trim(db::read_text(query.getColumn(5)) + " " + db::read_text(query.getColumn(6)));
        if (!device.empty())
            card.appareil = device;
        card.statut = std::string(core::label_of(db::read_text(query.getColumn(7)), core::PUBLIC_STATUS_LABELS));
        if (const std::optional<core::DateTime> since = db::read_optional_datetime(query.getColumn(8)))
            card.jours = std::chrono::floor<std::chrono::days>(now - *since).count();
        const std::optional<double> final_cost = db::read_optional_real(query.getColumn(9));
        // The amount is the final cost when set, else the estimate.
        card.montant = final_cost ? final_cost : db::read_optional_real(query.getColumn(10));
        cards.push_back(std::move(card));
    }
    return cards;
}

// Ends with ", " so each caller appends its reference time, final cost and estimated cost, in the
// order repair_cards reads them.
constexpr const char* CARD_COLUMNS =
    "SELECT r.reference, c.id, c.nom, c.prenom, c.phone, r.device_brand, r.device_model, r.status, ";

Repairs repair_figures(db::Session& session, const Period& period)
{
    Repairs repairs;
    const std::string shop = shop_filter(period, "r.boutique_id");
    // Measured from the current moment, not from today's midnight.
    const core::DateTime late_before = period.now - std::chrono::days(JOURS_RETARD);
    // Each figure is one walk of an index holding every column it reads. The late repairs are counted as the
    // active ones less those received in the last days: few rows, whatever the age of the workshop.
    SQLite::Statement active = prepare(session,
        "SELECT COUNT(*) FROM repairs AS r WHERE r.status IN " + active_statuses() + shop, period);
    repairs.actives = single_int(active);
    SQLite::Statement recent = prepare(session,
        "SELECT COUNT(*) FROM repairs AS r WHERE r.status IN " + active_statuses() + " AND r.created_at >= :late" + shop,
        period);
    db::bind(recent, ":late", late_before);
    // Example: 40 active repairs, 31 of them received since late_before, give 9 late repairs.
    repairs.nb_retard = repairs.actives - single_int(recent);
    // A ready repair is valued at its final cost, else its estimate, else 0; quotes add up only
    // their estimates.
    SQLite::Statement waiting = prepare(session,
        "SELECT r.status, COUNT(*), SUM(COALESCE(r.final_cost, r.estimated_cost, 0)), SUM(COALESCE(r.estimated_cost, 0)) "
        "FROM repairs AS r WHERE r.status IN ('prêt', 'devis')" + shop + " GROUP BY r.status",
        period);
    while (waiting.executeStep()) {
        if (db::read_text(waiting.getColumn(0)) == "prêt") {
            repairs.nb_pretes = waiting.getColumn(1).getInt64();
            repairs.valeur_pretes = waiting.getColumn(2).getDouble();
        } else {
            repairs.devis_nb = waiting.getColumn(1).getInt64();
            repairs.devis_total = waiting.getColumn(3).getDouble();
        }
    }
    // Empty completion times sort first, as the ready list asks.
    SQLite::Statement ready = prepare(session,
        std::string(CARD_COLUMNS) + "COALESCE(r.completed_at, r.updated_at), r.final_cost, r.estimated_cost "
            "FROM repairs AS r LEFT JOIN clients AS c ON c.id = r.client_id WHERE r.status = 'prêt'" + shop
            + " ORDER BY r.completed_at, r.updated_at LIMIT " + std::to_string(READY_CARDS),
        period);
    // Without a completion time a card's time is its last update, and its "jours" count from then.
    repairs.pretes = repair_cards(ready, period.now);
    // The oldest of each active status, in its index's order, then the oldest of those: a few rows read instead
    // of every late repair sorted.
    std::string oldest;
    for (std::string_view status : STATUTS_ACTIFS)
        oldest += std::string(oldest.empty() ? "" : " UNION ALL ") + "SELECT * FROM (" + CARD_COLUMNS
            + "r.created_at AS since, r.final_cost, r.estimated_cost FROM repairs AS r "
              "LEFT JOIN clients AS c ON c.id = r.client_id WHERE r.status = '" + std::string(status)
            + "' AND r.created_at < :late" + shop + " ORDER BY r.created_at LIMIT " + std::to_string(LATE_CARDS) + ")";
    // Each status gives at most eight of its oldest, so the eight oldest overall are always among
    // the union's rows.
    SQLite::Statement late = prepare(session, oldest + " ORDER BY since LIMIT " + std::to_string(LATE_CARDS), period);
    db::bind(late, ":late", late_before);
    repairs.en_retard = repair_cards(late, period.now);
    return repairs;
}

std::int64_t low_stock_count(db::Session& session)
{
    // Counts every active component at or below a positive threshold, whatever shop is shown.
    SQLite::Statement query = session.prepare("SELECT COUNT(*) FROM components WHERE actif = 1 "
                                              "AND stock_alert_threshold > 0 AND quantity <= stock_alert_threshold");
    return single_int(query);
}

std::vector<Alert> alerts(const Summary& summary, std::int64_t low_stock)
{
    std::vector<Alert> found;
    // Built in order of weight: cash variances at or above ECART_TOLERE are "haute", a negative
    // variance being a shortfall.
    for (const ClosedSession& closed : summary.clotures)
        if (std::fabs(closed.ecart) >= ECART_TOLERE)
            found.push_back({"haute", "Caisse " + closed.reference + " (" + closed.fermee_le.value_or("") + ") : "
                    + (closed.ecart < 0 ? "manque" : "excédent") + " de " + core::format_amount(std::fabs(closed.ecart))
                    + " F" + (closed.fermee_par ? ", fermée par " + *closed.fermee_par : "")});
    for (const OpenSession& open : summary.ouvertes)
        if (open.ouverte_depuis_h >= 24)
            found.push_back({"moyenne", "Caisse " + open.reference + " ouverte depuis plus de "
                    + count_words(static_cast<std::int64_t>(open.ouverte_depuis_h / 24), "jour", "jours")
                    + " sans clôture"});
    // Counted among the ready cards only, so at most READY_CARDS forgotten devices are seen.
    const auto forgotten = std::count_if(summary.reparations.pretes.begin(), summary.reparations.pretes.end(),
        [](const RepairCard& card) { return card.jours && *card.jours >= JOURS_PRET_OUBLIE; });
    if (forgotten > 0)
        found.push_back({"moyenne", count_words(forgotten, "appareil prêt non retiré", "appareils prêts non retirés")
                + " depuis 7 jours ou plus"});
    if (summary.reparations.nb_retard > 0)
        found.push_back({"moyenne", count_words(summary.reparations.nb_retard, "réparation en cours",
                                        "réparations en cours") + " depuis plus de 7 jours"});
    if (low_stock > 0)
        found.push_back({"basse", count_words(low_stock, "composant", "composants") + " sous le seuil de stock"});
    return found;
}

} // namespace

std::string count_words(std::int64_t count, std::string_view singular, std::string_view plural)
{
    // Only 1 takes the singular; 0 and every other count take the plural.
    return std::to_string(count) + " " + std::string(count == 1 ? singular : plural);
}

std::optional<std::int64_t> shown_shop(db::Session& session, const records::User& user,
    std::optional<std::int64_t> requested)
{
    // A user tied to a shop always sees that shop, whatever was requested. Otherwise a requested
    // shop is used only if it exists, else every shop.
    if (user.boutique_id)
        return user.boutique_id;
    if (requested && boutique_service::boutique_exists(session, *requested))
        return requested;
    return std::nullopt;
}

Summary resume(db::Session& session, std::optional<std::int64_t> boutique_id, core::DateTime now)
{
    // Floors now to its day, giving today's midnight; tomorrow is one day later.
    const core::DateTime today = std::chrono::floor<std::chrono::days>(now);
    const Period period{.now = now, .today = today, .tomorrow = today + std::chrono::days(1), .shop = boutique_id};
    // The designated initializers run in order, each query on the same Period.
    Summary summary{.genere_le = core::format_moment(now), .jour = today_figures(session, period),
        .semaine = week_figures(session, period), .ouvertes = open_sessions(session, period),
        .clotures = closed_sessions(session, period), .reparations = repair_figures(session, period)};
    // From the running totals of the invoices' dues, kept per shop of their repair.
    SQLite::Statement unpaid = prepare(session,
        "SELECT total(invoices), " + std::string(records::INVOICE_DUES_SUM) + " FROM invoice_dues WHERE 1" +
            shop_filter(period, "boutique_id"),
        period);
    if (unpaid.executeStep()) {
        summary.impayes_nb = unpaid.getColumn(0).getInt64();
        summary.impayes_reste_du = unpaid.getColumn(1).getDouble();
    }
    // Computed last, since the alerts read the closed and open sessions and the repair figures
    // already in the summary.
    summary.alertes = alerts(summary, low_stock_count(session));
    return summary;
}

} // namespace owner_summary
