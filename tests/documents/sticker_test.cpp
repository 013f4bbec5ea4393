/*
 * Exercises the label sticker pipeline. champs_depuis_reparation turns a repair and an optional
 * shop into text fields, and choisir_echelle picks a drawing scale for a model and those fields.
 * composer draws a 432 × 527 one-bit image, and vers_escpos or construire turn it into printer
 * bytes; apercu_png gives the same image as a PNG. The tests check the bytes through read_ticket,
 * the drawn dots directly and the field strings by value equality, which the PrintTo overload in
 * the sticker namespace makes readable when an expectation fails. The font lookup used for drawing
 * is tested through first_installed_family.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/text.h"
#include "documents/fonts.h"
#include "documents/mono_image.h"
#include "documents/qr_code.h"
#include "documents/sticker.h"
#include "documents/ticket_reader.h"
#include "records/boutique.h"
#include "records/repair.h"

namespace documents::sticker {

/// Field by field, for the failure messages.
void PrintTo(const ChampsEtiquette& fields, std::ostream* out)
{
    *out << "{ref=" << fields.ref << " date=" << fields.date << " boutique=" << fields.boutique << " rccm=" << fields.rccm
         << " contact=" << fields.contact << " telephone=" << fields.telephone << " site=" << fields.site
         << " garantie=" << fields.garantie << " url=" << fields.url << "}";
}

} // namespace documents::sticker

namespace sticker = documents::sticker;
using documents::MonoImage;
using sticker::ChampsEtiquette;

namespace {

// The base address passed to champs_depuis_reparation; for a repair with a token, the QR target is
// this address plus "/r/" and the token.
constexpr std::string_view BASE_URL = "http://192.168.1.20:8765";

// A repair with a fixed reference, creation time and portal token. Passing std::nullopt or an
// empty string gives a repair with no usable token.
records::Repair repair_with_token(std::optional<std::string> token = "k3Jd9QpX")
{
    records::Repair repair;
    repair.reference = "ORV-7Q2X";
    repair.created_at = *core::parse_datetime("2026-03-05 14:07:00");
    repair.portal_token = std::move(token);
    return repair;
}

// A shop with town, phone and an RCCM text whose "RCCM : " prefix the field builder rewrites.
records::Boutique shop_named(std::string nom)
{
    records::Boutique shop;
    shop.nom = std::move(nom);
    shop.ville = "Abidjan";
    shop.telephone = "0707070707";
    shop.rccm = "RCCM : CI-ABJ-2024-B-1234";
    return shop;
}

/// The horizontal extent of the black dots inside the frame.
std::pair<int, int> ink_columns(const MonoImage& image)
{
    // first starts past the right edge and last at -1, so an image with no ink gives {width, -1}.
    // The loops skip a 9-dot margin on every side, which keeps the frame (dots 5 to 7 from each
    // edge, see DrawsTheFrame) out of the measurement.
    int first = image.width();
    int last = -1;
    for (int y = 9; y < image.height() - 9; ++y)
        for (int x = 9; x < image.width() - 9; ++x)
            if (image.black(x, y)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last};
}

/// The row at which the picture holds the other one with its left edge at x, dot for dot; nothing when none.
std::optional<int> row_holding(const MonoImage& image, const MonoImage& part, int x)
{
    // Slides the part down one row at a time at the fixed column x and returns the first top row
    // where every dot matches, white as well as black. The inner loops stop at the first mismatch.
    for (int top = 0; top + part.height() <= image.height(); ++top) {
        bool same = true;
        for (int y = 0; y < part.height() && same; ++y)
            for (int column = 0; column < part.width() && same; ++column)
                same = image.black(x + column, top + y) == part.black(column, y);
        if (same)
            return top;
    }
    return std::nullopt;
}

} // namespace

TEST(Sticker, IsOneRasterImageOfOneLabelPitch)
{
    const records::Boutique shop = shop_named("Répar'Express");
    for (const std::string_view model : {"tracabilite", "scelle", "mentions", "inconnu"}) {
        SCOPED_TRACE(model);
        // Every model, including an unknown name, gives output of the same size.
        const std::string bytes = sticker::construire(model, repair_with_token(), &shop, BASE_URL);
        // 28471 is the 13 header bytes checked below plus 527 rows of 54 bytes, one bit for each
        // of the 432 dots across.
        ASSERT_EQ(bytes.size(), 28471u);
        EXPECT_EQ(core::to_hex(bytes.substr(0, 13)), "1b40" "1b6100" "1d763000" "3600" "0f02");
        const documents::ReadTicket ticket = documents::read_ticket(bytes);
        EXPECT_TRUE(ticket.fully_understood());
        // The sticker is a single image item: read_ticket finds no text, no feed and no cut around
        // it.
        ASSERT_EQ(ticket.items.size(), 1u) << "no line feed, no cut, nothing but the image";
        const documents::TicketImage image = ticket.images().at(0);
        EXPECT_EQ(image.align, documents::Align::Left);
        EXPECT_EQ(image.image.width(), 432);
        EXPECT_EQ(image.image.height(), 527);
    }
}

TEST(Sticker, UnknownModelPrintsTheTraceabilitySticker)
{
    const records::Boutique shop = shop_named("Répar'Express");
    // Empty and unrecognised names both resolve to "tracabilite", so construire gives
    // byte-identical output for "autre". A different known model gives different bytes.
    EXPECT_EQ(sticker::modele_effectif("autre"), "tracabilite");
    EXPECT_EQ(sticker::modele_effectif(""), "tracabilite");
    EXPECT_EQ(sticker::modele_effectif("scelle"), "scelle");
    EXPECT_EQ(sticker::construire("autre", repair_with_token(), &shop, BASE_URL),
        sticker::construire("tracabilite", repair_with_token(), &shop, BASE_URL));
    EXPECT_NE(sticker::construire("scelle", repair_with_token(), &shop, BASE_URL),
        sticker::construire("tracabilite", repair_with_token(), &shop, BASE_URL));
}

TEST(Sticker, DrawsTheFrame)
{
    // Built with no shop and no warranty text, which is enough to draw the frame.
    const MonoImage image =
        sticker::composer("scelle", sticker::champs_depuis_reparation(repair_with_token(), nullptr, BASE_URL));
    // The frame is three dots thick and inset five dots from each edge. (5,5) and (7,200) lie on
    // its left and top parts, (424,300) and (426,521) on the right, and (200,519) on the bottom.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{5, 5}, {7, 200}, {426, 521}, {424, 300}, {200, 519}})
        EXPECT_TRUE(image.black(x, y)) << x << "," << y;
    // Dots just outside the frame, such as (4,4), (427,522) and the corner (0,526), stay white, as
    // do the first dots inside it, (8,8) and (423,518).
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{4, 4}, {427, 522}, {8, 8}, {423, 518}, {0, 526}})
        EXPECT_FALSE(image.black(x, y)) << x << "," << y;
}

TEST(Sticker, ScalesTheContentToFitTheLabel)
{
    // A 3-character name and a 28-character name, the second checked with utf8_length, bracket the
    // scale choice.
    const records::Boutique short_name = shop_named("Fix");
    const records::Boutique long_name = shop_named("ETABLISSEMENTS KOUASSI & FILS SARL");
    const ChampsEtiquette short_fields = sticker::champs_depuis_reparation(repair_with_token(), &short_name, BASE_URL);
    const ChampsEtiquette long_fields = sticker::champs_depuis_reparation(repair_with_token(), &long_name, BASE_URL);
    ASSERT_EQ(core::utf8_length(long_fields.boutique), 28u);

    // The short name allows a scale above 1, and the long one forces a smaller scale that never
    // goes below 1.
    const double short_scale = sticker::choisir_echelle("tracabilite", short_fields);
    const double long_scale = sticker::choisir_echelle("tracabilite", long_fields);
    EXPECT_GT(short_scale, 1.0);
    EXPECT_LT(long_scale, short_scale);
    EXPECT_GE(long_scale, 1.0);

    for (const ChampsEtiquette& fields : {short_fields, long_fields}) {
        SCOPED_TRACE(fields.boutique);
        const auto [first, last] = ink_columns(sticker::composer("tracabilite", fields));
        // 432 dots minus 12 on each side leaves 408, so the ink must fit that span and stay
        // between dots 12 and 420.
        EXPECT_LE(last - first + 1, 408) << "the widest element fits within 408 dots";
        EXPECT_GE(first, 12);
        EXPECT_LE(last, 432 - 12);
    }
}

TEST(Sticker, BuildsTheFieldsFromTheRepairAndItsShop)
{
    const records::Boutique shop = shop_named("Répar'Express");
    // The trailing slash of the base address is not doubled in the tracking URL, and the site
    // shows the address without its scheme. The RCCM prefix and colon become "RCCM ", and the
    // contact joins town and phone with " - ". With no warranty text given, the field holds "12
    // mois".
    EXPECT_EQ(sticker::champs_depuis_reparation(repair_with_token(), &shop, "https://atelier.example.ci/"),
        (ChampsEtiquette{.ref = "ORV-7Q2X", .date = "05/03/2026", .boutique = "Répar'Express",
            .rccm = "RCCM CI-ABJ-2024-B-1234", .contact = "Abidjan - 0707070707", .telephone = "0707070707",
            .site = "atelier.example.ci/", .garantie = "12 mois", .url = "https://atelier.example.ci/r/k3Jd9QpX"}));
}

TEST(Sticker, LeavesMissingShopDataEmpty)
{
    // With no shop, no token and an empty base address, every field taken from the shop is empty
    // except the default shop name and the bare "RCCM" label, and the URL is empty.
    EXPECT_EQ(sticker::champs_depuis_reparation(repair_with_token(std::nullopt), nullptr, ""),
        (ChampsEtiquette{.ref = "ORV-7Q2X", .date = "05/03/2026", .boutique = "ORVA TECHNOLOGIE", .rccm = "RCCM",
            .contact = "", .telephone = "", .site = "", .garantie = "12 mois", .url = ""}));
    // construire accepts a null shop together with its default base address and still produces a
    // full-size sticker.
    EXPECT_EQ(sticker::construire("mentions", repair_with_token(std::nullopt), nullptr).size(), 28471u);

    struct Case {
        std::optional<std::string> ville, telephone, rccm;
        std::string contact, rccm_line;
    };
    // The contact is town and phone joined, or whichever is present, and empty strings count as
    // absent. The RCCM text loses a leading "RCCM" in any letter case, with its punctuation and
    // surrounding blanks, and then gets "RCCM " back; a text that is only the prefix prints as
    // "RCCM". An empty shop name falls back to the default name.
    const Case cases[] = {
        {"Abidjan", std::nullopt, "CI-ABJ-1", "Abidjan", "RCCM CI-ABJ-1"},
        {std::nullopt, "0707", "rccm-CI-ABJ-2", "0707", "RCCM CI-ABJ-2"},
        {"", "", "RCCM", "", "RCCM"},
        {std::nullopt, std::nullopt, "  Rccm. : CI-BKE-3 ", "", "RCCM CI-BKE-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contact + "|" + c.rccm_line);
        records::Boutique shop;
        shop.nom = "";
        shop.ville = c.ville;
        shop.telephone = c.telephone;
        shop.rccm = c.rccm;
        const ChampsEtiquette fields = sticker::champs_depuis_reparation(repair_with_token(), &shop, BASE_URL);
        EXPECT_EQ(fields.contact, c.contact);
        EXPECT_EQ(fields.rccm, c.rccm_line);
        EXPECT_EQ(fields.boutique, "ORVA TECHNOLOGIE");
    }
}

TEST(Sticker, QrCodeLeadsToTheTrackingPageOrTheBareBaseAddress)
{
    struct Case {
        std::optional<std::string> token;
        std::string url;
    };
    // A non-empty token gives the base plus "/r/" plus the token; a missing or empty token leaves
    // the bare base address.
    const Case cases[] = {
        {"k3Jd9QpX", std::string(BASE_URL) + "/r/k3Jd9QpX"},
        {std::nullopt, std::string(BASE_URL)},
        {"", std::string(BASE_URL)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const ChampsEtiquette fields = sticker::champs_depuis_reparation(repair_with_token(c.token), nullptr, BASE_URL);
        EXPECT_EQ(fields.url, c.url);
        const MonoImage image = sticker::composer("tracabilite", fields);
        // Recomputes the sticker's module size: 3.6 dots times the chosen scale, rounded, with a
        // minimum of 2. At scale 1.0 that gives 4 dots, and the code is drawn with a quiet zone of
        // one module.
        const int module = std::max(2, static_cast<int>(std::nearbyint(3.6 * sticker::choisir_echelle("tracabilite", fields))));
        const MonoImage qr = documents::qr_image(*documents::encode_qr(c.url), module, 1);
        // The code is centred across the 432 dots, so its left edge is at (432 - width) / 2;
        // row_holding then searches every height for it.
        EXPECT_TRUE(row_holding(image, qr, (432 - qr.width()) / 2)) << "the QR code of " << c.url << " is on the sticker";
    }
}

TEST(Sticker, ChoosesTheWarrantyText)
{
    records::Boutique with_text = shop_named("Fix");
    with_text.etiquette_garantie = "  6 mois ";
    const records::Boutique without_text = shop_named("Fix");
    struct Case {
        const char* name;
        std::string_view model;
        const records::Boutique* shop;
        std::optional<std::string_view> given;
        std::string garantie;
    };
    // The warranty text is chosen in this order: a non-empty given text, then the shop's
    // etiquette_garantie with blanks trimmed, then the model's default. The default is "3 mois"
    // for "mentions" and "12 mois" for "tracabilite", and an empty given text counts as none.
    const Case cases[] = {
        {"mentions without any text", "mentions", &without_text, std::nullopt, "3 mois"},
        {"mentions with the shop's text", "mentions", &with_text, std::nullopt, "6 mois"},
        {"mentions with a given text", "mentions", &with_text, "24 mois", "24 mois"},
        {"traceability without any text", "tracabilite", &without_text, std::nullopt, "12 mois"},
        {"traceability with the shop's text", "tracabilite", &with_text, std::nullopt, "6 mois"},
        {"traceability with a given text", "tracabilite", &without_text, "1 an", "1 an"},
        {"an empty given text is no text", "mentions", &without_text, "", "3 mois"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChampsEtiquette expected = sticker::champs_depuis_reparation(repair_with_token(), c.shop, BASE_URL);
        expected.garantie = c.garantie;
        // Compares construire with the same steps run by hand, so the only thing that can differ
        // is the warranty field.
        EXPECT_EQ(sticker::construire(c.model, repair_with_token(), c.shop, BASE_URL, c.given),
            sticker::vers_escpos(sticker::composer(c.model, expected)));
    }
}

TEST(Sticker, PreviewIsAPngOfTheSticker)
{
    const std::string png = sticker::apercu_png(
        "mentions", sticker::champs_depuis_reparation(repair_with_token(), nullptr, BASE_URL));
    // The fixed eight-byte PNG signature.
    ASSERT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));
    // In a PNG the first chunk follows the signature, so bytes 16 to 23 are its width and height
    // fields.
    EXPECT_EQ(core::to_hex(png.substr(16, 8)), "000001b00000020f") << "432 × 527 in the header";
}

TEST(Sticker, ComposesTheSameOnConcurrentRequests)
{
    const records::Boutique shop = shop_named("Répar'Express");
    const std::string expected = sticker::construire("mentions", repair_with_token(), &shop, BASE_URL);
    // One result per thread. Each lambda writes only the element bound by the loop's reference,
    // and the comparison runs after every join.
    std::vector<std::string> built(4);
    std::vector<std::thread> threads;
    for (std::string& result : built)
        threads.emplace_back([&] { result = sticker::construire("mentions", repair_with_token(), &shop, BASE_URL); });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& result : built)
        EXPECT_EQ(result, expected);
}

TEST(StickerFonts, TakesTheFirstInstalledFamilyInSearchOrder)
{
    struct Case {
        std::vector<std::string_view> families;
        documents::FontWeight weight;
        std::optional<std::string> found;
    };
    // These cases depend on the fonts installed where the test runs. They assume the first two
    // listed families exist in both weights and the third does not. An empty search list finds
    // nothing.
    const Case cases[] = {
        {{"Liberation Sans", "DejaVu Sans", "Arial"}, documents::FontWeight::Regular, "Liberation Sans"},
        {{"Liberation Sans", "DejaVu Sans", "Arial"}, documents::FontWeight::Bold, "Liberation Sans"},
        {{"Police Absente", "DejaVu Sans"}, documents::FontWeight::Bold, "DejaVu Sans"},
        {{"Police Absente", "Arial"}, documents::FontWeight::Regular, std::nullopt},
        {{}, documents::FontWeight::Regular, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.found.value_or("none"));
        EXPECT_EQ(documents::first_installed_family(c.families, c.weight), c.found);
    }
}
