#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/cash.h"
#include "records/client.h"
#include "services/sale_service.h"
#include "web/http.h"
#include "web/money_values.h"
#include "web/render.h"

// View models of the counter-sale pages. As on the invoice pages, a client's name reaches a template only for the
// roles that may see personal data; the others get "Client #{id}". Every page tells the layout that the sales
// module is the page's.
namespace web {

/// What the list and the point-of-sale screen show above their content: today's sales and the open till.
struct CounterState {
    sale_service::TodaySummary today;
    std::optional<records::CashSession> open_session;
    std::string currency;

    void set(Values& data) const;
};

/// "sales_list.html": the sales of the last days, filtered on a status, with the lookup of a ticket.
struct SaleListPage {
    std::vector<sale_service::ListedSale> sales;
    std::map<std::int64_t, records::Client> clients;
    StaffNames staff;
    CounterState counter;
    ShopCurrencies currencies;
    std::optional<std::string> status_filter;
    int days = sale_service::DEFAULT_LIST_DAYS;
    bool can_see_pii = false;
    /// The text of a lookup that found nothing, with its message.
    std::optional<std::string> lookup;
    std::optional<std::string> error;

    Values to_data() const;
};

/// "sale_new.html": the point-of-sale screen: search, cart, client, discount, immediate payment.
struct SaleNewPage {
    CounterState counter;
    /// The client of a refused cart, to show it picked again.
    std::optional<records::Client> client;
    bool can_see_pii = false;
    /// The values as submitted, to refill the screen (the cart included) after a refusal.
    std::optional<NameValues> form;
    std::optional<std::string> error;

    Values to_data() const;
};

/// "sale_detail.html": one sale with its lines, payments, pay form and cancellation.
struct SaleDetailPage {
    sale_service::SaleDetails details;
    StaffNames staff;
    std::string currency;
    bool can_see_pii = false;
    /// The values as submitted, to refill the pay form after a refusal.
    std::optional<NameValues> form;
    std::optional<std::string> error;
    std::optional<std::string> success;

    Values to_data() const;
};

} // namespace web
