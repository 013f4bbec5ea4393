#include "web/invoice_views.h"

#include <algorithm>
#include <array>

#include "core/formatting.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "services/fne_settings.h"
#include "web/values.h"

namespace web {

namespace {

using invoice_service::ListedInvoice;
using records::Invoice;

constexpr const char* PAY_FORM_FIELDS[] = {"amount", "method", "reference", "note"};
constexpr std::array<int, 4> DAY_CHOICES = {7, 30, 90, 365};
/// The keys the payments filter offers, one per label.
constexpr std::array<std::string_view, 9> FILTERED_METHODS = {
    "cash", "orange_money", "mtn_money", "moov_money", "wave", "mobile_money", "card", "transfer", "check"};

const records::Client* find_client(const std::map<std::int64_t, records::Client>& clients, std::int64_t client_id)
{
    const auto found = clients.find(client_id);
    return found == clients.end() ? nullptr : &found->second;
}

void set_amounts(Values& value, const Invoice& invoice)
{
    value.set("total", core::format_amount(invoice.total_amount));
    value.set("paid", core::format_amount(invoice.paid_amount));
    value.set("remaining", core::format_amount(invoice.remaining()));
    value.set("status", invoice.status);
}

Values list_row(const ListedInvoice& listed, const records::Client* client, const std::string& currency,
    bool can_see_pii)
{
    Values row;
    row.set("id", std::to_string(listed.invoice.id));
    row.set("reference", listed.invoice.reference);
    row.set("created_at", core::format_day(listed.invoice.created_at));
    row.set("repair_id", std::to_string(listed.repair.id));
    row.set("repair_reference", listed.repair.reference);
    row.set("client", client_label(listed.invoice.client_id, client, can_see_pii));
    row.set("currency", currency);
    set_amounts(row, listed.invoice);
    return row;
}

Values status_choices(const std::optional<std::string>& chosen)
{
    Values list = list_value();
    for (const std::string_view status : core::INVOICE_STATUSES) {
        Values item;
        item.set("code", std::string(status));
        item.set("selected", chosen == status);
        append(list, std::move(item));
    }
    return list;
}

Values invoice_value(const Invoice& invoice)
{
    Values value;
    value.set("id", std::to_string(invoice.id));
    value.set("reference", invoice.reference);
    value.set("created_at", core::format_moment(invoice.created_at));
    set_amounts(value, invoice);
    const bool cancelled = invoice.status == invoice_service::CANCELLED;
    value.set("cancelled", cancelled);
    // Only while nothing was received, deposit included: the service refuses it otherwise.
    value.set("cancellable", !cancelled && invoice.paid_amount <= 0);
    value.set("payable", !cancelled && invoice.remaining() > 0);
    value.set("remaining_input", input_number(invoice.remaining()));
    value.set("pay_action", "/invoices/" + std::to_string(invoice.id) + "/pay");
    return value;
}

Values repair_value(const records::Repair& repair)
{
    Values value;
    value.set("id", std::to_string(repair.id));
    value.set("reference", repair.reference);
    const std::string device = core::trim(repair.device_brand.value_or("") + " " + repair.device_model.value_or(""));
    value.set("device", non_empty_text(device));
    value.set("status", repair.status);
    return value;
}

Values invoice_client_value(const invoice_service::InvoiceDetails& details, bool can_see_pii)
{
    Values value;
    value.set("id", std::to_string(details.invoice.client_id));
    value.set("name", client_label(details.invoice.client_id, details.client ? &*details.client : nullptr,
                          can_see_pii));
    value.set("phone", can_see_pii && details.client ? Values{details.client->phone} : Values{false});
    return value;
}

/// Certification with the tax platform is not built yet: the page gets its keys, all saying "not configured".
void set_certification(Values& data)
{
    data.set("fne_active", false);
    data.set("fne_officielle", false);
    data.set("fne_certif", false);
    data.set("fne_derniere", false);
    data.set("fne_taux_defaut", "0");
    Values rates = list_value();
    for (const int rate : fne_settings::TAUX_TAXE_CONNUS)
        append(rates, Values{std::to_string(rate)});
    data["fne_taux_choix"] = std::move(rates);
}

Values method_filter_choices(const std::optional<std::string>& chosen)
{
    Values list = list_value();
    const auto add = [&list, &chosen](std::string_view key) {
        Values item;
        item.set("key", std::string(key));
        item.set("label", invoice_service::method_label(key));
        item.set("selected", chosen == key);
        append(list, std::move(item));
    };
    for (const std::string_view key : FILTERED_METHODS)
        add(key);
    if (chosen && std::find(FILTERED_METHODS.begin(), FILTERED_METHODS.end(), *chosen) == FILTERED_METHODS.end())
        add(*chosen);
    return list;
}

} // namespace

Values InvoiceListPage::to_data() const
{
    Values data;
    data.set("title", "Factures");
    Values rows = list_value();
    for (const ListedInvoice& listed : invoices)
        append(rows, list_row(listed, find_client(clients, listed.invoice.client_id),
                         currencies.label(listed.repair.boutique_id), can_see_pii));
    data["invoices"] = std::move(rows);
    data.set("count", std::to_string(invoices.size()));
    data.set("status_filter", optional_text(status_filter));
    data["statuses"] = status_choices(status_filter);
    return data;
}

Values InvoiceDetailPage::to_data() const
{
    Values data;
    data.set("title", details.invoice.reference);
    data["invoice"] = invoice_value(details.invoice);
    data["client"] = invoice_client_value(details, can_see_pii);
    data["repair"] = repair_value(details.repair);
    data["payments"] = payment_rows(details.payments, staff);
    data.set("currency", currency);
    set_certification(data);
    data["form"] = submitted_form(form, PAY_FORM_FIELDS);
    data["methods"] = method_choices(form ? find_value(*form, "method").value_or("") : std::string());
    set_page_messages(data, error, success);
    return data;
}

Values PaymentListPage::to_data() const
{
    Values data;
    data.set("title", "Paiements");
    Values rows = list_value();
    for (const invoice_service::PaymentRow& row : overview.payments)
        append(rows, payment_value(row, clients, staff, can_see_pii));
    data["payments"] = std::move(rows);
    data.set("count", std::to_string(overview.payments.size()));
    data["totals_by_method"] = method_total_rows(overview.totals_by_method);
    data.set("grand_total", core::format_amount(overview.grand_total));
    data.set("method_filter", optional_text(method_filter));
    data["methods"] = method_filter_choices(method_filter);
    data.set("days", std::to_string(days));
    data["day_choices"] = day_choices(DAY_CHOICES, days);
    data.set("currency", currency);
    return data;
}

} // namespace web
