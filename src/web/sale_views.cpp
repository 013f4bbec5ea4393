/*
 * Builds the template data of the three counter-sale pages from their structs. Each to_data fills
 * a Values object, using shared helpers for amounts, client names, sellers and the counter header.
 * Missing data is set as false so that template sections can test it. Client names pass through
 * client_label with the can_see_pii flag, and a phone is given only when that flag is set. The
 * list and new-sale pages add the header through CounterState::set; the detail page sets the
 * active module itself.
 */
#include "web/sale_views.h"

#include <array>

#include "core/formatting.h"
#include "core/vocabulary.h"
#include "web/values.h"

namespace web {

namespace {

using records::Sale;
using sale_service::ListedSale;

// The fields refilled after a refused form; submitted_form sets each to its submitted value or to
// empty.
constexpr const char* NEW_SALE_FIELDS[] = {"lines_json", "client_id", "discount", "notes", "pay_amount", "pay_method"};
constexpr const char* PAY_FORM_FIELDS[] = {"amount", "method", "reference", "note"};
// The spans, in days, that the list's period filter offers.
constexpr std::array<int, 4> DAY_CHOICES = {7, 30, 90, 365};

/// The client's name, or false for an anonymous counter sale.
Values client_name(const std::optional<std::int64_t>& client_id, const records::Client* client, bool can_see_pii)
{
    // A sale with a client id whose record was not loaded still goes through client_label, with a
    // null record.
    return client_id ? Values{client_label(*client_id, client, can_see_pii)} : Values{false};
}

Values staff_name(const StaffNames& staff, const std::optional<std::int64_t>& user_id)
{
    // A missing user id, or one absent from the staff names, gives false rather than a bare id.
    const auto found = user_id ? staff.find(*user_id) : staff.end();
    return found == staff.end() ? Values{false} : Values{found->second};
}

void set_amounts(Values& value, const Sale& sale)
{
    value.set("subtotal", core::format_amount(sale.subtotal));
    value.set("discount", core::format_amount(sale.discount));
    // Only a discount above zero shows the discount line.
    value.set("has_discount", sale.discount > 0);
    value.set("total", core::format_amount(sale.total_amount));
    value.set("paid", core::format_amount(sale.paid_amount));
    value.set("remaining", core::format_amount(sale.remaining()));
    value.set("status", sale.status);
}

Values list_row(const ListedSale& listed, const std::map<std::int64_t, records::Client>& clients,
    const StaffNames& staff, const std::string& currency, bool can_see_pii)
{
    const Sale& sale = listed.sale;
    // Clients come from the page's map; a missing entry reaches client_name as nullptr.
    const auto client = sale.client_id ? clients.find(*sale.client_id) : clients.end();
    Values row;
    row.set("id", std::to_string(sale.id));
    row.set("reference", sale.reference);
    row.set("created_at", core::format_moment(sale.created_at));
    row.set("client", client_name(sale.client_id, client == clients.end() ? nullptr : &client->second, can_see_pii));
    row.set("seller", staff_name(staff, sale.user_id));
    row.set("first_label", listed.first_label);
    // Counts the lines beyond the first: a sale of 3 lines gives "2", a single-line sale gives
    // false.
    row.set("more_lines", listed.n_lines > 1 ? Values{std::to_string(listed.n_lines - 1)} : Values{false});
    row.set("currency", currency);
    set_amounts(row, sale);
    return row;
}

Values status_choices(const std::optional<std::string>& chosen)
{
    Values list = list_value();
    // One entry per known status, marked selected when it equals the filter; with no filter
    // nothing is selected.
    for (const std::string_view status : core::SALE_STATUSES) {
        Values item;
        item.set("code", std::string(status));
        item.set("selected", chosen == status);
        append(list, std::move(item));
    }
    return list;
}

Values sale_value(const Sale& sale)
{
    Values value;
    value.set("id", std::to_string(sale.id));
    value.set("reference", sale.reference);
    value.set("created_at", core::format_moment(sale.created_at));
    value.set("notes", optional_text(sale.notes));
    set_amounts(value, sale);
    const bool cancelled = sale.status == sale_service::CANCELLED;
    value.set("cancelled", cancelled);
    // Only while nothing was received: the service refuses it otherwise.
    value.set("cancellable", !cancelled && sale.paid_amount <= 0);
    // A cancelled or fully paid sale (remaining 0) gets no pay form.
    value.set("payable", !cancelled && sale.remaining() > 0);
    // The pay form is prefilled with the remaining amount in input form, e.g. 7499.5 as "7499.5".
    value.set("remaining_input", input_number(sale.remaining()));
    value.set("pay_action", "/sales/" + std::to_string(sale.id) + "/pay");
    return value;
}

Values line_rows(const std::vector<sale_service::LineDetails>& lines)
{
    Values rows = list_value();
    for (const sale_service::LineDetails& details : lines) {
        const records::SaleLine& line = details.line;
        Values row;
        row.set("label", line.label);
        row.set("quantity", std::to_string(line.quantity));
        row.set("unit_price", core::format_amount(line.unit_price));
        row.set("line_total", core::format_amount(line.line_total));
        // A line tied to a component links to it by id and reference; other lines get false for
        // both.
        row.set("component_id", details.component ? Values{std::to_string(details.component->id)} : Values{false});
        row.set("component_reference", details.component ? Values{details.component->reference} : Values{false});
        append(rows, std::move(row));
    }
    return rows;
}

Values client_value(const std::optional<records::Client>& client, bool can_see_pii)
{
    if (!client)
        return Values{false};
    Values value;
    value.set("id", std::to_string(client->id));
    value.set("name", client_label(client->id, &*client, can_see_pii));
    // The name goes through client_label; the phone is false for roles without personal-data
    // rights.
    value.set("phone", can_see_pii ? Values{client->phone} : Values{false});
    return value;
}

Values session_link(const std::optional<records::CashSession>& session)
{
    // With no session the link is false, so the template hides it.
    if (!session)
        return Values{false};
    Values value;
    value.set("id", std::to_string(session->id));
    value.set("reference", session->reference);
    value.set("opened_at", core::format_moment(session->opened_at));
    return value;
}

} // namespace

void CounterState::set(Values& data) const
{
    data.set("active_module", "sales");
    data.set("today_count", std::to_string(today.count));
    data.set("today_total", core::format_amount(today.total));
    data["open_session"] = session_link(open_session);
    data.set("currency", currency);
}

Values SaleListPage::to_data() const
{
    Values data;
    data.set("title", "Ventes");
    counter.set(data);
    Values rows = list_value();
    for (const ListedSale& listed : sales)
        append(rows, list_row(listed, clients, staff, currencies.label(listed.sale.boutique_id), can_see_pii));
    data["sales"] = std::move(rows);
    data.set("count", std::to_string(sales.size()));
    data.set("status_filter", optional_text(status_filter));
    // The filter goes out both as text and as the preselected entry of the status choices.
    data["statuses"] = status_choices(status_filter);
    data.set("days", std::to_string(days));
    data["day_choices"] = day_choices(DAY_CHOICES, days);
    data.set("lookup", lookup.value_or(""));
    // The list page carries an error only, never a success message.
    set_page_messages(data, error, std::nullopt);
    return data;
}

Values SaleNewPage::to_data() const
{
    Values data;
    data.set("title", "Nouvelle vente");
    counter.set(data);
    data["form"] = submitted_form(form, NEW_SALE_FIELDS);
    // The refused form's pay method is read back so the selector keeps it; with no form the choice
    // is empty.
    data["methods"] = method_choices(form ? find_value(*form, "pay_method").value_or("") : std::string(), "pay_method");
    data["picked_client"] = client_value(client, can_see_pii);
    // Always true on this screen: a sale may be left without a client.
    data.set("client_optional", true);
    set_page_messages(data, error, std::nullopt);
    return data;
}

Values SaleDetailPage::to_data() const
{
    Values data;
    // The page is titled with the sale's reference.
    data.set("title", details.sale.reference);
    data.set("active_module", "sales");
    data["sale"] = sale_value(details.sale);
    data["lines"] = line_rows(details.lines);
    data["payments"] = payment_rows(details.payments, staff);
    data["client"] = client_value(details.client, can_see_pii);
    // A missing seller or shop is set as false.
    data.set("seller", details.seller ? Values{details.seller->display_name()} : Values{false});
    data.set("shop", details.boutique ? Values{details.boutique->nom} : Values{false});
    data["cash_session"] = session_link(details.cash_session);
    data.set("currency", currency);
    data["form"] = submitted_form(form, PAY_FORM_FIELDS);
    // The pay form's method is refilled from its "method" field.
    data["methods"] = method_choices(form ? find_value(*form, "method").value_or("") : std::string());
    // Unlike the list and new-sale pages, this page carries a success message as well as an error.
    set_page_messages(data, error, success);
    return data;
}

} // namespace web
