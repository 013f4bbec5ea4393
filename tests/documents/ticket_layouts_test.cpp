/*
 * Checks the receipt layouts in documents::tickets by building each ticket, decoding its bytes
 * with read_ticket and matching the printed lines, their width factor, bold and alignment, the
 * images and the final cut. Fixtures use an 80 mm shop, which prints 48 columns, so each line of
 * label, dots and value is rebuilt with pair48 for exact comparison; a 58 mm shop prints 32
 * columns. The last part covers prepare_ticket_logo, which crops a picture to its ink, drops a
 * thin frame and scales the result to the paper. It also covers the way a pickup ticket follows a
 * logo file that changes on disk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "documents/ticket_layouts.h"
#include "documents/ticket_logo.h"
#include "documents/ticket_reader.h"
#include "support/temp_dir.h"

using documents::Align;
using documents::ReadTicket;
using documents::TicketLine;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
namespace tickets = documents::tickets;

namespace {

const core::DateTime MARCH_5 = *core::parse_datetime("2026-03-05 14:07:00");

// printer_width is in millimetres; 80 gives 48 columns and 58 gives 32 in the tests below.
records::Boutique shop_of_width(int width)
{
    records::Boutique shop;
    shop.id = 1;
    shop.nom = "Atelier Kone";
    shop.printer_width = width;
    return shop;
}

/// Every printed line, trailing blanks kept, for the layouts' exact texts.
std::vector<std::string> texts(const std::string& bytes)
{
    // Every command must be understood; texts() keeps each line exactly as printed, padding
    // included.
    const ReadTicket ticket = documents::read_ticket(bytes);
    EXPECT_TRUE(ticket.fully_understood());
    return ticket.texts();
}

// An exact match on a whole printed line, not a substring.
bool has_line(const std::string& bytes, const std::string& text)
{
    const std::vector<std::string> lines = texts(bytes);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

/// A pair as a 48-column ticket prints it: the label, leader dots, the value.
std::string pair48(const std::string& label, const std::string& value)
{
    // Fills exactly 48 columns: label, a blank, gap - 2 dots, a blank, value. For "TOTAL" and "12
    // 500 FCFA" the gap is 48 - 5 - 11 = 32, so 30 dots. The sizes count bytes, so labels and
    // values here stay ASCII.
    const int gap = 48 - static_cast<int>(label.size()) - static_cast<int>(value.size());
    return label + " " + std::string(static_cast<std::size_t>(gap - 2), '.') + " " + value;
}

int image_count(const std::string& bytes)
{
    return static_cast<int>(documents::read_ticket(bytes).images().size());
}

bool ends_with_cut(const std::string& bytes)
{
    // True only when the last decoded item is a cut; an empty ticket counts as not cut.
    const ReadTicket ticket = documents::read_ticket(bytes);
    return !ticket.items.empty() && std::holds_alternative<documents::TicketCut>(ticket.items.back());
}

// A counter sale of two lines totalling 12 500, paid in full in cash, with no client and no
// seller, on an 80 mm shop.
tickets::SaleTicket counter_sale()
{
    tickets::SaleTicket ticket;
    ticket.sale.reference = "VTE-7K2Q";
    ticket.sale.created_at = MARCH_5;
    ticket.sale.subtotal = 12500;
    ticket.sale.total_amount = 12500;
    ticket.sale.paid_amount = 12500;
    ticket.lines = {records::SaleLine{.id = 1, .sale_id = 1, .component_id = 3, .label = "Chargeur USB-C 25W",
                        .unit_price = 5000, .quantity = 2, .line_total = 10000},
        records::SaleLine{.id = 2, .sale_id = 1, .component_id = std::nullopt, .label = "Credit Orange",
            .unit_price = 2500, .quantity = 1, .line_total = 2500}};
    ticket.payments = {records::Payment{.id = 1, .amount = 12500, .method = "cash"}};
    ticket.shop = shop_of_width(80);
    return ticket;
}

// An invoice of 45 000 for a repair. A payment record exists only when paid > 0, so the unpaid and
// partial cases also differ in their payment lines.
tickets::InvoiceTicket repair_invoice(double paid)
{
    tickets::InvoiceTicket ticket;
    ticket.invoice.reference = "FAC-2M8P";
    ticket.invoice.created_at = MARCH_5;
    ticket.invoice.total_amount = 45000;
    ticket.invoice.paid_amount = paid;
    if (paid > 0)
        ticket.payments = {records::Payment{.id = 1, .amount = paid, .method = "orange_money"}};
    records::Repair repair;
    repair.reference = "ORV-K2Q7";
    repair.device_brand = "Samsung";
    repair.device_model = "Galaxy A14";
    repair.problem_desc = "Ecran casse";
    ticket.repair = repair;
    records::Client client;
    client.nom = "Kone";
    client.prenom = "Awa";
    ticket.client = client;
    ticket.shop = shop_of_width(80);
    ticket.verification_host = "verification.fne.ci";
    return ticket;
}

// An "ok" certification; its mode decides between the test and production texts.
records::FneCertification certification(const std::string& mode)
{
    records::FneCertification certification;
    certification.statut = "ok";
    certification.mode = mode;
    certification.reference_dgi = "2026A0001234";
    certification.ncc = "1234567A";
    certification.qr_url = "https://verification.fne.ci/v/abc";
    certification.created_at = MARCH_5;
    return certification;
}

// A received repair with an estimate of 15 000 and a deposit of 5 000, but no final cost, no
// problem text and no portal token.
tickets::RepairTicket repair_ticket()
{
    tickets::RepairTicket ticket;
    ticket.repair.reference = "ORV-K2Q7";
    ticket.repair.created_at = MARCH_5;
    ticket.repair.device_brand = "Samsung";
    ticket.repair.device_model = "Galaxy A14";
    ticket.repair.status = "reçu";
    ticket.repair.priority = "high";
    ticket.repair.estimated_cost = 15000;
    ticket.repair.deposit_amount = 5000;
    records::Client client;
    client.nom = "Kone";
    client.prenom = "Awa";
    client.phone = "+2250707123456";
    ticket.client = client;
    ticket.shop = shop_of_width(80);
    return ticket;
}

} // namespace

TEST(TicketLayouts, MoneyAndPaymentMethodsAsTicketsPrintThem)
{
    struct Amount {
        double value;
        const char* text;
    };
    // Amounts round half to even: 2.5 gives 2, 3.5 gives 4 and 12345.5 gives 12 346. Thousands are
    // grouped with a blank, and the sign stays in front.
    for (const Amount& c : {Amount{12345.5, "12 346"}, Amount{2.5, "2"}, Amount{3.5, "4"}, Amount{1000000, "1 000 000"},
             Amount{-1234, "-1 234"}, Amount{0, "0"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tickets::money_text(c.value), c.text);
    }
    struct Method {
        const char* code;
        const char* label;
    };
    // Codes are trimmed and compared without regard to case, and several spellings map to one
    // label. An unknown code prints with a capital first letter, and an empty code prints
    // "Inconnu".
    for (const Method& c : {Method{"cash", "Especes"}, Method{" Card ", "Carte"}, Method{"mobile", "Mobile Money"},
             Method{"OM", "Orange Money"}, Method{"mtn", "MTN Money"}, Method{"moov_money", "Moov Money"},
             Method{"check", "Cheque"}, Method{"crypto", "Crypto"}, Method{"", "Inconnu"}}) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(tickets::payment_method_label(c.code), c.label);
    }
}

TEST(TicketLayouts, HeaderPrintsShortNamesInDoubleSizeAndTheShopIdentity)
{
    struct Case {
        int width;
        std::string name;
        bool double_size;
    };
    // Double width halves the columns, so a name is doubled only when twice its length fits the
    // line. 24 characters fit the 48 columns at 80 mm and 16 fit the 32 at 58 mm; one more
    // character does not fit.
    const Case cases[] = {
        {80, std::string(24, 'A'), true},
        {80, std::string(25, 'A'), false},
        {58, std::string(16, 'B'), true},
        {58, std::string(17, 'B'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " mm, " + std::to_string(c.name.size()) + " characters");
        tickets::SaleTicket ticket = counter_sale();
        ticket.shop = shop_of_width(c.width);
        ticket.shop->nom = c.name;
        const ReadTicket read = documents::read_ticket(tickets::build_sale_receipt(ticket));
        const TicketLine* name = read.find_line(c.name);
        ASSERT_NE(name, nullptr);
        // Either way, the name line is bold and centred.
        EXPECT_EQ(name->width_factor, c.double_size ? 2 : 1);
        EXPECT_TRUE(name->bold);
        EXPECT_EQ(name->align, Align::Center);
    }

    struct Rccm {
        const char* stored;
        const char* printed;
    };
    // The stored RCCM loses any prefix word with its case and punctuation and always prints as
    // "RCCM: " followed by the number; a bare number gets the prefix too.
    for (const Rccm& c : {Rccm{"RCCM : CI-ABJ-2020-B-1234", "RCCM: CI-ABJ-2020-B-1234"},
             Rccm{"rccm.-CI-ABJ-1", "RCCM: CI-ABJ-1"}, Rccm{"CI-ABJ-2020-B-1234", "RCCM: CI-ABJ-2020-B-1234"}}) {
        SCOPED_TRACE(c.stored);
        tickets::SaleTicket ticket = counter_sale();
        ticket.shop->rccm = c.stored;
        EXPECT_TRUE(has_line(tickets::build_sale_receipt(ticket), c.printed));
    }

    tickets::SaleTicket ticket = counter_sale();
    ticket.shop->slogan = "Reparer vite et bien";
    ticket.shop->telephone = "27 22 00 00";
    ticket.shop->num_contribuable = "1234567A";
    ticket.shop->printer_header = "Ouvert du lundi au samedi";
    ticket.shop->printer_footer = "Garantie 30 jours";
    const std::vector<std::string> lines = texts(tickets::build_sale_receipt(ticket));
    // The header runs in this order: name, slogan, phone, tax number, then the shop's own header
    // text.
    EXPECT_THAT(std::vector(lines.begin(), lines.begin() + 5), ElementsAre("Atelier Kone", "Reparer vite et bien",
        "Tel: 27 22 00 00", "NCC: 1234567A", "Ouvert du lundi au samedi"));
    // The receipt ends with a 48-column rule, the thanks line and then the shop's own footer text.
    EXPECT_THAT(std::vector(lines.end() - 3, lines.end()),
        ElementsAre(std::string(48, '='), "Merci de votre visite", "Garantie 30 jours"));

    ticket.shop.reset();
    // Without a shop, the header uses a fixed default name.
    EXPECT_TRUE(has_line(tickets::build_sale_receipt(ticket), "ORVA DOVOVED")) << "without a shop";
}

TEST(TicketLayouts, SaleReceiptListsLinesTotalsPaymentsAndTheReturnCode)
{
    tickets::SaleTicket ticket = counter_sale();
    std::string bytes = tickets::build_sale_receipt(ticket);
    std::vector<std::string> lines = texts(bytes);
    // Labels are padded so that values start in the same column, here the ninth.
    EXPECT_THAT(lines, Contains("Ref:     VTE-7K2Q"));
    EXPECT_THAT(lines, Contains("Date:    05/03/2026 14:07"));
    EXPECT_THAT(lines, Contains("Client:  Comptoir"));
    // An item's detail row sets quantity × unit price against the line total: 2 of 5 000 gives 10
    // 000.
    EXPECT_THAT(lines, Contains(pair48("  2 x 5 000", "10 000 FCFA")));
    EXPECT_THAT(lines, Contains(pair48("TOTAL", "12 500 FCFA")));
    EXPECT_THAT(lines, Contains(pair48("  Especes", "12 500 FCFA")));
    // With no discount and full payment, the subtotal, remainder and notice lines are all left
    // out.
    EXPECT_THAT(lines, Not(Contains(HasSubstr("Sous-total"))));
    EXPECT_THAT(lines, Not(Contains(HasSubstr("Reste a payer"))));
    EXPECT_THAT(lines, Not(Contains(HasSubstr("facture normalisee"))));
    // The single image is the return code, and TOTAL is printed double width.
    EXPECT_EQ(image_count(bytes), 1) << "the return code";
    EXPECT_EQ(documents::read_ticket(bytes).find_line("TOTAL")->width_factor, 2);
    EXPECT_TRUE(ends_with_cut(bytes));

    // A discount of 1 000 brings the total to 11 500; with 5 000 paid, 6 500 remains due.
    ticket.sale.discount = 1000;
    ticket.sale.total_amount = 11500;
    ticket.sale.paid_amount = 5000;
    ticket.payments.front().amount = 5000;
    ticket.lines.front().label = std::string(60, 'X');
    records::User seller;
    seller.username = "awa";
    ticket.seller = seller;
    records::Client client;
    client.nom = "Traore";
    ticket.client = client;
    // The currency argument replaces FCFA in every amount, and the third argument true adds the
    // notice line.
    bytes = tickets::build_sale_receipt(ticket, "XOF", true);
    lines = texts(bytes);
    // The 60-character label is cut to 47 characters plus a dot, which fills the 48 columns.
    EXPECT_THAT(lines, Contains(std::string(47, 'X') + "."));
    EXPECT_THAT(lines, Contains("Vendeur: awa"));
    EXPECT_THAT(lines, Contains("Client:  Traore"));
    EXPECT_THAT(lines, Contains(pair48("Sous-total", "12 500 XOF")));
    EXPECT_THAT(lines, Contains(pair48("Remise", "-1 000 XOF")));
    EXPECT_THAT(lines, Contains(pair48("Reste a payer", "6 500 XOF")));
    EXPECT_THAT(lines, Contains("Ce ticket n'est pas une facture normalisee"));
}

TEST(TicketLayouts, InvoiceReceiptShowsWhatRemainsAndItsCertification)
{
    struct Case {
        const char* name;
        double paid;
        std::optional<std::string> mode;  // of an "ok" certification
        bool fne_officielle;
        const char* title;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        int images;
    };
    // A full payment prints SOLDEE, and a partial one prints what remains (45 000 - 20 000 = 25
    // 000) with a settlement block. fne_officielle adds the certification texts. The title
    // changes, and a verification image appears, only for a production certification.
    const Case cases[] = {
        {"paid, not certified", 45000, std::nullopt, false, "FACTURE", {"** SOLDEE **", pair48("Paye", "45 000 FCFA")},
            {"Reste", "FNE"}, 0},
        {"partial", 20000, std::nullopt, false, "FACTURE", {pair48("Reste", "25 000 FCFA"), "Reglement:",
            pair48("  Orange Money", "20 000 FCFA")}, {"SOLDEE"}, 0},
        {"not yet certified under production", 45000, std::nullopt, true, "FACTURE",
            {"Facture non encore certifiee DGI (FNE)"}, {"FACTURE NORMALISEE"}, 0},
        {"certified on the test platform", 45000, "test", true, "FACTURE",
            {"FACTURE NORMALISEE (FNE)", "DOCUMENT D'ESSAI - SANS VALEUR FISCALE", "N fiscal DGI :", "2026A0001234",
                "NCC : 1234567A", "Certifiee le 05/03/2026 14:07"}, {"Verifier sur"}, 0},
        {"certified in production", 45000, "production", true, "FACTURE NORMALISEE",
            {"FACTURE NORMALISEE (FNE)", "Verifier sur verification.fne.ci :"}, {"DOCUMENT D'ESSAI"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tickets::InvoiceTicket ticket = repair_invoice(c.paid);
        if (c.mode)
            ticket.certification = certification(*c.mode);
        const std::string bytes = tickets::build_invoice_receipt(ticket, "FCFA", c.fne_officielle);
        const std::vector<std::string> lines = texts(bytes);
        // The title is taken from the line right after the first 48-column rule.
        const auto rule = std::find(lines.begin(), lines.end(), std::string(48, '='));
        ASSERT_NE(rule, lines.end());
        EXPECT_EQ(*(rule + 1), c.title);
        EXPECT_THAT(lines, Contains("Rep.:   ORV-K2Q7"));
        EXPECT_THAT(lines, Contains("Client: Awa Kone"));
        EXPECT_THAT(lines, Contains("Appareil: Samsung Galaxy A14"));
        for (const std::string& text : c.present)
            EXPECT_THAT(lines, Contains(text));
        for (const std::string& text : c.absent)
            EXPECT_THAT(lines, Not(Contains(HasSubstr(text))));
        EXPECT_EQ(image_count(bytes), c.images) << "the verification code, for production only";
        EXPECT_TRUE(ends_with_cut(bytes));
    }
}

TEST(TicketLayouts, DepositTicketCarriesTheRepairAndItsTrackingCode)
{
    tickets::RepairTicket ticket = repair_ticket();
    // The tracking part needs a portal token, which the fixture lacks, so this address has no
    // effect yet.
    std::string bytes = tickets::build_repair_deposit(ticket, "http://10.0.0.5:8765/");
    std::vector<std::string> lines = texts(bytes);
    EXPECT_THAT(lines, Contains("BON DE DEPOT"));
    EXPECT_THAT(lines, Contains("Tel:    +2250707123456"));
    EXPECT_THAT(lines, Contains("Statut:   reçu"));
    // A known priority is translated, so "high" prints "Haute"; an unknown value such as "asap"
    // prints unchanged, as the last part shows.
    EXPECT_THAT(lines, Contains("Priorite: Haute"));
    // The fixture sets no problem text, so its placeholder prints instead.
    EXPECT_THAT(lines, Contains("(non specifie)"));
    EXPECT_THAT(lines, Contains(pair48("Devis estime", "15 000 FCFA")));
    EXPECT_THAT(lines, Contains(pair48("Acompte verse", "5 000 FCFA")));
    EXPECT_THAT(lines, Not(Contains(HasSubstr("Prix final"))));
    // A signature rule of underscores as wide as the paper.
    EXPECT_THAT(lines, Contains(std::string(48, '_')));
    EXPECT_THAT(lines, Not(Contains("Suivi en ligne :"))) << "no token";
    EXPECT_EQ(image_count(bytes), 0);
    // The deposit ticket ends on the rule, with no thanks line and no footer text after it.
    EXPECT_EQ(lines.back(), std::string(48, '=')) << "no thanks, no footer text";

    ticket.repair.portal_token = "tok123";
    // A token without a base address prints no tracking block.
    EXPECT_FALSE(has_line(tickets::build_repair_deposit(ticket, ""), "Suivi en ligne :")) << "no address";
    // Extra trailing slashes are reduced, so the link reads address + "/r/" + token; the image is
    // the tracking code.
    bytes = tickets::build_repair_deposit(ticket, "http://10.0.0.5:8765//");
    lines = texts(bytes);
    EXPECT_THAT(lines, Contains("Suivi en ligne :"));
    EXPECT_THAT(lines, Contains("http://10.0.0.5:8765/r/tok123"));
    EXPECT_EQ(image_count(bytes), 1);

    ticket.repair.priority = "asap";
    ticket.repair.problem_desc = "Ne charge plus";
    ticket.shop = shop_of_width(58);
    // Default arguments on 58 mm paper: the underscore rule shrinks to 32 columns.
    lines = texts(tickets::build_repair_deposit(ticket));
    EXPECT_THAT(lines, Contains("Priorite: asap"));
    EXPECT_THAT(lines, Contains("Ne charge plus"));
    EXPECT_THAT(lines, Contains(std::string(32, '_')));
}

TEST(TicketLayouts, PickupTicketAsksTheAmountDue)
{
    struct Case {
        const char* name;
        std::optional<double> final_cost, estimated_cost;
        std::optional<std::string> amount;
    };
    // The amount due is the final cost when it is above 0, otherwise the estimate when that is
    // above 0; otherwise no MONTANT line prints at all.
    const Case cases[] = {
        {"final cost", 18000, 15000, "18 000 FCFA"},
        {"final cost 0: the estimate", 0, 15000, "15 000 FCFA"},
        {"nothing set", std::nullopt, std::nullopt, std::nullopt},
        {"both 0", 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tickets::RepairTicket ticket = repair_ticket();
        ticket.repair.final_cost = c.final_cost;
        ticket.repair.estimated_cost = c.estimated_cost;
        // MARCH_5 is passed as the time printed on the Date line.
        const std::vector<std::string> lines = texts(tickets::build_repair_pickup(ticket, "FCFA", MARCH_5));
        EXPECT_THAT(lines, Contains("BON DE RETRAIT"));
        EXPECT_THAT(lines, Contains(HasSubstr("Date:   ")));
        EXPECT_THAT(lines, Contains("Merci de votre confiance"));
        if (c.amount)
            EXPECT_THAT(lines, Contains(pair48("MONTANT", *c.amount)));
        else
            EXPECT_THAT(lines, Not(Contains(HasSubstr("MONTANT"))));
    }
}

TEST(TicketLayouts, ZReportShowsTheDrawerAndTheCountOnceClosed)
{
    tickets::ZReport report;
    report.session.reference = "CS-20260305-1";
    report.session.opened_at = MARCH_5;
    // Theoretical cash is the opening 20 000 plus cash payments of 25 000 minus expenses of 3 000,
    // which gives 42 000. Counted and variance are unset, as for an open session.
    report.summary = {.opening = 20000, .cash_in = 0, .cash_out = 0, .expenses = 3000, .corrections = 0,
        .payments_cash = 25000, .payments_other = 20000, .payments_total = 45000, .theoretical = 42000,
        .counted = std::nullopt, .variance = std::nullopt,
        .by_method = {{"cash", 1, 25000}, {"orange_money", 1, 20000}}, .n_movements = 2, .n_payments = 2};
    report.shop = shop_of_width(80);
    std::vector<std::string> lines = texts(tickets::build_z_report(report, "FCFA", MARCH_5));
    EXPECT_EQ(lines.front(), "RAPPORT Z");
    EXPECT_THAT(lines, Contains(HasSubstr("Edite le ")));
    EXPECT_THAT(lines, Contains("Session:  CS-20260305-1"));
    // An open session prints no closing time, count or variance, and a zero correction prints no
    // line.
    EXPECT_THAT(lines, Not(Contains(HasSubstr("Fermee:"))));
    EXPECT_THAT(lines, Contains(pair48("- Depenses", "3 000 FCFA")));
    EXPECT_THAT(lines, Not(Contains(HasSubstr("Correction"))));
    EXPECT_THAT(lines, Contains(pair48("THEORIQUE", "42 000 FCFA")));
    EXPECT_THAT(lines, Not(Contains(HasSubstr("COMPTE"))));
    EXPECT_THAT(lines, Not(Contains(HasSubstr("ECART"))));
    // The per-method lines follow the heading in the order of by_method, each with its count in
    // brackets.
    const auto methods = std::find(lines.begin(), lines.end(), "PAIEMENTS PAR METHODE");
    ASSERT_NE(methods, lines.end());
    EXPECT_EQ(*(methods + 1), pair48("Especes (1)", "25 000 FCFA"));
    EXPECT_EQ(*(methods + 2), pair48("Orange Money (1)", "20 000 FCFA"));
    EXPECT_THAT(lines, Contains("Nb paiements:  2"));
    // The report ends with its own closing line rather than the shop footer.
    EXPECT_EQ(lines.back(), "Fin de rapport Z");

    struct Variance {
        double value;
        const char* printed;
    };
    // Once closed_at is set, the count and variance print. A positive variance gets a plus sign
    // and zero gets none, and the non-zero correction now appears.
    for (const Variance& c : {Variance{-500, "-500 FCFA"}, Variance{500, "+500 FCFA"}, Variance{0, "0 FCFA"}}) {
        SCOPED_TRACE(c.printed);
        report.session.closed_at = MARCH_5;
        report.summary.counted = 42000 + c.value;
        report.summary.variance = c.value;
        report.summary.corrections = -200;
        lines = texts(tickets::build_z_report(report, "FCFA", MARCH_5));
        EXPECT_THAT(lines, Contains("Fermee:   05/03/2026 14:07"));
        EXPECT_THAT(lines, Contains(pair48("ECART", c.printed)));
        EXPECT_THAT(lines, Contains(pair48("+/- Correction", "-200 FCFA")));
    }
}

namespace {

/// A grey picture as a PGM file, which libvips reads: white, with the given dark rectangles.
struct Rect {
    int x, y, width, height;
};
std::string pgm(int width, int height, const std::vector<Rect>& dark)
{
    // Starts all white at 255 and paints each rectangle 0; every rectangle must lie inside the
    // picture.
    std::string pixels(static_cast<std::size_t>(width) * height, static_cast<char>(255));
    for (const Rect& r : dark)
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                pixels[static_cast<std::size_t>(y) * width + x] = 0;
    // A binary greymap: the magic, the size, the maximum 255, then one byte per pixel, row by row.
    return "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" + pixels;
}

} // namespace

TEST(TicketLogo, FindsTheInkInsideAThinFrameAndScalesIt)
{
    const support::TempDir folder;
    // 200 × 100 with a mark in the middle: 100 × 40 dots of ink.
    const Rect mark{50, 30, 100, 40};
    struct Case {
        const char* name;
        std::vector<Rect> dark;
        int width, height;  // of the prepared logo on 576 dots
    };
    const Case cases[] = {
        // 460 = ⌊576 × 0.8⌋; 40 × 4.6 = 184 dots high.
        {"the mark alone", {mark}, 460, 184},
        {"a frame 3 % thick is removed", {{0, 0, 200, 3}, {0, 97, 200, 3}, {0, 0, 6, 100}, {194, 0, 6, 100}, mark}, 460, 184},
        // A 6-row band at the top is part of the picture: the ink is 200 × 70, scaled by 2.3.
        {"a band 6 % thick is kept", {{0, 0, 200, 6}, mark}, 460, 161},
        // 40 × 90 of ink would be 414 dots high at 460 wide: the height limit wins.
        {"a tall mark", {{80, 5, 40, 90}}, 88, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = folder / (std::string(c.name) + ".pgm");
        support::write_file(file, pgm(200, 100, c.dark));
        // 576 dots of paper. The logo may be at most 80 % of that wide and, as the tall case
        // shows, at most 200 dots high.
        const std::optional<documents::MonoImage> logo = documents::prepare_ticket_logo(file, 576);
        ASSERT_TRUE(logo);
        EXPECT_EQ(logo->width(), c.width);
        EXPECT_EQ(logo->height(), c.height);
    }

    const std::filesystem::path white = folder / "white.pgm";
    support::write_file(white, pgm(50, 50, {}));
    EXPECT_FALSE(documents::prepare_ticket_logo(white, 576)) << "a blank logo prints nothing";
    // A missing file also gives nothing rather than failing.
    EXPECT_FALSE(documents::prepare_ticket_logo(folder / "missing.png", 576));
}

TEST(TicketLogo, PrintsOnlyWhenTheShopAsksAndFollowsANewFile)
{
    const support::TempDir folder;
    const std::filesystem::path file = folder / "logo.pgm";
    support::write_file(file, pgm(100, 100, {{10, 10, 80, 80}}));
    tickets::RepairTicket ticket = repair_ticket();
    ticket.shop->logo_path = file.string();
    // A logo path alone prints nothing; printer_logo must also be true.
    EXPECT_EQ(image_count(tickets::build_repair_pickup(ticket)), 0) << "the shop does not print its logo";

    ticket.shop->printer_logo = true;
    ReadTicket read = documents::read_ticket(tickets::build_repair_pickup(ticket));
    ASSERT_EQ(read.images().size(), 1u);
    // The 80 × 80 square would be 460 high at 460 wide, so the 200-dot height limit sets both
    // sides to 200.
    EXPECT_EQ(read.images().front().image.height(), 200);

    // A new logo of another shape is printed at once.
    support::write_file(file, pgm(200, 50, {{0, 0, 200, 50}}));
    // Moves the modification time one second later, so the rewrite counts as a new file even when
    // both writes share a timestamp.
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(1));
    read = documents::read_ticket(tickets::build_repair_pickup(ticket));
    ASSERT_EQ(read.images().size(), 1u);
    EXPECT_EQ(read.images().front().image.height(), 115) << "460 dots wide, 460 × 50 ÷ 200 high";

    // The time moves a further two seconds so that this rewrite differs from the previous one too.
    support::write_file(file, "not an image");
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(2));
    const std::string bytes = tickets::build_repair_pickup(ticket);
    // An unreadable file yields no image while the rest of the ticket still prints.
    EXPECT_EQ(image_count(bytes), 0) << "a broken logo never stops a ticket";
    EXPECT_TRUE(has_line(bytes, "BON DE RETRAIT"));
}
