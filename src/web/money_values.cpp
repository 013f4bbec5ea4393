/*
 * Turns posted money fields into numbers and shapes payments, payment methods, totals per method
 * and period choices into the Values that the money pages render. parsed_amount is the single
 * reader behind required_amount and optional_amount: an absent field gives nothing, and a present
 * one that does not parse goes to refuse_input. ShopCurrencies reads each shop's currency label
 * once, when it is built, so that list rows only look it up by id afterwards. payment_value builds
 * one list row, and payment_rows reuses it with no client map and without the right to see
 * personal data.
 */
#include "web/money_values.h"

#include <algorithm>
#include <array>

#include "core/app_settings.h"
#include "core/countries.h"
#include "core/formatting.h"
#include "core/text.h"
#include "services/boutique_service.h"
#include "services/client_service.h"
#include "web/values.h"

namespace web {

namespace {

/// What the pay form offers, in this order: cash first, then each mobile-money operator, card and transfer.
constexpr std::array<std::string_view, 7> OFFERED_METHODS = {
    "cash", "orange_money", "mtn_money", "moov_money", "wave", "card", "transfer"};

// core::currency_label gives an empty label for a code it has none for, so that code is shown as
// it is stored.
std::string currency_label(const std::string& code)
{
    const std::string label = core::currency_label(code);
    return label.empty() ? code : label;
}

std::optional<double> parsed_amount(const Form& form, std::string_view name)
{
    const std::optional<std::string> text = form.text(name);
    if (!text)
        return std::nullopt;
    // Surrounding spaces are trimmed before parsing, so a typed " 500 " reads as 500.
    const std::optional<double> number = core::parse_double(core::trim(*text));
    // A present text that does not parse is refused as a type error located at body.<name>.
    if (!number)
        refuse_input({"body", std::string(name)}, "value is not a valid float", "type_error.float");
    return number;
}

/// What a payment settled: its invoice (with a link) or its counter sale.
void set_target(Values& value, const invoice_service::PaymentRow& row)
{
    value.set("invoice_id", optional_id(row.payment.invoice_id));
    value.set("invoice_reference", optional_text(row.invoice_reference));
    value.set("sale_id", optional_id(row.payment.sale_id));
    value.set("sale_reference", optional_text(row.sale_reference));
}

} // namespace

double required_amount(const Form& form, std::string_view name)
{
    const std::optional<double> amount = parsed_amount(form, name);
    // Only absence, after parsed_amount, is refused here, as a missing field under the same
    // location.
    if (!amount)
        refuse_input({"body", std::string(name)}, "field required", "value_error.missing");
    return *amount;
}

double optional_amount(const Form& form, std::string_view name, double fallback)
{
    // The fallback covers only the case where parsed_amount gives nothing; a present text that is
    // not a number has already gone to refuse_input inside parsed_amount.
    return parsed_amount(form, name).value_or(fallback);
}

invoice_service::PaymentCreate posted_payment(const Form& form)
{
    // The amount is read first, through required_amount. The method falls back to the service's
    // default method, and reference and note stay absent when they are not posted.
    return invoice_service::PaymentCreate{.amount = required_amount(form, "amount"),
        .method = form.text("method").value_or(std::string(invoice_service::DEFAULT_METHOD)),
        .reference = form.text("reference"), .note = form.text("note")};
}

std::string signed_amount(double value)
{
    // Only a positive value gets a "+"; zero and negative values keep exactly what format_amount
    // writes, so 500 gives "+500" and 0 gives "0".
    return (value > 0 ? "+" : "") + core::format_amount(value);
}

// The default label is computed once from the general settings, and each shop's label comes from
// its effective currency, so label() reads nothing more.
ShopCurrencies::ShopCurrencies(const std::vector<records::Boutique>& boutiques)
    : m_default(currency_label(core::get_settings().default_currency))
{
    for (const records::Boutique& boutique : boutiques)
        m_labels.emplace(boutique.id, currency_label(boutique_service::effective_currency(boutique)));
}

std::string ShopCurrencies::label(std::optional<std::int64_t> boutique_id) const
{
    // No id, or an id that was not among the shops given to the constructor, falls back to the
    // default label.
    const auto found = boutique_id ? m_labels.find(*boutique_id) : m_labels.end();
    return found == m_labels.end() ? m_default : found->second;
}

Values method_choices(std::string_view chosen, std::string_view field)
{
    // When chosen is not an offered key (empty, or for example "cheque"), the entry whose key is
    // the default method is checked instead.
    const bool offered = std::find(OFFERED_METHODS.begin(), OFFERED_METHODS.end(), chosen) != OFFERED_METHODS.end();
    Values list = list_value();
    for (const std::string_view key : OFFERED_METHODS) {
        Values item;
        item.set("key", std::string(key));
        item.set("label", invoice_service::method_label(key));
        // Each item is checked by comparing its key with one value: chosen when chosen is offered,
        // else the default method.
        item.set("checked", offered ? key == chosen : key == invoice_service::DEFAULT_METHOD);
        item.set("field", std::string(field));
        append(list, std::move(item));
    }
    return list;
}

Values method_total_rows(const std::vector<cash_service::MethodTotal>& totals)
{
    Values rows = list_value();
    // Rows keep the order of totals. The amount is formatted, and the count is written as text
    // under both names.
    for (const cash_service::MethodTotal& total : totals) {
        Values row;
        row.set("method", total.method);
        row.set("method_label", invoice_service::method_label(total.method));
        row.set("total", core::format_amount(total.total));
        row.set("count", std::to_string(total.count));
        row.set("n", std::to_string(total.count));
        append(rows, std::move(row));
    }
    return rows;
}

Values day_choices(std::span<const int> choices, int days)
{
    Values list = list_value();
    for (const int choice : choices) {
        Values item;
        item.set("value", std::to_string(choice));
        // selected is true for every choice equal to days, so none is selected when days is not
        // among the choices.
        item.set("selected", choice == days);
        append(list, std::move(item));
    }
    return list;
}

std::string client_label(std::int64_t client_id, const records::Client* client, bool can_see_pii)
{
    // The display name needs both the right and a loaded client. Otherwise masked_name works from
    // the id alone, so a client missing from the map is masked even for a role that may see
    // personal data.
    return can_see_pii && client ? client->display_name() : client_service::masked_name(client_id);
}

Values payment_value(const invoice_service::PaymentRow& row, const std::map<std::int64_t, records::Client>& clients,
    const StaffNames& staff, bool can_see_pii)
{
    const records::Payment& payment = row.payment;
    Values value;
    value.set("id", std::to_string(payment.id));
    value.set("created_at", core::format_moment(payment.created_at));
    value.set("amount", core::format_amount(payment.amount));
    value.set("method", payment.method);
    value.set("method_label", invoice_service::method_label(payment.method));
    value.set("reference", optional_text(payment.reference));
    value.set("note", optional_text(payment.note));
    set_target(value, row);
    // A client id that clients does not hold still gets a masked label. A row without a client id
    // gets false, so a section on it renders nothing.
    if (row.client_id) {
        const auto client = clients.find(*row.client_id);
        value.set("client", client_label(*row.client_id, client == clients.end() ? nullptr : &client->second,
                                can_see_pii));
    } else {
        value.set("client", false);
    }
    // The author is found through the payment's user id; no id, or one that staff does not hold,
    // gives false.
    const auto author = payment.user_id ? staff.find(*payment.user_id) : staff.end();
    value.set("user", author == staff.end() ? Values{false} : Values{author->second});
    return value;
}

Values payment_rows(const std::vector<records::Payment>& payments, const StaffNames& staff)
{
    Values rows = list_value();
    // Each payment is wrapped in a PaymentRow that carries only the payment and is passed an empty
    // client map and false, so no row's name can come from a client record.
    for (const records::Payment& payment : payments)
        append(rows, payment_value({.payment = payment}, {}, staff, false));
    return rows;
}

void set_page_messages(Values& data, const std::optional<std::string>& error, const std::optional<std::string>& success)
{
    // A message that is absent leaves any error or success value already in data as it is.
    if (error)
        data.set("error", *error);
    if (success)
        data.set("success", *success);
}

} // namespace web
