#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/boutique.h"
#include "records/cash.h"
#include "records/client.h"
#include "services/cash_service.h"
#include "services/invoice_service.h"
#include "web/http.h"
#include "web/money_values.h"
#include "web/render.h"

// View models of the cash pages: the drawer's sessions, one session with its movements, and the Z report. Every
// one tells the layout that the cash module is the page's.
namespace web {

/// "cash_index.html": the open session of the user's shop with its figures, the opening form, and the sessions of
/// the last days.
struct CashIndexPage {
    std::optional<records::CashSession> open_session;
    std::optional<cash_service::SessionSummary> open_summary;
    std::vector<records::CashSession> sessions;
    int days = cash_service::DEFAULT_LIST_DAYS;
    std::vector<records::Boutique> boutiques;
    StaffNames staff;
    /// The values as submitted, to refill the opening form after a refusal.
    std::optional<NameValues> form;
    std::optional<std::string> error;

    Values to_data() const;
};

/// "cash_session.html": a session's figures, its payments by method, its movements, and while it is open the
/// movement and closing forms.
struct CashSessionPage {
    cash_service::SessionDetails details;
    cash_service::SessionSummary summary;
    StaffNames staff;
    std::string currency;
    std::optional<NameValues> form;
    std::optional<std::string> error;
    std::optional<std::string> success;

    Values to_data() const;
};

/// "cash_report.html": the Z report, laid out like the paper one.
struct CashReportPage {
    cash_service::SessionDetails details;
    cash_service::SessionSummary summary;
    std::vector<invoice_service::PaymentRow> payments;  // oldest first
    std::map<std::int64_t, records::Client> clients;
    StaffNames staff;
    std::string currency;
    bool can_see_pii = false;
    /// The outcome of a print from the page.
    std::optional<std::string> error;
    std::optional<std::string> success;

    Values to_data() const;
};

} // namespace web
