#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "documents/letterhead.h"
#include "records/client.h"
#include "records/fne.h"
#include "records/invoice.h"
#include "records/repair.h"

// The A4 invoice of a repair: the shop's header, the client, the work, one row per component and the labour, the
// totals with what remains to pay, the status stamp, the tax certification and the payments.
namespace documents::invoice_pdf {

/// A component used on the invoiced repair.
struct ComponentLine {
    std::string name;  // "—" when empty
    std::int64_t quantity = 1;
    double unit_price_at_use = 0.0;
};

struct InvoiceDocument {
    records::Invoice invoice;
    std::vector<records::Payment> payments;
    std::optional<records::Client> client;
    std::optional<records::Repair> repair;
    std::vector<ComponentLine> components;
    /// The invoice's latest successful certification (in any mode), none when not certified.
    std::optional<records::FneCertification> certification;
    /// The repair's shop (none without a repair), its logo files and the time of generation.
    letterhead::Letterhead letterhead;
};

/// The PDF of the invoice, titled "Facture {reference}".
std::string build_invoice_pdf(const InvoiceDocument& document);

} // namespace documents::invoice_pdf
