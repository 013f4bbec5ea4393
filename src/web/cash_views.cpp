/*
 * Builds the template data of the cash register pages. These are the index with the open session
 * and past sessions, one session with its movement form, and its Z report. set_session fills what
 * the session and report pages share: the session, its summary, its movements and its currency.
 * The report then replaces the title. The KINDS table gives each movement kind its display word
 * and its choice label in the movement form. Staff names come from a map, and an author not found
 * in it shows as false.
 */
#include "web/cash_views.h"

#include <array>

#include "core/formatting.h"
#include "web/values.h"

namespace web {

namespace {

using cash_service::SessionSummary;
using records::CashSession;

// The fields that submitted_form refills after a failed post, for the opening form and the
// session's forms.
constexpr const char* OPEN_FORM_FIELDS[] = {"opening_amount", "notes"};
constexpr const char* SESSION_FORM_FIELDS[] = {"kind", "amount", "label", "note", "counted_amount", "notes"};
constexpr std::array<int, 3> DAY_CHOICES = {7, 30, 90};

/// A kind of movement: the word the pages use for it, and its choice in the movement form (none for the float).
struct KindWords {
    std::string_view kind;
    std::string_view word;
    std::string_view choice;
};
// opening_float has no choice label, so kind_choices leaves it out. It still gets its word in
// movement rows.
constexpr KindWords KINDS[] = {
    {"opening_float", "fond", ""},
    {"cash_in", "apport", "Apport (entrée espèces)"},
    {"cash_out", "retrait", "Retrait (sortie espèces)"},
    {"expense", "dépense", "Dépense en espèces"},
    {"correction", "correction", "Correction / ajustement"},
};

// An unknown kind shows as itself.
std::string word_of(std::string_view kind)
{
    for (const KindWords& known : KINDS)
        if (known.kind == kind)
            return std::string(known.word);
    return std::string(kind);
}

// False when there is no id or the id is not in the staff map.
Values name_of(const StaffNames& staff, std::optional<std::int64_t> user_id)
{
    const auto found = user_id ? staff.find(*user_id) : staff.end();
    return found == staff.end() ? Values{false} : Values{found->second};
}

Values optional_moment(const std::optional<core::DateTime>& moment)
{
    return moment ? Values{core::format_moment(*moment)} : Values{false};
}

Values session_value(const CashSession& session, const StaffNames& staff)
{
    Values value;
    value.set("id", std::to_string(session.id));
    value.set("reference", session.reference);
    value.set("is_open", session.is_open());
    value.set("status", session.status);
    value.set("status_label", session.is_open() ? "Ouverte" : "Fermée");
    value.set("opened_at", core::format_moment(session.opened_at));
    value.set("closed_at", optional_moment(session.closed_at));
    value.set("opener", name_of(staff, session.opened_by_id));
    value.set("closer", name_of(staff, session.closed_by_id));
    value.set("notes_open", optional_text(session.notes_open));
    value.set("notes_close", optional_text(session.notes_close));
    value.set("opening", core::format_amount(session.opening_amount));
    return value;
}

/// The difference between the count and the expected cash, signed, in red when short.
void set_variance(Values& value, std::optional<double> variance)
{
    // Examples: -5 gives "manque" in red, 0 gives "parfait", +3 gives "trop". No variance gives
    // false and "".
    value.set("variance", variance ? Values{signed_amount(*variance)} : Values{false});
    value.set("variance_negative", variance && *variance < 0);
    value.set("variance_word", !variance ? "" : *variance < 0 ? "manque" : *variance > 0 ? "trop" : "parfait");
}

Values summary_value(const SessionSummary& summary)
{
    Values value;
    value.set("opening", core::format_amount(summary.opening));
    value.set("cash_in", core::format_amount(summary.cash_in));
    value.set("cash_out", core::format_amount(summary.cash_out));
    value.set("expenses", core::format_amount(summary.expenses));
    value.set("corrections", core::format_amount(summary.corrections));
    value.set("payments_cash", core::format_amount(summary.payments_cash));
    value.set("payments_other", core::format_amount(summary.payments_other));
    value.set("payments_total", core::format_amount(summary.payments_total));
    value.set("theoretical", core::format_amount(summary.theoretical));
    value.set("counted", summary.counted ? Values{core::format_amount(*summary.counted)} : Values{false});
    set_variance(value, summary.variance);
    value["by_method"] = method_total_rows(summary.by_method);
    value.set("n_movements", std::to_string(summary.n_movements));
    value.set("n_payments", std::to_string(summary.n_payments));
    return value;
}

Values movement_rows(const std::vector<records::CashMovement>& movements, const StaffNames& staff)
{
    Values rows = list_value();
    for (const records::CashMovement& movement : movements) {
        Values row;
        row.set("created_at", core::format_moment(movement.created_at));
        row.set("kind", movement.kind);
        row.set("kind_word", word_of(movement.kind));
        row.set("label", movement.label);
        row.set("note", optional_text(movement.note));
        // Both the shown amount and the lowers flag come from the movement's signed amount.
        row.set("amount", signed_amount(movement.signed_amount()));
        row.set("lowers", movement.signed_amount() < 0);
        row.set("user", name_of(staff, movement.user_id));
        append(rows, std::move(row));
    }
    return rows;
}

// An empty chosen kind, as on a fresh form, leaves no choice selected.
Values kind_choices(const std::string& chosen)
{
    Values list = list_value();
    for (const KindWords& known : KINDS) {
        if (known.choice.empty())
            continue;
        Values item;
        item.set("kind", std::string(known.kind));
        item.set("label", std::string(known.choice));
        item.set("selected", known.kind == chosen);
        append(list, std::move(item));
    }
    return list;
}

Values session_rows(const CashIndexPage& page)
{
    // Shop names are mapped once by id, rather than searched again for each session.
    const ShopCurrencies currencies(page.boutiques);
    std::map<std::int64_t, std::string> shop_names;
    for (const records::Boutique& boutique : page.boutiques)
        shop_names.emplace(boutique.id, boutique.nom);
    Values rows = list_value();
    for (const CashSession& session : page.sessions) {
        Values row = session_value(session, page.staff);
        // A session with no shop, or with a shop not among page.boutiques, shows false.
        const auto shop = session.boutique_id ? shop_names.find(*session.boutique_id) : shop_names.end();
        row.set("shop", shop == shop_names.end() ? Values{false} : Values{shop->second});
        row.set("theoretical", session.theoretical_amount ? Values{core::format_amount(*session.theoretical_amount)}
                                                          : Values{false});
        row.set("counted", session.counted_amount ? Values{core::format_amount(*session.counted_amount)}
                                                  : Values{false});
        set_variance(row, session.variance);
        // Each row carries the currency label of its own shop.
        row.set("currency", currencies.label(session.boutique_id));
        append(rows, std::move(row));
    }
    return rows;
}

/// The values every cash page shares: the session, its summary, its currency and the cash module.
void set_session(Values& data, const cash_service::SessionDetails& details, const SessionSummary& summary,
    const StaffNames& staff, const std::string& currency)
{
    data.set("title", details.session.reference);
    data.set("active_module", "cash");
    data["session"] = session_value(details.session, staff);
    data.set("shop", details.boutique ? Values{details.boutique->nom} : Values{false});
    data["summary"] = summary_value(summary);
    data["movements"] = movement_rows(details.movements, staff);
    data.set("currency", currency);
}

} // namespace

Values CashIndexPage::to_data() const
{
    Values data;
    data.set("title", "Caisse");
    data.set("active_module", "cash");
    data["open_session"] = open_session ? session_value(*open_session, staff) : Values{false};
    data["open_summary"] = open_summary ? summary_value(*open_summary) : Values{false};
    // open_currency exists only while a session is open.
    if (open_session)
        data.set("open_currency", ShopCurrencies(boutiques).label(open_session->boutique_id));
    data["sessions"] = session_rows(*this);
    data.set("days", std::to_string(days));
    data["day_choices"] = day_choices(DAY_CHOICES, days);
    data["form"] = submitted_form(form, OPEN_FORM_FIELDS);
    // The index page carries only an error, never a success message.
    set_page_messages(data, error, std::nullopt);
    return data;
}

Values CashSessionPage::to_data() const
{
    Values data;
    set_session(data, details, summary, staff, currency);
    // Preselects the posted kind. With no form, no kind is selected.
    data["kinds"] = kind_choices(form ? find_value(*form, "kind").value_or("") : std::string());
    data["form"] = submitted_form(form, SESSION_FORM_FIELDS);
    set_page_messages(data, error, success);
    return data;
}

Values CashReportPage::to_data() const
{
    Values data;
    // set_session runs first so that the report's title below replaces the session reference it
    // set.
    set_session(data, details, summary, staff, currency);
    data.set("title", "Rapport Z");
    data.set("reference", details.session.reference);
    Values rows = list_value();
    for (const invoice_service::PaymentRow& row : payments)
        append(rows, payment_value(row, clients, staff, can_see_pii));
    data["payments"] = std::move(rows);
    // The generation time is taken when the data is built, not stored with the session.
    data.set("generated_at", core::format_moment(core::now_utc()));
    set_page_messages(data, error, success);
    return data;
}

} // namespace web
