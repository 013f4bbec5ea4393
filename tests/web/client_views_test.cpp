#include <gtest/gtest.h>

#include "web/client_views.h"

namespace {

const records::Client CLIENT{.id = 42, .nom = "Koné", .prenom = "Awa", .phone = "0707", .email = "awa@mail.ci",
    .ville = "Bouaké", .adresse = "Rue 12", .ncc = "CI9", .notes = "VIP", .actif = true, .boutique_id = 3};

} // namespace

// Masking must not depend on the template: the values of other roles simply hold no personal data.
TEST(ClientViews, OtherRolesGetNoPersonalData)
{
    const web::Values masked = web::client_value(CLIENT, false);
    for (const char* key : {"display_name", "nom", "prenom", "phone", "email", "adresse", "ncc", "notes"})
        EXPECT_EQ(masked.get(key), nullptr) << key;
    ASSERT_NE(masked.get("id"), nullptr);
    EXPECT_EQ(masked.get("id")->string_value(), "42");
    EXPECT_EQ(masked.get("ville")->string_value(), "Bouaké");
}

TEST(ClientViews, FrontDeskGetsEveryField)
{
    const web::Values full = web::client_value(CLIENT, true);
    EXPECT_EQ(full.get("display_name")->string_value(), "Awa Koné");
    EXPECT_EQ(full.get("phone")->string_value(), "0707");
    EXPECT_EQ(full.get("ncc")->string_value(), "CI9");
}

TEST(ClientViews, ListPageMasksEveryRowForOtherRoles)
{
    const web::ClientListPage page{.clients = {CLIENT}, .stats = {{42, {.nb_repairs = 3, .total_depense = 12500}}}};
    const web::Values data = page.to_data();
    const web::Values& row = data.get("clients")->list_value().front();
    EXPECT_EQ(row.get("nom"), nullptr);
    EXPECT_EQ(row.get("phone"), nullptr);
    EXPECT_EQ(row.get("nb_repairs")->string_value(), "3");
    EXPECT_EQ(row.get("total_depense")->string_value(), "12 500");
    EXPECT_EQ(data.get("stats")->get("42")->get("nb_repairs")->string_value(), "3");
}
