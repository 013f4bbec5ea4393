/*
 * Checks the texts sent to customers: phone numbers put in international form from a country code,
 * SMS text folded to plain ASCII, the standard message for each repair status, and the chat link
 * carrying a message. The cases are tables run under SCOPED_TRACE, so a failure names its case.
 * When the code is missing or unusable, normalisation uses a default code, taken from the
 * environment or the general settings, which is why those tests create a TestDatabase.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "services/message_texts.h"
#include "support/database.h"
#include "support/temp_dir.h"

// Numbers, SMS text and the standard status messages, as customers receive them.
namespace {

// One case: the input number, the shop's country code if any, and the expected international form.
struct PhoneCase {
    std::string_view name;
    std::string_view number;
    std::optional<std::string_view> code;
    std::string_view expected;
};

// Spaces, dashes and dots are dropped, and a leading 00 or the country digits already present act
// as the prefix. Under +225 the leading 0 stays, while other codes drop one leading 0. A number
// starting with + keeps its own country, and a code written without + still works. A code that is
// not usable digits falls back to +225.
constexpr PhoneCase PHONES[] = {
    {"Ivorian number keeps its 0", "07 01 02 03 04", "+225", "+2250701020304"},
    {"00 and the country", "00225 07 01 02 03 04", "+225", "+2250701020304"},
    {"country digits and ten digits", "2250701020304", "+225", "+2250701020304"},
    {"dashes and dots", "07-01.02-03.04", "+225", "+2250701020304"},
    {"other code drops one 0", "024 123 4567", "+233", "+233241234567"},
    {"other code, no 0", "24 123 4567", "+233", "+233241234567"},
    {"code written without +", "024 123 4567", "233", "+233241234567"},
    {"already international", "+33 6 12 34 56 78", "+225", "+33612345678"},
    {"international whatever the shop", "+2250701020304", "+233", "+2250701020304"},
    {"country digits too short to be a prefix", "2331234", "+233", "+2332331234"},
    {"unusable code means +225", "0701020304", "abc", "+2250701020304"},
    {"five digits are unusable too", "0701020304", "+22512", "+2250701020304"},
};

} // namespace

TEST(MessageTexts, NumbersTakeTheirInternationalForm)
{
    const support::TestDatabase database;  // the general settings' folder, for the cases without code
    for (const PhoneCase& c : PHONES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(message_texts::normalize_phone(c.number, c.code), c.expected);
    }
}

TEST(MessageTexts, NumbersWithoutShopTakeTheDefaultCode)
{
    const support::TestDatabase database;
    {
        // Scoping the variable to this block lets the next check see another value; a value that
        // is not a usable code falls back to +225.
        const support::ScopedEnv ghana("ORVA_DEFAULT_COUNTRY_CODE", "+233");
        EXPECT_EQ(message_texts::normalize_phone("024 123 4567"), "+233241234567");
    }
    const support::ScopedEnv letters("ORVA_DEFAULT_COUNTRY_CODE", "abc");
    EXPECT_EQ(message_texts::normalize_phone("07 01 02 03 04"), "+2250701020304");
}

TEST(MessageTexts, SmsTextIsFoldedToAscii)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view expected;
    };
    // Accents are stripped, and dashes, quotes and the ellipsis become ASCII. The euro sign
    // becomes EUR, the no-break space a space, and the ligature its letters. Guillemets, emoji,
    // currency signs with no ASCII form and invalid bytes are dropped, which can leave doubled
    // spaces.
    constexpr Case cases[] = {
        {"dash, accents, euro", "Réparation prête — 25 000 €", "Reparation prete - 25 000 EUR"},
        {"en dash", "8h–18h", "8h-18h"},
        {"typographic quotes", "l’écran « neuf » “OK” ‘ici’", "l'ecran  neuf  \"OK\" 'ici'"},
        {"ellipsis", "Bientôt…", "Bientot..."},
        {"no-break space", "25\u00A0000 FCFA", "25 000 FCFA"},
        {"cedilla and ligature", "Façade ﬁne", "Facade fine"},
        {"emoji disappear", "Prêt 📱✅ !", "Pret  !"},
        {"currency without ASCII base", "5 ₦", "5 "},
        {"plain ASCII unchanged", "Ref ORV-AB12: ok", "Ref ORV-AB12: ok"},
        {"invalid UTF-8 bytes dropped", "a\xff" "b", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(message_texts::fold_sms_text(c.text), c.expected);
    }
}

namespace {

// Fixed repair facts varied only by status, so each expected text differs only where the status
// changes it.
message_texts::StatusFacts facts(std::string status)
{
    return message_texts::StatusFacts{.status = std::move(status), .client_name = "Awa Koné",
        .device = "Samsung Galaxy A14", .reference = "ORV-AB12", .final_cost = 25000.0, .currency_label = "FCFA",
        .warranty_days = 90, .business_name = "Kadrix Cocody"};
}

} // namespace

TEST(MessageTexts, EachStatusHasItsStandardText)
{
    struct Case {
        const char* status;
        const char* expected;
    };
    // Five of these statuses have their own wording. The others shown fall back to a generic
    // update line naming the reference and the raw status, and every text opens with the greeting
    // and ends with the business signature.
    constexpr Case cases[] = {
        {"diagnostic", "Bonjour Awa Koné, votre Samsung Galaxy A14 (réf ORV-AB12) est en cours de diagnostic. Nous "
                       "vous tenons informé. — Kadrix Cocody"},
        {"en_attente_pièces", "Bonjour Awa Koné, votre Samsung Galaxy A14 (réf ORV-AB12) est en attente de pièces. "
                              "Nous vous recontactons dès leur arrivée. — Kadrix Cocody"},
        {"en_cours", "Bonjour Awa Koné, la réparation de votre Samsung Galaxy A14 (réf ORV-AB12) a commencé. — "
                     "Kadrix Cocody"},
        {"prêt", "Bonjour Awa Koné, votre Samsung Galaxy A14 (réf ORV-AB12) est prêt à être récupéré. Montant à "
                 "régler : 25 000 FCFA. — Kadrix Cocody"},
        {"livré", "Bonjour Awa Koné, merci de votre confiance. Garantie de 90 jours sur les travaux effectués. — "
                  "Kadrix Cocody"},
        {"reçu", "Bonjour Awa Koné, mise à jour de la réparation ORV-AB12 : statut reçu. — Kadrix Cocody"},
        {"devis", "Bonjour Awa Koné, mise à jour de la réparation ORV-AB12 : statut devis. — Kadrix Cocody"},
        {"annulé", "Bonjour Awa Koné, mise à jour de la réparation ORV-AB12 : statut annulé. — Kadrix Cocody"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(message_texts::compose_status_message(facts(c.status)), c.expected);
    }
}

TEST(MessageTexts, AmountOnlyWhenReadyAndNotZero)
{
    message_texts::StatusFacts ready = facts("prêt");
    // 12345.5 becomes 12 346, grouped by thousands with a space.
    ready.final_cost = 12345.5;  // halves round to the even neighbour
    EXPECT_NE(message_texts::compose_status_message(ready).find(" Montant à régler : 12 346 FCFA."),
        std::string::npos);
    // A final cost of zero, or none at all, drops the amount sentence entirely.
    for (const std::optional<double> cost : {std::optional<double>(0.0), std::optional<double>()}) {
        ready.final_cost = cost;
        EXPECT_EQ(message_texts::compose_status_message(ready),
            "Bonjour Awa Koné, votre Samsung Galaxy A14 (réf ORV-AB12) est prêt à être récupéré. — Kadrix Cocody");
    }
}

TEST(MessageTexts, TrackingNumberEverywhereButDelivery)
{
    message_texts::StatusFacts ready = facts("prêt");
    ready.tracking_number = "07 00 00 00 01";
    // The tracking sentence comes after the amount and before the signature.
    EXPECT_EQ(message_texts::compose_status_message(ready),
        "Bonjour Awa Koné, votre Samsung Galaxy A14 (réf ORV-AB12) est prêt à être récupéré. Montant à régler : "
        "25 000 FCFA. Suivi sur WhatsApp : 07 00 00 00 01. — Kadrix Cocody");
    message_texts::StatusFacts delivered = facts("livré");
    delivered.tracking_number = "07 00 00 00 01";
    // The delivered text never carries the tracking sentence.
    EXPECT_EQ(message_texts::compose_status_message(delivered).find("Suivi"), std::string::npos);
}

TEST(MessageTexts, ChatLinkEncodesTheText)
{
    // The number goes into the link as given. The text is percent-encoded as UTF-8: spaces become
    // %20, the colon and ampersand are encoded, and the slash stays as it is.
    EXPECT_EQ(message_texts::whatsapp_chat_link("2250701020304", "Prêt: 25 000 FCFA/ORV-AB12 & merci"),
        "https://wa.me/2250701020304?text=Pr%C3%AAt%3A%2025%20000%20FCFA/ORV-AB12%20%26%20merci");
}
