#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "records/user.h"
#include "services/scoping.h"

namespace scoping_test {

using scoping::ShopId;

// Small stand-ins for business records, each saying where its shop comes from the way the real record types do.
struct RepairRecord {
    ShopId boutique_id;
    ShopId client_boutique_id;
};
struct InvoiceRecord {  // no shop of its own: its repair's
    ShopId repair_boutique_id;
    ShopId client_boutique_id;
};
struct PaymentRecord {  // the invoice carries no shop, so one level of relations gives none
};
struct CashMovementRecord {
    ShopId session_boutique_id;
};
struct SaleLineRecord {
    ShopId sale_boutique_id;
};

scoping::ShopLinks shop_links(const RepairRecord& r)
{
    return {.own = r.boutique_id, .client = r.client_boutique_id};
}
scoping::ShopLinks shop_links(const InvoiceRecord& r)
{
    return {.repair = r.repair_boutique_id, .client = r.client_boutique_id};
}
scoping::ShopLinks shop_links(const PaymentRecord&)
{
    return {};
}
scoping::ShopLinks shop_links(const CashMovementRecord& r)
{
    return {.cash_session = r.session_boutique_id};
}
scoping::ShopLinks shop_links(const SaleLineRecord& r)
{
    return {.sale = r.sale_boutique_id};
}

records::User user_of(std::string role, ShopId shop)
{
    records::User user;
    user.id = 7;
    user.role = std::move(role);
    user.boutique_id = shop;
    return user;
}

} // namespace scoping_test

using namespace scoping_test;

TEST(Scoping, BoutiqueOfFollowsOwnShopThenRelationsInOrder)
{
    struct Case {
        const char* name;
        scoping::ShopLinks links;
        ShopId expected;
    };
    const Case cases[] = {
        {"own shop wins", {.own = 1, .repair = 2, .client = 3}, 1},
        {"repair before invoice", {.repair = 2, .invoice = 3, .client = 4}, 2},
        {"invoice before sale", {.invoice = 3, .sale = 4}, 3},
        {"sale before cash session", {.sale = 4, .cash_session = 5}, 4},
        {"cash session before client", {.cash_session = 5, .client = 6}, 5},
        {"client last", {.client = 6}, 6},
        {"shopless relations are skipped", {.own = std::nullopt, .repair = std::nullopt, .client = 9}, 9},
        {"nothing anywhere", {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scoping::boutique_of(c.links), c.expected) << c.name;
}

TEST(Scoping, BoutiqueOfRecordsOfSeveralKinds)
{
    EXPECT_EQ(scoping::boutique_of(RepairRecord{.boutique_id = 2, .client_boutique_id = 3}), 2);
    EXPECT_EQ(scoping::boutique_of(RepairRecord{.boutique_id = std::nullopt, .client_boutique_id = 3}), 3);
    EXPECT_EQ(scoping::boutique_of(InvoiceRecord{.repair_boutique_id = 2}), 2);
    EXPECT_EQ(scoping::boutique_of(PaymentRecord{}), std::nullopt);
    EXPECT_EQ(scoping::boutique_of(CashMovementRecord{.session_boutique_id = 4}), 4);
    EXPECT_EQ(scoping::boutique_of(SaleLineRecord{.sale_boutique_id = 5}), 5);

    const RepairRecord* no_record = nullptr;
    EXPECT_EQ(scoping::boutique_of(no_record), std::nullopt);
    EXPECT_EQ(scoping::boutique_of(std::optional<InvoiceRecord>{}), std::nullopt);
}

TEST(Scoping, IsAllowedTable)
{
    struct Case {
        const char* name;
        const char* role;
        ShopId user_shop;
        ShopId record_shop;
        bool allowed;
    };
    const Case cases[] = {
        {"same shop", "technicien", 2, 2, true},
        {"other shop", "technicien", 1, 2, false},
        {"user of no shop", "admin", std::nullopt, 2, true},
        {"super_admin attached to another shop", "super_admin", 1, 2, true},
        {"record of no shop", "caissier", 1, std::nullopt, true},
        {"both without shop", "caissier", std::nullopt, std::nullopt, true},
        {"admin attached to another shop", "admin", 1, 2, false},
    };
    for (const Case& c : cases) {
        const records::User user = user_of(c.role, c.user_shop);
        EXPECT_EQ(scoping::is_allowed(user, RepairRecord{.boutique_id = c.record_shop}), c.allowed) << c.name;
    }
}

TEST(Scoping, InvoiceTakesItsRepairsShop)
{
    const InvoiceRecord invoice{.repair_boutique_id = 2};
    EXPECT_FALSE(scoping::is_allowed(user_of("secretariat", 1), invoice));
    EXPECT_TRUE(scoping::is_allowed(user_of("secretariat", 2), invoice));
    EXPECT_TRUE(scoping::is_allowed(user_of("admin", std::nullopt), invoice));
}

TEST(Scoping, RecordsWithoutShopAreAllowedToEveryone)
{
    for (const records::User& user : {user_of("technicien", 1), user_of("caissier", 2), user_of("admin", 3)}) {
        EXPECT_TRUE(scoping::is_allowed(user, PaymentRecord{}));
        EXPECT_TRUE(scoping::is_allowed(user, InvoiceRecord{}));
        EXPECT_TRUE(scoping::is_allowed(user, CashMovementRecord{}));
    }
}

TEST(Scoping, NoRecordIsAllowed)
{
    const CashMovementRecord* no_record = nullptr;
    EXPECT_TRUE(scoping::is_allowed(user_of("caissier", 1), no_record));
    EXPECT_TRUE(scoping::is_allowed(user_of("caissier", 1), std::optional<SaleLineRecord>{}));
}

TEST(Scoping, VisibleHidesOtherShopsRecords)
{
    const CashMovementRecord movement{.session_boutique_id = 2};
    EXPECT_EQ(scoping::visible(user_of("caissier", 2), movement), &movement);
    EXPECT_EQ(scoping::visible(user_of("caissier", 1), movement), nullptr);

    const std::optional<SaleLineRecord> line = SaleLineRecord{.sale_boutique_id = 2};
    EXPECT_TRUE(scoping::visible(user_of("secretariat", 2), line).has_value());
    EXPECT_FALSE(scoping::visible(user_of("secretariat", 1), line).has_value());
    EXPECT_FALSE(scoping::visible(user_of("secretariat", 1), std::optional<SaleLineRecord>{}).has_value());

    const std::optional<records::User> signed_in = user_of("technicien", 2);
    EXPECT_NE(scoping::visible(signed_in, movement), nullptr);
    EXPECT_EQ(scoping::visible(std::optional<records::User>{}, movement), nullptr);
    EXPECT_FALSE(scoping::visible(std::optional<records::User>{}, line).has_value());
}

TEST(Scoping, EffectiveBoutique)
{
    EXPECT_EQ(scoping::effective_boutique(user_of("technicien", 1), 2), 1);
    EXPECT_EQ(scoping::effective_boutique(user_of("technicien", 1), std::nullopt), 1);
    EXPECT_EQ(scoping::effective_boutique(user_of("admin", std::nullopt), std::nullopt), std::nullopt);
    EXPECT_EQ(scoping::effective_boutique(user_of("admin", std::nullopt), 3), 3);
    EXPECT_EQ(scoping::effective_boutique(user_of("super_admin", 1), 2), 2);
    EXPECT_EQ(scoping::effective_boutique(user_of("super_admin", 1), std::nullopt), std::nullopt);
}
