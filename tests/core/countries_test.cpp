#include <gtest/gtest.h>

#include "core/countries.h"
#include "core/vocabulary.h"

TEST(Countries, LookupsUpperCaseTheirCode)
{
    EXPECT_EQ(core::phone_code_for_country("us"), "+1");
    EXPECT_EQ(core::phone_code_for_country("CA"), "+1");
    EXPECT_EQ(core::phone_code_for_country("sn"), "+221");
    EXPECT_EQ(core::phone_code_for_country(""), std::nullopt);
    EXPECT_EQ(core::phone_code_for_country("XX"), std::nullopt);
    EXPECT_EQ(core::currency_for_country("cm"), "XAF");
    EXPECT_TRUE(core::is_valid_country("ci"));
    EXPECT_FALSE(core::is_valid_country(""));
    EXPECT_TRUE(core::is_valid_currency("eur"));
    EXPECT_FALSE(core::is_valid_currency("FCFA"));
}

TEST(Countries, CurrencyLabel)
{
    EXPECT_EQ(core::currency_label("XOF"), "FCFA");
    EXPECT_EQ(core::currency_label("xaf"), "FCFA");
    EXPECT_EQ(core::currency_label("FCFA"), "FCFA");
    EXPECT_EQ(core::currency_label("ngn"), "₦");
    EXPECT_EQ(core::currency_label("BTC"), "BTC");
    EXPECT_EQ(core::currency_label(""), "");
}

TEST(Countries, ChoicesKeepTableOrder)
{
    const auto currencies = core::currency_choices();
    ASSERT_EQ(currencies.size(), 21u);
    EXPECT_EQ(currencies.front().first, "XOF");
    EXPECT_EQ(currencies.front().second, "Franc CFA (Afrique de l'Ouest) (FCFA)");
    const auto countries = core::country_codes();
    ASSERT_EQ(countries.size(), 34u);
    EXPECT_EQ(countries.front(), (core::CodeAndText{"CI", "Côte d'Ivoire"}));
    EXPECT_EQ(countries.back().first, "CH");
}

TEST(Countries, NormalizePhoneCode)
{
    struct Case {
        const char* input;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"+225", "+225"}, {"225", "+225"}, {"00225", "+225"}, {"00 225", "+225"}, {" +2-2.5 ", "+225"},
        {"+1", "+1"}, {"", std::nullopt}, {"+", std::nullopt}, {"22512", std::nullopt}, {"2a5", std::nullopt},
        {"++225", std::nullopt}, {"0", "+0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(core::normalize_phone_code(c.input), c.expected);
    }
}

TEST(Vocabulary, StatusLabelsMergeRepairInvoiceAndSaleLabels)
{
    EXPECT_EQ(core::status_label("en_attente_pièces"), "En attente de pièces");
    EXPECT_EQ(core::status_label("paid"), "Payée");
    EXPECT_EQ(core::status_label("open"), "Ouverte");
    EXPECT_EQ(core::status_label("cancelled"), "Annulée");
    EXPECT_EQ(core::status_label("inconnu"), "inconnu");
}
