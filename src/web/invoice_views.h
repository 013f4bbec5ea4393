#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "records/client.h"
#include "records/fne.h"
#include "services/fne_settings.h"
#include "services/invoice_service.h"
#include "web/http.h"
#include "web/money_values.h"
#include "web/render.h"

// View models of the invoice and payment pages. As on the client pages, a client's name reaches a template only for
// the roles that may see personal data; the others get "Client #{id}".
namespace web {

/// "invoices_list.html": the newest invoices, filtered on a status.
struct InvoiceListPage {
    std::vector<invoice_service::ListedInvoice> invoices;
    std::map<std::int64_t, records::Client> clients;
    /// The invoices whose certification waits for an automatic retry.
    std::set<std::int64_t> certification_pending;
    std::optional<std::string> status_filter;
    ShopCurrencies currencies;
    bool can_see_pii = false;

    Values to_data() const;
};

/// Where an invoice stands with the tax platform, under the configuration as it is now.
struct CertificationState {
    fne_settings::FneConfig config;
    std::optional<records::FneCertification> valid;   // the latest success, in any mode
    std::optional<records::FneCertification> latest;  // the latest attempt
    /// When the retry job will try again; nothing when no retry waits.
    std::optional<core::DateTime> next_retry;
};

/// "invoice_detail.html": one invoice with its client, repair and payments, the pay form, the certification card
/// and the cancellation.
struct InvoiceDetailPage {
    invoice_service::InvoiceDetails details;
    CertificationState certification;
    StaffNames staff;
    std::string currency;
    bool can_see_pii = false;
    /// The values as submitted, to refill the pay form after a refusal.
    std::optional<NameValues> form;
    std::optional<std::string> error;
    std::optional<std::string> success;

    Values to_data() const;
};

/// "payments_list.html": the payments of a period with their totals by method.
struct PaymentListPage {
    invoice_service::PaymentOverview overview;
    std::map<std::int64_t, records::Client> clients;
    StaffNames staff;
    std::optional<std::string> method_filter;
    int days = invoice_service::DEFAULT_OVERVIEW_DAYS;
    std::string currency;
    bool can_see_pii = false;

    Values to_data() const;
};

} // namespace web
