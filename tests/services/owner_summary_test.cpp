/*
 * Tests the owner's summary: today's takings and the last seven days, closed and open tills with
 * their alerts, ready and late repairs, unpaid invoices and low stock, filtered by shop or across
 * all shops. The fixture builds two shops, a cashier attached to the first one and a client with
 * no shop. Its helpers insert rows with chosen timestamps, and every summary is computed at the
 * fixed `NOW`, so day boundaries and durations are fixed. Two helpers outside the summary are also
 * checked: picking the shop to show for a user, and singular or plural counts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "db/session.h"
#include "services/owner_summary.h"
#include "support/database.h"
#include "support/workshop_rows.h"

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;

namespace {

/// Thursday 5 March 2026, 15:00 UTC.
const core::DateTime NOW = *core::parse_datetime("2026-03-05 15:00:00");

/// A time as the database stores it ("…:SS.ffffff"), so that text comparisons order it as the server's own.
std::string stored(const std::string& moment)
{
    // Parsing and then formatting gives the same text form the service writes, so time comparisons
    // done on text agree.
    return core::format_datetime(*core::parse_datetime(moment));
}

// `m_database` and `m_session` are declared before the ids, so they exist before the initializer
// list adds the shops, the user and the client.
class OwnerSummaryTest : public ::testing::Test {
protected:
    OwnerSummaryTest()
        : m_shop(support::add_boutique("Plateau").id), m_other_shop(support::add_boutique("Yopougon").id),
          m_cashier(support::create_user("awa", "caissier", "motdepasse1", m_shop).id),
          m_client(support::create_client("Koné", "0707070707", std::nullopt, "Awa").id)
    {
        // Gives the cashier a name, so closures and open tills show "Awa Koné" as the one holding
        // them.
        m_session.execute("UPDATE users SET nom = 'Koné', prenom = 'Awa' WHERE id = " + std::to_string(m_cashier));
    }

    void sql(const std::string& statement) { m_session.execute(statement); }

    /// A payment of an invoice of a repair of the shop, at that moment.
    void payment(std::optional<std::int64_t> shop, double amount, const std::string& method, const std::string& at)
    {
        // Each payment has its own repair and invoice, with references made unique by `++m_rows`.
        // The invoice total equals the amount paid.
        const std::int64_t repair = support::add_repair({.client_id = m_client,
            .reference = "ORV-P" + std::to_string(++m_rows), .boutique_id = shop});
        const std::int64_t invoice = support::add_invoice({.repair_id = repair, .client_id = m_client,
            .reference = "FAC-P" + std::to_string(m_rows), .total_amount = amount});
        // Values are concatenated into the SQL, so `std::to_string` writes the amount with six
        // decimals.
        sql("INSERT INTO payments (invoice_id, amount, method, created_at) VALUES (" + std::to_string(invoice) + ", "
            + std::to_string(amount) + ", '" + method + "', '" + stored(at) + "')");
    }

    void cash_session(const std::string& reference, const std::string& status, const std::string& opened_at,
        const std::string& closed_at, double variance)
    {
        // Theoretical 10000 and counted 10000 plus the variance, so the variance matches counted
        // minus theoretical. An empty `closed_at` is stored as NULL, for a till that is still
        // open.
        sql("INSERT INTO cash_sessions (reference, boutique_id, opened_by_id, closed_by_id, status, opening_amount, "
            "theoretical_amount, counted_amount, variance, opened_at, closed_at) VALUES ('" + reference + "', "
            + std::to_string(m_shop) + ", " + std::to_string(m_cashier) + ", " + std::to_string(m_cashier) + ", '"
            + status + "', 0, 10000, " + std::to_string(10000 + variance) + ", " + std::to_string(variance) + ", '"
            + stored(opened_at) + "', " + (closed_at.empty() ? "NULL" : "'" + stored(closed_at) + "'") + ")");
    }

    // Always computed at `NOW`. With no shop, the summary covers every shop.
    owner_summary::Summary summary(std::optional<std::int64_t> shop = std::nullopt)
    {
        return owner_summary::resume(m_session, shop, NOW);
    }

    support::TestDatabase m_database;
    db::Session m_session;
    std::int64_t m_shop;
    std::int64_t m_other_shop;
    std::int64_t m_cashier;
    std::int64_t m_client;
    int m_rows = 0;
};

// Joins the level and the text, so one matcher checks both, in order.
std::vector<std::string> alert_texts(const owner_summary::Summary& summary)
{
    std::vector<std::string> texts;
    for (const owner_summary::Alert& alert : summary.alertes)
        texts.push_back(alert.niveau + ": " + alert.texte);
    return texts;
}

} // namespace

// Today holds 15000 + 5000 = 20000 in 2 payments, grouped by method under display names, largest
// first. Yesterday's 7000 counts only in the week. The payment at midnight on the 6th falls in
// neither. The week runs over seven days, from 02-27 to 03-05, and index 5 is 03-04.
TEST_F(OwnerSummaryTest, TodaysTakingsByMethodAndTheWeek)
{
    payment(m_shop, 15000, "cash", "2026-03-05 09:00:00");
    payment(m_shop, 5000, "wave", "2026-03-05 10:00:00");
    payment(m_shop, 7000, "cash", "2026-03-04 18:00:00");
    payment(m_shop, 1000, "cash", "2026-03-06 00:00:00");  // tomorrow
    const owner_summary::Summary figures = summary();
    EXPECT_EQ(figures.jour.encaisse, 20000);
    EXPECT_EQ(figures.jour.nb_paiements, 2);
    EXPECT_THAT(figures.jour.par_methode,
        ElementsAre(AllOf(Field(&owner_summary::MethodTotal::methode, "Espèces"), Field(&owner_summary::MethodTotal::total, 15000)),
            AllOf(Field(&owner_summary::MethodTotal::methode, "Wave"), Field(&owner_summary::MethodTotal::total, 5000))));
    ASSERT_EQ(figures.semaine.size(), 7u);
    EXPECT_EQ(figures.semaine.front().jour, "2026-02-27");
    EXPECT_EQ(figures.semaine.back().jour, "2026-03-05");
    EXPECT_EQ(figures.semaine.back().total, 20000);
    EXPECT_EQ(figures.semaine[5].total, 7000) << "yesterday counts only in the week";
    EXPECT_EQ(figures.genere_le, "05/03/2026 15:00");
}

// A variance of -500 raises an alert and -499.9 does not, so the boundary lies between them. A
// positive 600 is reported as a surplus. CASH-D has been open for 30 hours, from 04/03 09:00 to
// 05/03 15:00, which raises an alert for a till open over a day. Closures are listed newest first.
TEST_F(OwnerSummaryTest, TillsRaiseAlertsForLargeDifferencesAndLongOpenings)
{
    cash_session("CASH-A", "closed", "2026-03-05 07:00:00", "2026-03-05 10:00:00", -500);
    cash_session("CASH-B", "closed", "2026-03-04 07:00:00", "2026-03-04 19:30:00", -499.9);
    cash_session("CASH-C", "closed", "2026-03-03 07:00:00", "2026-03-03 19:00:00", 600);
    cash_session("CASH-D", "open", "2026-03-04 09:00:00", "", 0);  // 30 hours
    const owner_summary::Summary figures = summary();
    ASSERT_EQ(figures.clotures.size(), 3u);
    EXPECT_EQ(figures.clotures.front().reference, "CASH-A") << "latest closure first";
    ASSERT_EQ(figures.ouvertes.size(), 1u);
    EXPECT_EQ(figures.ouvertes.front().ouverte_depuis_h, 30.0);
    EXPECT_EQ(figures.ouvertes.front().tenue_par, "Awa Koné");
    EXPECT_EQ(figures.ouvertes.front().depuis, "04/03 09:00");
    EXPECT_THAT(alert_texts(figures),
        ElementsAre("haute: Caisse CASH-A (05/03 10:00) : manque de 500 F, fermée par Awa Koné",
            "haute: Caisse CASH-C (03/03 19:00) : excédent de 600 F, fermée par Awa Koné",
            "moyenne: Caisse CASH-D ouverte depuis plus de 1 jour sans clôture"));
}

TEST_F(OwnerSummaryTest, ReadyAndLateRepairsWithTheirDays)
{
    // Adds a repair and then backdates its times. Every repair gets a final cost of 20000.
    const auto repair = [&](const std::string& reference, const std::string& status, const std::string& created,
                            const std::string& updated, const std::string& completed) {
        support::add_repair({.client_id = m_client, .reference = reference, .boutique_id = m_shop, .status = status});
        sql("UPDATE repairs SET created_at = '" + stored(created) + "', updated_at = '" + stored(updated)
            + "', completed_at = " + (completed.empty() ? "NULL" : "'" + stored(completed) + "'")
            + ", final_cost = 20000 WHERE reference = '"
            + reference + "'");
    };
    // Completed 03-03 10:00, so 2 days at `NOW`.
    repair("ORV-PRT1", "prêt", "2026-02-20 10:00:00", "2026-03-03 10:00:00", "2026-03-03 10:00:00");
    // No completion time, so its age runs from the update at 02-25 09:00: 8 days and 6 hours,
    // counted as 8. Only this one reaches the 7-day ready alert.
    repair("ORV-PRT2", "prêt", "2026-02-20 10:00:00", "2026-02-25 09:00:00", "");
    repair("ORV-LATE", "en_cours", "2026-02-20 10:00:00", "2026-02-20 10:00:00", "");
    repair("ORV-OLDR", "diagnostic", "2026-02-18 10:00:00", "2026-02-18 10:00:00", "");
    repair("ORV-NEW1", "reçu", "2026-03-05 08:00:00", "2026-03-05 08:00:00", "");
    repair("ORV-DEV1", "devis", "2026-03-01 08:00:00", "2026-03-01 08:00:00", "");
    sql("UPDATE repairs SET estimated_cost = 15000 WHERE reference = 'ORV-DEV1'");
    const owner_summary::Summary figures = summary();
    const owner_summary::Repairs& repairs = figures.reparations;
    // Ready value 2 × 20000 = 40000. Late ages run from intake: 02-18 gives 15 days and 02-20
    // gives 13, February 2026 having 28 days.
    ASSERT_EQ(repairs.pretes.size(), 2u);
    EXPECT_EQ(repairs.pretes[0].reference, "ORV-PRT2") << "no completion time comes first";
    EXPECT_EQ(repairs.pretes[0].jours, 8) << "counted from its last update";
    EXPECT_EQ(repairs.pretes[0].statut, "Prêt à récupérer");
    EXPECT_EQ(repairs.pretes[0].client, "Awa Koné");
    EXPECT_EQ(repairs.pretes[1].jours, 2);
    EXPECT_EQ(repairs.nb_pretes, 2);
    EXPECT_EQ(repairs.valeur_pretes, 40000);
    EXPECT_EQ(repairs.actives, 3);
    EXPECT_EQ(repairs.nb_retard, 2);
    ASSERT_EQ(repairs.en_retard.size(), 2u);
    EXPECT_EQ(repairs.en_retard[0].reference, "ORV-OLDR") << "oldest intake first, whatever the status";
    EXPECT_EQ(repairs.en_retard[0].jours, 15);
    EXPECT_EQ(repairs.en_retard[1].jours, 13);
    // The quote's total comes from `estimated_cost`, and the repair received today counts in
    // `jour.recues`.
    EXPECT_EQ(repairs.devis_nb, 1);
    EXPECT_EQ(repairs.devis_total, 15000);
    EXPECT_EQ(figures.jour.recues, 1);
    EXPECT_THAT(alert_texts(figures), ElementsAre("moyenne: 1 appareil prêt non retiré depuis 7 jours ou plus",
                                          "moyenne: 2 réparations en cours depuis plus de 7 jours"));
}

// Unpaid invoices follow the shop: ours leaves 30000 − 10000 = 20000, and across all shops 8000
// more gives 28000. Stock ignores the shop. With the threshold at 2, both quantity 1 and quantity
// 2 count, so a quantity equal to the threshold is already low.
TEST_F(OwnerSummaryTest, AShopSeesItsOwnInvoicesAndEveryShopsStock)
{
    const std::int64_t ours = support::add_repair({.client_id = m_client, .reference = "ORV-OURS", .boutique_id = m_shop});
    const std::int64_t theirs = support::add_repair({.client_id = m_client, .reference = "ORV-THEM", .boutique_id = m_other_shop});
    support::add_invoice({.repair_id = ours, .client_id = m_client, .reference = "FAC-OURS", .total_amount = 30000,
        .paid_amount = 10000, .status = "partial"});
    support::add_invoice({.repair_id = theirs, .client_id = m_client, .reference = "FAC-THEM", .total_amount = 8000});
    support::add_component({.reference = "ECR-1", .name = "Écran", .quantity = 1});
    support::add_component({.reference = "BAT-1", .name = "Batterie", .quantity = 2});
    sql("UPDATE components SET stock_alert_threshold = 2");
    EXPECT_EQ(summary(m_shop).impayes_nb, 1);
    EXPECT_EQ(summary(m_shop).impayes_reste_du, 20000);
    EXPECT_EQ(summary().impayes_nb, 2);
    EXPECT_EQ(summary().impayes_reste_du, 28000);
    EXPECT_THAT(alert_texts(summary(m_other_shop)), ElementsAre("basse: 2 composants sous le seuil de stock"));
    EXPECT_THAT(summary(m_other_shop).reparations.pretes, IsEmpty());
}

// A user attached to a shop always sees that shop. A user with no shop sees the shop asked for,
// and every shop (`nullopt`) when the id is unknown or absent.
TEST_F(OwnerSummaryTest, TheShopShownFollowsTheUser)
{
    records::User attached;
    attached.role = "admin";
    attached.boutique_id = m_other_shop;
    EXPECT_EQ(owner_summary::shown_shop(m_session, attached, m_shop), m_other_shop) << "whatever is asked";
    records::User owner;
    owner.role = "admin";
    EXPECT_EQ(owner_summary::shown_shop(m_session, owner, m_shop), m_shop);
    EXPECT_EQ(owner_summary::shown_shop(m_session, owner, 999999), std::nullopt) << "an unknown shop: every shop";
    EXPECT_EQ(owner_summary::shown_shop(m_session, owner, std::nullopt), std::nullopt);
    // `count_words` uses the singular for 1 and the plural for 3.
    EXPECT_EQ(owner_summary::count_words(1, "jour", "jours"), "1 jour");
    EXPECT_EQ(owner_summary::count_words(3, "jour", "jours"), "3 jours");
}
