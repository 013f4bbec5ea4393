#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "records/boutique.h"
#include "records/cash.h"
#include "records/client.h"
#include "records/fne.h"
#include "records/invoice.h"
#include "records/repair.h"
#include "records/sale.h"
#include "records/user.h"

// The paper tickets of the shop's thermal printer: the counter-sale receipt, the invoice receipt with its tax
// certification, the deposit and pickup tickets of a repair, and the Z report of a cash session. Each builds the
// complete ESC/POS bytes of one ticket, ending with a cut, with the printer settings of the shop it is printed for.
// Fixed texts are ASCII without accents, so that they print the same in every code page.
namespace documents::tickets {

inline constexpr std::string_view DEFAULT_CURRENCY = "FCFA";

/// An amount as tickets print it: whole, halves to even, digits grouped by three ("12 346", "-1 234").
std::string money_text(double amount);
/// The label of a payment method code ("Especes", "Orange Money" ...); an unknown code capitalised, none "Inconnu".
std::string payment_method_label(std::string_view method);

struct SaleTicket {
    records::Sale sale;
    std::vector<records::SaleLine> lines;    // in id order
    std::vector<records::Payment> payments;  // in creation order
    std::optional<records::User> seller;
    std::optional<records::Client> client;
    std::optional<records::Boutique> shop;
};

struct InvoiceTicket {
    records::Invoice invoice;
    std::vector<records::Payment> payments;  // in creation order
    std::optional<records::Repair> repair;
    std::optional<records::Client> client;
    /// The repair's shop, whose printer settings are used.
    std::optional<records::Boutique> shop;
    /// The invoice's valid certification, none when not certified.
    std::optional<records::FneCertification> certification;
    /// The host of the tax authority's public verification site, printed above the verification QR code.
    std::string verification_host;
};

struct RepairTicket {
    records::Repair repair;
    std::optional<records::Client> client;
    std::optional<records::User> technician;
    /// The repair's shop, whose printer settings are used.
    std::optional<records::Boutique> shop;
};

struct ZReport {
    records::CashSession session;
    records::SessionSummary summary;
    std::optional<records::User> opened_by;
    std::optional<records::Boutique> shop;
};

/// `fne_officielle`: the installation certifies invoices with the tax authority's production platform, so that a
/// sale receipt says it is not a certified invoice.
std::string build_sale_receipt(const SaleTicket& ticket, std::string_view currency = DEFAULT_CURRENCY,
    bool fne_officielle = false);
std::string build_invoice_receipt(const InvoiceTicket& ticket, std::string_view currency = DEFAULT_CURRENCY,
    bool fne_officielle = false);
/// `public_base_url`: the address the request reached the server by; the tracking QR code needs it and a token.
std::string build_repair_deposit(const RepairTicket& ticket, std::string_view public_base_url = {},
    std::string_view currency = DEFAULT_CURRENCY);
/// `now`: the moment of the pickup, printed in the server's local time.
std::string build_repair_pickup(const RepairTicket& ticket, std::string_view currency = DEFAULT_CURRENCY,
    core::DateTime now = core::now_utc());
std::string build_z_report(const ZReport& report, std::string_view currency = DEFAULT_CURRENCY,
    core::DateTime now = core::now_utc());

} // namespace documents::tickets
