// Speed of the shop's A4 documents, in process: an invoice with 20 component rows and a logo, and a repair intake
// sheet with its two signature cells, its history and the WhatsApp box.
//   orva-bench-pdf LOGO.png [RUNS]      (default 15)
// Prints the median wall-clock and processor times of each document over the runs, and the ratio of processor
// times against a reference measured in the same run: a one-label sheet (the fixed cost of a PDF: fonts, surface,
// document structure).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/clock.h"
#include "documents/invoice_pdf.h"
#include "documents/label_sheet.h"
#include "documents/repair_sheet.h"
#include "records/component.h"
#include "timing.h"

namespace {

// Fills every shop field the letterhead prints; the logo path is passed as given, and generated_at
// is taken at the call.
documents::letterhead::Letterhead letterhead(const char* logo)
{
    records::Boutique shop;
    shop.id = 1;
    shop.nom = "Répar'Express Cocody";
    shop.slogan = "Votre téléphone entre de bonnes mains";
    shop.adresse = "Boulevard Latrille";
    shop.ville = "Abidjan";
    shop.telephone = "0707070707";
    shop.rccm = "CI-ABJ-2024-B-12345";
    shop.num_contribuable = "2401234A";
    return {.shop = shop, .shop_logo = logo, .generated_at = core::now_utc()};
}

// Both signature fields are set so the sheet lays out its two signature cells.
records::Repair repair()
{
    records::Repair repair;
    repair.reference = "ORV-7Q2X";
    repair.device_brand = "Samsung";
    repair.device_model = "Galaxy A52";
    repair.serial_number = "356789123456789";
    repair.problem_desc = "Écran cassé après une chute, tactile inopérant en bas à droite";
    repair.diagnostic = "Dalle OLED fissurée, nappe de connexion pliée";
    repair.travaux = "Remplacement de la dalle et de la nappe, test complet";
    repair.estimated_cost = 45000;
    repair.deposit_amount = 10000;
    repair.created_at = core::now_utc();
    repair.signature_depot = "data:image/png;base64,";
    repair.signature_retrait = "data:image/png;base64,";
    return repair;
}

// The invoice's totals are set directly and are not derived from its rows; the one payment of 100
// 000 matches paid_amount.
documents::invoice_pdf::InvoiceDocument invoice(const char* logo)
{
    documents::invoice_pdf::InvoiceDocument document{.letterhead = letterhead(logo)};
    document.invoice.reference = "FAC-9K3M";
    document.invoice.total_amount = 250000;
    document.invoice.paid_amount = 100000;
    document.invoice.status = "partial";
    document.invoice.created_at = core::now_utc();
    records::Client client;
    client.nom = "Koné";
    client.prenom = "Awa";
    client.phone = "0707070707";
    client.email = "awa.kone@example.ci";
    document.client = client;
    document.repair = repair();
    // Row i gets quantity 1 + i % 3 (cycling 1, 2, 3) and price 2500 × (i + 1): row 4, for
    // example, is 2 × 12 500.
    for (int i = 0; i < 20; ++i)
        document.components.push_back({.name = "Composant " + std::to_string(i + 1) + " écran OLED",
            .quantity = 1 + i % 3, .unit_price_at_use = 2500.0 * (i + 1)});
    records::Payment payment;
    payment.amount = 100000;
    payment.method = "wave";
    payment.created_at = core::now_utc();
    document.payments = {payment};
    return document;
}

// Three history entries and the WhatsApp box give the sheet every optional block to draw.
documents::repair_sheet::RepairSheetDocument sheet(const char* logo)
{
    documents::repair_sheet::RepairSheetDocument document{.repair = repair(), .letterhead = letterhead(logo)};
    records::Client client;
    client.nom = "Koné";
    client.phone = "0707070707";
    document.client = client;
    document.technician_name = "Yao Kouassi";
    for (const char* status : {"reçu", "diagnostic", "en_cours"})
        document.history.push_back({.status = status, .note = "Statut mis à jour", .created_at = core::now_utc()});
    document.whatsapp = documents::repair_sheet::WhatsAppFollowUp{
        .numero_affiche = "07 08 09 10 11", .lien = "https://wa.me/2250708091011?text=Bonjour"};
    return document;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: orva-bench-pdf LOGO.png [RUNS]\n");
        return 2;
    }
    // The run count is at least 1, so a value that atoi reads as 0 still makes one run.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    // A one-component label sheet is the reference document measured before the others.
    const std::vector<records::Component> one(1, records::Component{.reference = "CMP-1", .name = "Ecran"});
    // Both documents are built before any timing, so each measure covers only the PDF building.
    const documents::invoice_pdf::InvoiceDocument invoice_document = invoice(argv[1]);
    const documents::repair_sheet::RepairSheetDocument sheet_document = sheet(argv[1]);

    std::size_t bytes = 0;
    documents::invoice_pdf::build_invoice_pdf(invoice_document);  // Loads fonts and libvips once, outside the measures.
    // The reference is measured in the same run as the documents, so its ratio compares figures
    // taken under the same conditions.
    const Timing reference = median_ms(runs, [&] { return documents::label_sheet::build_label_sheet(one).size(); }, bytes);
    print("reference: 1-label sheet", reference, bytes, reference);
    const Timing invoice_time =
        median_ms(runs, [&] { return documents::invoice_pdf::build_invoice_pdf(invoice_document).size(); }, bytes);
    // The invoice is built from the same document object on every run.
    print("invoice, 20 component rows, logo", invoice_time, bytes, reference, "goal < 30 ms");
    const Timing sheet_time =
        median_ms(runs, [&] { return documents::repair_sheet::build_repair_pdf(sheet_document).size(); }, bytes);
    print("repair sheet, two signature cells", sheet_time, bytes, reference, "goal < 30 ms");
    return 0;
}
