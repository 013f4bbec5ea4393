#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "documents/document_reading.h"
#include "documents/invoice_pdf.h"
#include "support/images.h"
#include "support/pdf_text.h"
#include "support/temp_dir.h"

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace document_reading;
using documents::invoice_pdf::ComponentLine;
using documents::invoice_pdf::InvoiceDocument;
using documents::invoice_pdf::build_invoice_pdf;

namespace {

core::DateTime at(const char* text)
{
    return *core::parse_datetime(text);
}

records::Boutique shop()
{
    records::Boutique boutique;
    boutique.id = 3;
    boutique.nom = "Atelier Plateau";
    boutique.slogan = "Réparé vite, réparé bien";
    boutique.adresse = "Rue du Commerce";
    boutique.ville = "Abidjan";
    boutique.telephone = "+225 07 00 00 00";
    boutique.rccm = "CI-ABJ-2024-B-123";
    boutique.num_contribuable = "1234567A";
    boutique.currency = "XOF";
    return boutique;
}

/// An invoice of 50 000 on a repair that used one screen of 30 000, half paid.
InvoiceDocument invoice()
{
    InvoiceDocument document;
    document.invoice.reference = "FAC-7QX2";
    document.invoice.total_amount = 50000;
    document.invoice.paid_amount = 20000;
    document.invoice.status = "partial";
    document.invoice.created_at = at("2025-03-14 10:30:00");
    records::Client client;
    client.id = 5;
    client.nom = "Koné";
    client.prenom = "Awa";
    client.phone = "0707070707";
    client.email = "awa@example.ci";
    document.client = client;
    records::Repair repair;
    repair.reference = "ORV-AB12";
    repair.device_brand = "Samsung";
    repair.device_model = "Galaxy A52";
    repair.serial_number = "SN-998";
    repair.diagnostic = "Écran fissuré";
    document.repair = repair;
    document.components = {ComponentLine{.name = "Écran A52", .quantity = 1, .unit_price_at_use = 30000}};
    records::Payment payment;
    payment.amount = 20000;
    payment.method = "orange_money";
    payment.reference = "OM-55";
    payment.created_at = at("2025-03-14 11:00:00");
    document.payments = {payment};
    document.letterhead.shop = shop();
    document.letterhead.generated_at = at("2025-03-15 08:05:00");
    return document;
}

records::FneCertification certification(const std::string& mode, std::optional<std::string> qr_url)
{
    records::FneCertification done;
    done.statut = "ok";
    done.mode = mode;
    done.reference_dgi = "DGI-2025-000042";
    done.ncc = "9876543Z";
    done.qr_url = std::move(qr_url);
    done.created_at = at("2025-03-14 12:15:00");
    return done;
}

std::string first_page(const InvoiceDocument& document)
{
    const std::vector<std::string> pages = support::pdf_page_texts(build_invoice_pdf(document));
    return pages.empty() ? "" : pages.front();
}

/// The top of the square under the header's date, where the header's QR code stands.
int header_qr_darkness(const std::string& pdf)
{
    double date_bottom_mm = 0;
    for (const support::Word& word : support::pdf_words(pdf))
        if (word.text == "14/03/2025" && date_bottom_mm == 0)
            date_bottom_mm = word.y_max / POINTS_PER_MM;
    return dark_pixels(support::render_first_page(pdf, 100), 176, date_bottom_mm + 1, 24, 8);
}

} // namespace

TEST(InvoicePdf, PrintsEveryBlockOfTheInvoice)
{
    const std::string pdf = build_invoice_pdf(invoice());
    const std::string text = support::pdf_page_texts(pdf).at(0);
    for (const char* expected : {"FACTURE", "Réf : FAC-7QX2", "Date : 14/03/2025", "Atelier Plateau",
             "Réparé vite, réparé bien", "Tél : +225 07 00 00 00", "RCCM : CI-ABJ-2024-B-123 · N° Contribuable : 1234567A",
             "Facturé à", "Awa Koné", "Tél : 0707070707", "awa@example.ci", "Prestation", "Réparation N° ORV-AB12",
             "Appareil : Samsung Galaxy A52", "N° série : SN-998", "Travaux : Écran fissuré", "Détail de la facture",
             "Historique des paiements", "14/03/2025 11:00", "orange_money", "OM-55",
             "Merci pour votre confiance. — +225 07 00 00 00", "Atelier Plateau — Généré le 15/03/2025 à 08:05",
             "[ PARTIELLE ]"})
        EXPECT_THAT(text, HasSubstr(expected)) << text;
    EXPECT_THAT(text, ContainsRegex("Écran A52 +1 +30 000 FCFA +30 000 FCFA"));
    EXPECT_THAT(text, ContainsRegex("Main d'œuvre / forfait +1 +20 000 FCFA +20 000 FCFA"));
    EXPECT_THAT(text, ContainsRegex("Propulsé par ORVA Rivovod +· +Page 1"));
    EXPECT_THAT(text, ContainsRegex("Total facturé +50 000 FCFA"));
    EXPECT_THAT(text, ContainsRegex("Montant payé +20 000 FCFA"));
    EXPECT_THAT(text, ContainsRegex("Reste à payer +30 000 FCFA"));
    EXPECT_THAT(text, Not(HasSubstr("Facture normalisée électronique"))) << "not certified";
    EXPECT_EQ(pdf_title(pdf), "Facture FAC-7QX2");
    EXPECT_GT(header_qr_darkness(pdf), 100) << "the INV: code under the title";
    const std::string fonts = support::run_on_pdf("pdffonts", pdf, "");
    EXPECT_THAT(fonts, HasSubstr("NimbusSans-Regular"));
    EXPECT_THAT(fonts, HasSubstr("NimbusSans-Bold"));
}

TEST(InvoicePdf, DetailRowsFollowTheComponentsAndTheTotal)
{
    struct Case {
        const char* name;
        bool with_repair;
        std::vector<ComponentLine> components;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"components above the total", true, {{"Écran A52", 2, 30000}},
            {"Écran A52 +2 +30 000 FCFA +60 000 FCFA"}, {"Main d'œuvre", "Prestation atelier"}},
        {"no repair, no components", false, {}, {"Prestation atelier +1 +50 000 FCFA +50 000 FCFA"},
            {"Main d'œuvre", "Réparation N°"}},
        {"components without a name", true, {{"", 1, 1000}}, {"— +1 +1 000 FCFA +1 000 FCFA",
            "Main d'œuvre / forfait +1 +49 000 FCFA +49 000 FCFA"}, {"Prestation atelier"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InvoiceDocument document = invoice();
        if (!c.with_repair)
            document.repair.reset();
        document.components = c.components;
        const std::string text = first_page(document);
        for (const std::string& expected : c.present)
            EXPECT_THAT(text, ContainsRegex(expected)) << text;
        for (const std::string& unexpected : c.absent)
            EXPECT_THAT(text, Not(HasSubstr(unexpected)));
    }
}

TEST(InvoicePdf, RemainingAmountAndStampFollowThePayments)
{
    struct Case {
        const char* status;
        double paid;
        const char* rest;
        const char* stamp;
    };
    const Case cases[] = {
        {"paid", 50500, "Reste à payer +-500 FCFA", "[ PAYÉE ]"},
        {"unpaid", 0, "Reste à payer +50 000 FCFA", "[ IMPAYÉE ]"},
        {"cancelled", 0, "Reste à payer +50 000 FCFA", "[ ANNULÉE ]"},
        {"disputed", 0, "Reste à payer +50 000 FCFA", "[ DISPUTED ]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        InvoiceDocument document = invoice();
        document.invoice.status = c.status;
        document.invoice.paid_amount = c.paid;
        const std::string text = first_page(document);
        EXPECT_THAT(text, ContainsRegex(c.rest)) << text;
        EXPECT_THAT(text, HasSubstr(c.stamp));
    }
}

TEST(InvoicePdf, OverpaymentShowsTheRemainingAmountOnGreen)
{
    InvoiceDocument document = invoice();
    document.invoice.paid_amount = 50500;
    const std::string ppm = support::run_on_pdf("pdftoppm -r 50 -f 1 -l 1", build_invoice_pdf(document), "");
    const auto has_colour = [&ppm](unsigned char r, unsigned char g, unsigned char b) {
        return ppm.find(std::string{static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)}) != std::string::npos;
    };
    EXPECT_TRUE(has_colour(0xdc, 0xfc, 0xe7)) << "the pale green row";
    EXPECT_FALSE(has_colour(0xfe, 0xf3, 0xc7)) << "no gold row";
}

TEST(InvoicePdf, CertificationBlockDependsOnThePlatform)
{
    InvoiceDocument production = invoice();
    production.certification = certification("production", "https://verif.dgi.ci/fne/abc");
    const std::string official = build_invoice_pdf(production);
    const std::string official_text = support::pdf_page_texts(official).at(0);
    EXPECT_THAT(official_text, HasSubstr("Facture normalisée électronique"));
    EXPECT_THAT(official_text, HasSubstr("N° fiscal DGI : DGI-2025-000042"));
    EXPECT_THAT(official_text, HasSubstr("NCC : 9876543Z"));
    EXPECT_THAT(official_text, HasSubstr("Certifiée le 14/03/2025 à 12:15"));
    EXPECT_THAT(official_text, Not(HasSubstr("DOCUMENT D'ESSAI")));
    EXPECT_EQ(header_qr_darkness(official), 0) << "the tax authority's code stands in the certification box";
    const support::Word* mention = nullptr;
    const std::vector<support::Word> words = support::pdf_words(official);
    for (const support::Word& word : words)
        if (word.text == "DGI-2025-000042")
            mention = &word;
    ASSERT_NE(mention, nullptr);
    const double mention_mm = mention->centre_y() / POINTS_PER_MM;
    EXPECT_GT(dark_pixels(support::render_first_page(official, 100), 176, mention_mm - 10, 22, 20), 100)
        << "the verification code beside the mentions";

    InvoiceDocument test = invoice();
    test.certification = certification("test", "https://test.dgi.ci/fne/abc");
    const std::string trial = build_invoice_pdf(test);
    EXPECT_THAT(support::pdf_page_texts(trial).at(0), HasSubstr("DOCUMENT D'ESSAI — SANS VALEUR FISCALE"));
    EXPECT_GT(header_qr_darkness(trial), 100) << "a trial keeps the INV: code";

    InvoiceDocument failed = invoice();
    failed.certification = certification("production", "https://verif.dgi.ci/fne/abc");
    failed.certification->statut = "echec";
    EXPECT_THAT(first_page(failed), Not(HasSubstr("Facture normalisée électronique")));
}

TEST(InvoicePdf, LogoColumnTakesTheShopLogoThenTheProductLogo)
{
    const support::TempDir folder;
    const std::filesystem::path shop_logo = folder / "3.png";
    support::write_file(shop_logo, support::sample_image("png", 400, 100));
    const std::filesystem::path product_logo = folder / "orva_logo_full.png";
    support::write_file(product_logo, support::sample_image("png", 640, 305));
    const std::filesystem::path nowhere = folder / "missing.png";
    const std::filesystem::path broken = folder / "broken.png";
    support::write_file(broken, "not an image");
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> shop, product;
        int images;
    };
    const Case cases[] = {
        {"shop logo", shop_logo, product_logo, 1},
        {"product logo", std::nullopt, product_logo, 1},
        {"no logo file at all", std::nullopt, nowhere, 0},
        {"unreadable shop logo", broken, product_logo, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InvoiceDocument document = invoice();
        document.letterhead.shop_logo = c.shop;
        document.letterhead.product_logo = c.product;
        const std::string pdf = build_invoice_pdf(document);
        EXPECT_EQ(image_count(pdf), c.images) << support::run_on_pdf("pdfimages -list", pdf, "");
        EXPECT_THAT(support::pdf_page_texts(pdf).at(0), HasSubstr("FACTURE")) << "still renders";
    }
}

TEST(InvoicePdf, PrintsRecordTextsAsTyped)
{
    InvoiceDocument document = invoice();
    document.client->nom = "<b>Koné & Fils</b>";
    document.client->prenom.reset();
    document.repair->diagnostic = "Nappe <LCD> & vitre";
    document.letterhead.shop->nom = "Chez <Ali> & Co";
    const std::string text = first_page(document);
    EXPECT_THAT(text, HasSubstr("<b>Koné & Fils</b>"));
    EXPECT_THAT(text, HasSubstr("Travaux : Nappe <LCD> & vitre"));
    EXPECT_THAT(text, HasSubstr("Chez <Ali> & Co"));
}

TEST(InvoicePdf, WithoutAShopNamesTheProduct)
{
    InvoiceDocument document = invoice();
    document.letterhead.shop.reset();
    document.repair.reset();
    const std::string text = first_page(document);
    EXPECT_THAT(text, HasSubstr("Rivovod — Généré le"));
    EXPECT_THAT(text, HasSubstr("Merci pour votre confiance.\n"));
}

TEST(InvoicePdf, ManyPaymentsFlowOntoMorePagesWithTheirFooter)
{
    InvoiceDocument document = invoice();
    records::Payment payment = document.payments.front();
    document.payments.assign(60, payment);
    const std::vector<std::string> pages = support::pdf_page_texts(build_invoice_pdf(document));
    ASSERT_GE(pages.size(), 2u);
    EXPECT_THAT(pages[1], ContainsRegex("Propulsé par ORVA Rivovod +· +Page 2"));
    EXPECT_THAT(pages.back(), HasSubstr("Merci pour votre confiance."));
}
