#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/forward.h"
#include "records/boutique.h"
#include "records/client.h"
#include "services/invoice_service.h"
#include "web/form.h"
#include "web/render.h"
#include "web/values.h"

// What the invoice, payment and cash pages share: the money fields of their forms, amounts in each shop's currency,
// the payment methods a cashier picks from, and a payment as the lists show it.
namespace web {

/// A number field the request must carry: absent, blank or not a number is refused with 422 before anything is
/// done. "nan" and "inf" read as numbers here, so that the service refuses them with its own amount message.
double required_amount(const Form& form, std::string_view name);
/// The same for a field that may be left out or blank, which then reads as `fallback`.
double optional_amount(const Form& form, std::string_view name, double fallback);

/// The pay form's fields: `amount` (required_amount), `method` ("cash" when absent), `reference` and `note`.
invoice_service::PaymentCreate posted_payment(const Form& form);

/// An amount with its sign when it is not zero: "+500", "-500", "0".
std::string signed_amount(double value);

/// The short label of each shop's currency (its own, else the general default), read once per page.
class ShopCurrencies {
public:
    explicit ShopCurrencies(const std::vector<records::Boutique>& boutiques);
    /// That shop's label; the default currency's for no shop or a shop that is gone.
    std::string label(std::optional<std::int64_t> boutique_id) const;

private:
    std::map<std::int64_t, std::string> m_labels;
    std::string m_default;
};

/// The payment methods a cashier picks from on a touch screen: key, label, checked (the `chosen` key) and the name of
/// the form field that posts the choice.
Values method_choices(std::string_view chosen, std::string_view field = "method");

/// Payments by method as the tables show them: method, method_label, total and the number of payments, under the
/// name each page's values use for it (`count` in a session's summary, `n` in the payments overview).
Values method_total_rows(const std::vector<cash_service::MethodTotal>& totals);

/// The periods a list offers, in days: value and selected (the period shown).
Values day_choices(std::span<const int> choices, int days);

/// A payment of a list: date, amount, method and its label, reference, note, what it paid (invoice or sale), the
/// client (masked for the roles that may not see personal data) and who took it.
Values payment_value(const invoice_service::PaymentRow& row, const std::map<std::int64_t, records::Client>& clients,
    const StaffNames& staff, bool can_see_pii);

/// The payments of one invoice or sale, as its page lists them (no client column: the page names it once).
Values payment_rows(const std::vector<records::Payment>& payments, const StaffNames& staff);

/// The client's name as the money pages show it: the display name, or "Client #{id}" for the other roles.
std::string client_label(std::int64_t client_id, const records::Client* client, bool can_see_pii);

/// Sets `error` and `success` when given.
void set_page_messages(Values& data, const std::optional<std::string>& error, const std::optional<std::string>& success);

} // namespace web
