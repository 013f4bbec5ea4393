/*
 * Checks the repair sheet PDF from build_repair_pdf by pulling the text out of every page and
 * matching labels and values in it. It also checks a few properties of the file itself: its title,
 * its image count and the dark pixels of a page render. Each test starts from the full fixture
 * returned by sheet(), changes one group of fields and rebuilds the whole document, so every
 * expectation is about printed output. Regex patterns join a label to its value with " +" because
 * the layout puts a varying number of blanks between the two columns.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "documents/document_reading.h"
#include "documents/repair_sheet.h"
#include "support/pdf_text.h"

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace document_reading;
using documents::repair_sheet::RepairSheetDocument;
using documents::repair_sheet::WhatsAppFollowUp;
using documents::repair_sheet::build_repair_pdf;

namespace {

core::DateTime at(const char* text)
{
    // Dereferences the parsed result without a check, so callers pass only well-formed literal
    // timestamps.
    return *core::parse_datetime(text);
}

records::RepairHistory history_row(const char* status, const char* note, core::DateTime when)
{
    records::RepairHistory row;
    row.status = status;
    row.note = note;
    row.created_at = when;
    return row;
}

// The full fixture: every block of the sheet has data, and the two history rows are given newest
// first so that the ordering check below can tell whether the sheet re-sorts them.
RepairSheetDocument sheet()
{
    RepairSheetDocument document;
    records::Repair& repair = document.repair;
    repair.reference = "ORV-AB12";
    repair.device_brand = "Apple";
    repair.device_model = "iPhone 11";
    repair.serial_number = "356789123456789";
    repair.problem_desc = "Ne charge plus";
    repair.diagnostic = "Connecteur oxydé";
    repair.status = "diagnostic";
    repair.priority = "high";
    repair.estimated_cost = 25000;
    repair.deposit_amount = 10000;
    repair.warranty_days = 90;
    repair.created_at = at("2025-03-10 09:00:00");
    records::Client client;
    client.id = 5;
    client.nom = "Koné";
    client.prenom = "Awa";
    client.phone = "0707070707";
    document.client = client;
    document.technician_name = "Yao Kouassi";
    document.history = {history_row("diagnostic", "Statut : 'reçu' → 'diagnostic'", at("2025-03-11 10:00:00")),
        history_row("reçu", "Création", at("2025-03-10 09:00:00"))};
    records::Boutique shop;
    shop.id = 2;
    shop.nom = "Atelier Cocody";
    shop.currency = "XOF";
    document.letterhead.shop = shop;
    document.letterhead.generated_at = at("2025-03-12 16:45:00");
    return document;
}

// Joins the text of all pages in order with no separator, so a search succeeds wherever the layout
// breaks pages between blocks.
std::string all_pages(const std::string& pdf)
{
    std::string text;
    for (const std::string& page : support::pdf_page_texts(pdf))
        text += page;
    return text;
}

std::string text_of(const RepairSheetDocument& document)
{
    return all_pages(build_repair_pdf(document));
}

} // namespace

TEST(RepairSheet, PrintsEveryBlockOfTheSheet)
{
    const std::string pdf = build_repair_pdf(sheet());
    const std::string text = all_pages(pdf);
    // Amounts print with a blank as thousands separator and the suffix FCFA, even though the
    // fixture's shop currency is XOF.
    for (const char* expected : {"BON DE PRISE EN", "CHARGE", "Réf : ORV-AB12", "Date : 10/03/2025", "Atelier Cocody",
             "Awa Koné", "Tél : 0707070707", "Problème reporté", "Ne charge plus", "Diagnostic", "Connecteur oxydé",
             "Coûts", "Garantie : 90 jours après livraison", "Signature du client", "Cachet & Signature de l'atelier",
             "J'accepte le devis et autorise les travaux", "Atelier Cocody — Généré le 12/03/2025 à 16:45"})
        EXPECT_THAT(text, HasSubstr(expected)) << text;
    // Each pattern needs the label, at least one blank, then the value; the last one matches the
    // two signature rules printed side by side.
    for (const char* expected : {"Modèle +Apple iPhone 11", "N° série/IMEI +356789123456789", "Statut +diagnostic",
             "Priorité +high", "Reçu le +10/03/2025", "Technicien +Yao Kouassi", "Devis estimé +25 000 FCFA",
             "Acompte versé +10 000 FCFA", "10/03/2025 09:00 +reçu +Création",
             "___________________________ +___________________________"})
        EXPECT_THAT(text, ContainsRegex(expected)) << text;
    // With no final cost and no work recorded, neither block prints, and no WhatsApp box appears
    // while document.whatsapp is unset.
    EXPECT_THAT(text, Not(HasSubstr("Travaux effectués")));
    EXPECT_THAT(text, Not(HasSubstr("Coût final")));
    EXPECT_THAT(text, Not(HasSubstr("WhatsApp")));
    // The fixture lists the "diagnostic" row first, so finding "Création" earlier in the text
    // shows the history prints oldest first.
    EXPECT_LT(text.find("Création"), text.find("'reçu' → 'diagnostic'")) << "history oldest first";
    EXPECT_EQ(pdf_title(pdf), "Fiche ORV-AB12");
    EXPECT_EQ(image_count(pdf), 0) << "no logo file given";
}

TEST(RepairSheet, CostRowsFollowTheRecordedAmounts)
{
    struct Case {
        const char* name;
        std::optional<double> estimate;
        double deposit;
        std::optional<double> final_cost;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // An estimate of 0 still prints as "0 FCFA" because the optional holds a value, while a
    // deposit of 0 drops its row. An unset estimate drops the estimate row, and a set final cost
    // adds "Coût final".
    const Case cases[] = {
        {"estimate of 0, deposit of 0", 0.0, 0, std::nullopt, {"Devis estimé +0 FCFA"}, {"Acompte versé", "Coût final"}},
        {"no estimate, a final cost", std::nullopt, 5000, 30000.0, {"Acompte versé +5 000 FCFA", "Coût final +30 000 FCFA"},
            {"Devis estimé"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RepairSheetDocument document = sheet();
        document.repair.estimated_cost = c.estimate;
        document.repair.deposit_amount = c.deposit;
        document.repair.final_cost = c.final_cost;
        const std::string text = text_of(document);
        for (const std::string& expected : c.present)
            EXPECT_THAT(text, ContainsRegex(expected)) << text;
        for (const std::string& unexpected : c.absent)
            EXPECT_THAT(text, Not(HasSubstr(unexpected)));
        // The warranty line does not depend on any of the amounts.
        EXPECT_THAT(text, HasSubstr("Garantie : 90 jours après livraison"));
    }
}

TEST(RepairSheet, MissingDataShowsDashesOrNothing)
{
    // Unset optional fields print an em dash in their row, and an empty phone prints "Tél : —".
    // The problem and history blocks disappear entirely rather than showing a dash.
    RepairSheetDocument document = sheet();
    document.repair.device_brand.reset();
    document.repair.device_model.reset();
    document.repair.serial_number.reset();
    document.repair.problem_desc.reset();
    document.repair.diagnostic.reset();
    document.technician_name.reset();
    document.client->phone.clear();
    document.history.clear();
    const std::string text = text_of(document);
    for (const char* expected : {"Modèle +—", "N° série/IMEI +—", "Technicien +—", "Tél : —"})
        EXPECT_THAT(text, ContainsRegex(expected)) << text;
    for (const char* absent : {"Problème reporté", "Historique"})
        EXPECT_THAT(text, Not(HasSubstr(absent)));

    // Runs after the other checks because the lines above write through document.client->, which
    // needs a client to be present.
    document.client.reset();
    EXPECT_THAT(text_of(document), Not(HasSubstr("Awa Koné")));
}

TEST(RepairSheet, WhatsAppBoxWithItsCodeWhenTheAssistantIsConfigured)
{
    RepairSheetDocument document = sheet();
    // The box text carries the displayed number and the repair reference; the link feeds the code
    // drawn beside it.
    document.whatsapp = WhatsAppFollowUp{.numero_affiche = "07 08 09 10 11",
        .lien = "https://wa.me/2250708091011?text=Bonjour%2C%20ORV-AB12"};
    const std::string pdf = build_repair_pdf(document);
    const std::string text = all_pages(pdf);
    EXPECT_THAT(text, HasSubstr("Suivez votre réparation sur WhatsApp"));
    EXPECT_THAT(text, HasSubstr("Écrivez au 07 08 09 10 11 en donnant la référence ORV-AB12"));
    double box_mm = 0;
    // Takes the top of the word "Suivez" in PDF points and converts it to millimetres. box_mm
    // stays 0 when the word is missing, and the assertion catches that.
    for (const support::Word& word : support::pdf_words(pdf))
        if (word.text == "Suivez")
            box_mm = word.y_min / POINTS_PER_MM;
    ASSERT_GT(box_mm, 0);
    // Renders the first page at 100 and expects more than 100 dark pixels in a small area level
    // with the box, where the code built from the chat link is drawn.
    EXPECT_GT(dark_pixels(support::render_first_page(pdf, 100), 176, box_mm - 2, 22, 20), 100) << "the chat link's code";

    // A number with an empty link counts as no assistant, so the whole box, heading included, is
    // dropped.
    document.whatsapp->lien.clear();
    EXPECT_THAT(text_of(document), Not(HasSubstr("WhatsApp"))) << "no link, no box";
}

TEST(RepairSheet, PrintsRecordTextsAsTyped)
{
    RepairSheetDocument document = sheet();
    // Ampersands and angle brackets come out as typed. Without a first name, the surname still
    // prints.
    document.client->nom = "Dupont & <Fils>";
    document.client->prenom.reset();
    document.repair.problem_desc = "Écran <noir> & tactile mort";
    const std::string text = text_of(document);
    EXPECT_THAT(text, HasSubstr("Dupont & <Fils>"));
    EXPECT_THAT(text, HasSubstr("Écran <noir> & tactile mort"));
}
