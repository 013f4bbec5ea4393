#include "web/invoice_views.h"

#include <algorithm>
#include <array>

#include "core/formatting.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "services/fne_service.h"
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
    bool can_see_pii, bool certification_pending)
{
    Values row;
    row.set("certification_pending", certification_pending);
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

/// The rate choices of the certification form, each with what the platform will receive at that rate.
Values rate_choices(const CertificationState& state, double total)
{
    Values list = list_value();
    for (const int rate : fne_settings::TAUX_TAXE_CONNUS) {
        Values item;
        item.set("rate", std::to_string(rate));
        item.set("selected", rate == state.config.taux_taxe);
        item.set("exempt", rate == 0);
        item.set("reduced", rate == 9);
        if (rate > 0) {
            const double excluding_tax = fne_service::montant_hors_taxe(total, rate);
            item.set("excluding_tax", core::format_amount(excluding_tax));
            item.set("tax", core::format_amount(total - excluding_tax));
        }
        append(list, std::move(item));
    }
    return list;
}

Values certification_value(const records::FneCertification& certification)
{
    Values value;
    value.set("reference_dgi", certification.reference_dgi.value_or(""));
    value.set("ncc", non_empty_text(certification.ncc));
    value.set("qr_url", non_empty_text(certification.qr_url));
    value.set("created_at", core::format_moment(certification.created_at));
    value.set("officielle", certification.officielle());
    const std::optional<std::int64_t>& solde = certification.solde_fne;
    value.set("solde", solde ? Values{core::format_amount(static_cast<double>(*solde))} : Values{false});
    value.set("solde_faible", certification.alerte_stickers || (solde && *solde < fne_service::SOLDE_FAIBLE));
    value.set("statut", certification.statut);
    value.set("echec", certification.statut != fne_service::STATUT_OK);
    value.set("erreur", non_empty_text(certification.erreur));
    return value;
}

Values optional_certification(const std::optional<records::FneCertification>& certification)
{
    return certification ? certification_value(*certification) : Values{false};
}

/// The keys of the certification card; with the feature off, the page shows no card at all.
void set_certification(Values& data, const CertificationState& state, const invoice_service::InvoiceDetails& details)
{
    data.set("fne_active", state.config.actif());
    data.set("fne_officielle", state.config.officielle());
    data["fne_certif"] = optional_certification(state.valid);
    data["fne_derniere"] = optional_certification(state.latest);
    data.set("fne_taux_defaut", std::to_string(state.config.taux_taxe));
    data["fne_taux_choix"] = rate_choices(state, details.invoice.total_amount);
    data.set("fne_b2b", details.client && !core::trim(details.client->ncc.value_or("")).empty());
    data.set("fne_en_attente",
        state.next_retry ? Values{core::format_moment(*state.next_retry)} : Values{false});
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
                         currencies.label(listed.repair.boutique_id), can_see_pii,
                         certification_pending.contains(listed.invoice.id)));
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
    set_certification(data, certification, details);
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
