/*
 * Checks the database schema's foreign keys and table constraints, plus two computed fields of the
 * record types. `ModelTest` owns a test database and a session; `seed` fills it with one linked
 * set of rows under fixed ids: shop 1, user 2, client 3, repair 4, component 5, cash session 6,
 * invoice 7, sale 8. Each deletion test starts from that seed, deletes one parent and counts what
 * was removed, cleared to NULL, or kept. The constraint test runs a table of inserts in order
 * against the same seed and expects each to succeed or throw `SQLite::Exception`.
 */
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "db/session.h"
#include "records/cash.h"
#include "records/user.h"
#include "support/database.h"

namespace {

// Kept with its SQL quotes so it can be spliced straight into statements as a timestamp literal.
constexpr std::string_view NOW = "'2024-05-01 10:00:00.000000'";

class ModelTest : public ::testing::Test {
protected:
    // A failing statement throws `SQLite::Exception`, which is what the rejection checks below
    // expect.
    void run(const std::string& sql) { session.execute(sql); }

    // The query must return a single integer, such as a COUNT(*).
    std::int64_t count(std::string_view sql) { return support::query_int(session, sql); }

    /// One shop, one technician, one client with a repair, its invoice and a payment, a stock item used by the
    /// repair, and a counter sale with a line and a payment, all in one open cash session.
    void seed()
    {
        // Rows are inserted parents first, so each reference points to a row that already exists
        // when its child is added.
        const std::string now(NOW);
        run("INSERT INTO boutiques (id, nom, actif, created_at, printer_logo) VALUES (1, 'Atelier', 1, " + now + ", 0)");
        run("INSERT INTO users (id, username, hashed_password, role, actif, lang, boutique_id, created_at, "
            "failed_login_count) VALUES (2, 'tech', 'x', 'technicien', 1, 'fr', 1, " + now + ", 0)");
        run("INSERT INTO clients (id, nom, phone, actif, boutique_id, created_at) VALUES (3, 'Koné', '0700', 1, 1, " +
            now + ")");
        run("INSERT INTO repairs (id, reference, client_id, technician_id, boutique_id, status, priority, "
            "deposit_amount, warranty_days, created_at, updated_at) VALUES (4, 'ORV-AAAA', 3, 2, 1, 'reçu', "
            "'medium', 0, 90, " + now + ", " + now + ")");
        run("INSERT INTO repair_history (repair_id, status, author_id, created_at) VALUES (4, 'reçu', 2, " + now + ")");
        run("INSERT INTO components (id, reference, name, quantity, unit_price, stock_alert_threshold, actif, "
            "created_at, updated_at) VALUES (5, 'ECR-01', 'Écran', 3, 10, 0, 1, " + now + ", " + now + ")");
        run("INSERT INTO repair_components (repair_id, component_id, quantity, unit_price_at_use, created_at) "
            "VALUES (4, 5, 1, 10, " + now + ")");
        run("INSERT INTO stock_movements (component_id, delta, reason, repair_id, user_id, created_at) "
            "VALUES (5, -1, 'repair', 4, 2, " + now + ")");
        run("INSERT INTO cash_sessions (id, reference, boutique_id, opened_by_id, status, opening_amount, opened_at) "
            "VALUES (6, 'CASH-AAAA', 1, 2, 'open', 0, " + now + ")");
        run("INSERT INTO invoices (id, reference, repair_id, client_id, total_amount, paid_amount, status, "
            "created_at, updated_at) VALUES (7, 'FAC-AAAA', 4, 3, 50, 20, 'partial', " + now + ", " + now + ")");
        // This payment names user 2 and session 6; the sale payment below names neither user,
        // which is why two payments end with no user once user 2 is deleted.
        run("INSERT INTO payments (invoice_id, amount, method, user_id, cash_session_id, created_at) "
            "VALUES (7, 20, 'cash', 2, 6, " + now + ")");
        run("INSERT INTO fne_certifications (invoice_id, statut, alerte_stickers, mode, created_at, echec_reseau) "
            "VALUES (7, 'echec', 0, 'test', " + now + ", 0)");
        run("INSERT INTO sales (id, reference, boutique_id, client_id, user_id, cash_session_id, subtotal, discount, "
            "total_amount, paid_amount, status, created_at, updated_at) VALUES (8, 'TKT-AAAA', 1, 3, 2, 6, 10, 0, 10, "
            "10, 'paid', " + now + ", " + now + ")");
        run("INSERT INTO sale_lines (sale_id, component_id, label, unit_price, quantity, line_total) "
            "VALUES (8, 5, 'Écran', 10, 1, 10)");
        // Each payment points to either invoice 7 or sale 8, never both, as the constraint cases
        // later require.
        run("INSERT INTO payments (sale_id, amount, method, cash_session_id, created_at) VALUES (8, 10, 'cash', 6, " +
            now + ")");
        run("INSERT INTO notification_logs (repair_id, client_id, channel, success, created_at) "
            "VALUES (4, 3, 'sms', 1, " + now + ")");
        run("INSERT INTO diagnostic_events (client_event_id, domaine, symptom, repair_id, occurred_at, synced) "
            "VALUES ('0b6f3d1c-0000-4000-8000-000000000000', 'phone', 'écran noir', 4, " + now + ", 0)");
        run("INSERT INTO audit_logs (user_id, action, created_at) VALUES (2, 'auth.login.success', " + now + ")");
    }

    support::TestDatabase database;
    db::Session session;
};

TEST_F(ModelTest, DeletingAClientRemovesItsRepairsAndInvoicesAndKeepsItsSales)
{
    seed();
    // The delete runs from client to repair to history, used parts, invoice, certification and
    // invoice payment. The sale, its payment, the notification, the stock movement and the
    // diagnostic event survive with their links cleared.
    run("DELETE FROM clients WHERE id = 3");
    EXPECT_EQ(count("SELECT COUNT(*) FROM repairs"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM repair_history"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM repair_components"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fne_certifications"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments WHERE invoice_id IS NOT NULL"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE id = 8 AND client_id IS NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments WHERE sale_id = 8"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM notification_logs WHERE repair_id IS NULL AND client_id IS NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_movements WHERE repair_id IS NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM diagnostic_events WHERE repair_id IS NULL"), 1);
}

TEST_F(ModelTest, DeletingAUserClearsTheReferencesToIt)
{
    seed();
    // The opener of a session is mandatory, so the session is opened by another user and closed by this one.
    run("INSERT INTO users (id, username, hashed_password, role, actif, lang, created_at, failed_login_count) "
        "VALUES (9, 'caisse', 'x', 'caissier', 1, 'fr', " + std::string(NOW) + ", 0)");
    // User 2 closed the session but did not open it, so the mandatory opener is not touched by the
    // deletion and only `closed_by_id` should become NULL.
    run("UPDATE cash_sessions SET opened_by_id = 9, closed_by_id = 2");
    run("DELETE FROM users WHERE id = 2");
    EXPECT_EQ(count("SELECT COUNT(*) FROM repairs WHERE technician_id IS NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM repair_history WHERE author_id IS NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_movements WHERE user_id IS NULL"), 1);
    // Two rows: the invoice payment, whose user was 2, and the sale payment, seeded without a
    // user.
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments WHERE user_id IS NULL"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE user_id IS NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_sessions WHERE closed_by_id IS NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_logs WHERE user_id IS NULL"), 1);
}

TEST_F(ModelTest, DeletingAShopKeepsItsRecords)
{
    seed();
    // Every row that named shop 1 stays, with its shop cleared to NULL.
    run("DELETE FROM boutiques WHERE id = 1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE boutique_id IS NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients WHERE boutique_id IS NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM repairs WHERE boutique_id IS NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE boutique_id IS NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_sessions WHERE boutique_id IS NULL"), 1);
}

TEST_F(ModelTest, AComponentUsedByARepairCannotBeDeleted)
{
    seed();
    // The part is still listed on repair 4, so the delete is refused; once that use is removed it
    // goes through.
    EXPECT_THROW(run("DELETE FROM components WHERE id = 5"), SQLite::Exception);
    run("DELETE FROM repair_components");
    run("DELETE FROM components WHERE id = 5");
    // The part's stock movements are deleted along with it, while the sale line keeps its label
    // and price with no component.
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_movements"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sale_lines WHERE component_id IS NULL"), 1);
}

TEST_F(ModelTest, DeletingASaleOrASessionRemovesWhatHangsOnIt)
{
    seed();
    // A cash movement is added so the session deletion below has something of its own to remove.
    run("INSERT INTO cash_movements (session_id, kind, amount, label, created_at) VALUES (6, 'cash_in', 5, 'Apport', " +
        std::string(NOW) + ")");
    run("DELETE FROM sales WHERE id = 8");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sale_lines"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments WHERE sale_id IS NOT NULL"), 0);
    run("DELETE FROM cash_sessions WHERE id = 6");
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0);
    // The sale's payment went with the sale, so the one payment left is invoice 7's, now with no
    // session.
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments WHERE cash_session_id IS NULL"), 1);
}

TEST_F(ModelTest, ARepairHasAtMostOneInvoice)
{
    seed();
    // The new invoice has its own reference and repeats only repair 4, which seed's invoice
    // already uses.
    EXPECT_THROW(run("INSERT INTO invoices (reference, repair_id, client_id, total_amount, paid_amount, status, "
                     "created_at, updated_at) VALUES ('FAC-BBBB', 4, 3, 0, 0, 'unpaid', " + std::string(NOW) + ", " +
                     std::string(NOW) + ")"),
        SQLite::Exception);
}

// One constraint case: a trace label, an insert that may contain `{now}`, and whether it must
// succeed.
struct CheckCase {
    std::string_view name;
    std::string_view insert;
    bool accepted;
};

// Cases run in order on one seeded database, and accepted rows stay, so later cases and the final
// count see them. The "taken" cases reuse seed values ('tech', 'CASH-AAAA'), and the backup case
// repeats its file name within one statement.
constexpr CheckCase CHECKS[] = {
    {"payment for an invoice", "INSERT INTO payments (invoice_id, amount, method, created_at) VALUES (7, 1, 'cash', {now})", true},
    {"payment for a sale", "INSERT INTO payments (sale_id, amount, method, created_at) VALUES (8, 1, 'cash', {now})", true},
    {"payment for nothing", "INSERT INTO payments (amount, method, created_at) VALUES (1, 'cash', {now})", false},
    {"payment for both", "INSERT INTO payments (invoice_id, sale_id, amount, method, created_at) VALUES (7, 8, 1, 'cash', {now})", false},
    {"sale status unknown", "INSERT INTO sales (reference, subtotal, discount, total_amount, paid_amount, status, created_at, updated_at) VALUES ('TKT-X1', 0, 0, 0, 0, 'ouverte', {now}, {now})", false},
    {"sale cancelled", "INSERT INTO sales (reference, subtotal, discount, total_amount, paid_amount, status, created_at, updated_at) VALUES ('TKT-X2', 0, 0, 0, 0, 'cancelled', {now}, {now})", true},
    {"sale subtotal negative", "INSERT INTO sales (reference, subtotal, discount, total_amount, paid_amount, status, created_at, updated_at) VALUES ('TKT-X3', -1, 0, 0, 0, 'open', {now}, {now})", false},
    {"sale discount negative", "INSERT INTO sales (reference, subtotal, discount, total_amount, paid_amount, status, created_at, updated_at) VALUES ('TKT-X4', 0, -0.5, 0, 0, 'open', {now}, {now})", false},
    {"sale line quantity zero", "INSERT INTO sale_lines (sale_id, label, unit_price, quantity, line_total) VALUES (8, 'x', 1, 0, 0)", false},
    {"sale line price negative", "INSERT INTO sale_lines (sale_id, label, unit_price, quantity, line_total) VALUES (8, 'x', -1, 1, -1)", false},
    {"sale line free of charge", "INSERT INTO sale_lines (sale_id, label, unit_price, quantity, line_total) VALUES (8, 'x', 0, 1, 0)", true},
    {"cash session status unknown", "INSERT INTO cash_sessions (reference, opened_by_id, status, opening_amount, opened_at) VALUES ('CASH-X1', 2, 'ouverte', 0, {now})", false},
    {"cash session closed", "INSERT INTO cash_sessions (reference, opened_by_id, status, opening_amount, opened_at) VALUES ('CASH-X2', 2, 'closed', 0, {now})", true},
    {"cash session float negative", "INSERT INTO cash_sessions (reference, opened_by_id, status, opening_amount, opened_at) VALUES ('CASH-X3', 2, 'open', -1, {now})", false},
    {"cash session reference taken", "INSERT INTO cash_sessions (reference, opened_by_id, status, opening_amount, opened_at) VALUES ('CASH-AAAA', 2, 'open', 0, {now})", false},
    {"cash movement kind unknown", "INSERT INTO cash_movements (session_id, kind, amount, label, created_at) VALUES (6, 'apport', 1, 'x', {now})", false},
    {"cash movement float", "INSERT INTO cash_movements (session_id, kind, amount, label, created_at) VALUES (6, 'opening_float', 1, 'x', {now})", true},
    {"cash movement out", "INSERT INTO cash_movements (session_id, kind, amount, label, created_at) VALUES (6, 'cash_out', 1, 'x', {now})", true},
    {"cash movement expense", "INSERT INTO cash_movements (session_id, kind, amount, label, created_at) VALUES (6, 'expense', 1, 'x', {now})", true},
    {"cash movement correction", "INSERT INTO cash_movements (session_id, kind, amount, label, created_at) VALUES (6, 'correction', 1, 'x', {now})", true},
    {"user name taken", "INSERT INTO users (username, hashed_password, role, actif, lang, created_at, failed_login_count) VALUES ('tech', 'x', 'admin', 1, 'fr', {now}, 0)", false},
    {"user language from the table default", "INSERT INTO users (username, hashed_password, role, actif, created_at, failed_login_count) VALUES ('nouveau', 'x', 'admin', 1, {now}, 0)", true},
    {"backup file name taken", "INSERT INTO backup_records (filename, kind, size_bytes, encrypted, created_at) VALUES ('a.gz', 'manual', 0, 0, {now}), ('a.gz', 'manual', 0, 0, {now})", false},
};

// Replaces every `{now}` with `NOW`; for example, "VALUES (1, {now})" becomes "VALUES (1,
// '2024-05-01 10:00:00.000000')". Searching again from the start ends the loop, since `NOW`
// contains no `{now}`.
std::string with_now(std::string_view sql)
{
    std::string text(sql);
    // The 5 in the replace call is the length of "{now}".
    for (std::size_t at = text.find("{now}"); at != std::string::npos; at = text.find("{now}"))
        text.replace(at, 5, NOW);
    return text;
}

TEST_F(ModelTest, TableConstraintsAcceptGoodRowsAndRejectBadOnes)
{
    seed();
    for (const CheckCase& c : CHECKS) {
        SCOPED_TRACE(c.name);
        if (c.accepted) {
            EXPECT_NO_THROW(run(with_now(c.insert)));
        } else {
            EXPECT_THROW(run(with_now(c.insert)), SQLite::Exception);
        }
    }
    // The 'nouveau' row was inserted without a language, so this checks that the table default is
    // 'fr'.
    EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE username = 'nouveau' AND lang = 'fr'"), 1);
}

TEST_F(ModelTest, LocalFaultsAreKeyedByTheCentralServiceId)
{
    const std::string insert = "INSERT INTO local_faults (id, domaine, symptom, updated_at) VALUES "
                               "('5f0c2a9e-1111-4222-8333-444455556666', 'phone', 'ne charge plus', " +
        std::string(NOW) + ")";
    // No seed is needed; the same id inserted twice must be refused, leaving exactly one row.
    run(insert);
    EXPECT_THROW(run(insert), SQLite::Exception);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_faults WHERE id = '5f0c2a9e-1111-4222-8333-444455556666'"), 1);
}

// One display-name case: optional first and family names and the name expected back.
struct NameCase {
    std::optional<std::string> prenom, nom;
    std::string_view expected;
};

TEST(UserRecord, DisplayNamePrefersFirstAndFamilyName)
{
    // A family name alone is used when the first name is missing or empty. Without a family name,
    // the username is used even when a first name is present.
    const NameCase cases[] = {
        {"Awa", "Koné", "Awa Koné"},
        {std::nullopt, "Koné", "Koné"},
        {"", "Koné", "Koné"},
        {"Awa", std::nullopt, "awa.k"},
        {"Awa", "", "awa.k"},
        {std::nullopt, std::nullopt, "awa.k"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.expected);
        // Only the username is set before the names, so the username fallback rows return "awa.k".
        records::User user{.username = "awa.k"};
        user.prenom = c.prenom;
        user.nom = c.nom;
        EXPECT_EQ(user.display_name(), c.expected);
    }
}

TEST(CashMovementRecord, OutgoingKindsCountNegative)
{
    // Each movement has amount 5; only cash_out and expense come back negated.
    const std::pair<std::string_view, double> cases[] = {
        {"opening_float", 5}, {"cash_in", 5}, {"cash_out", -5}, {"expense", -5}, {"correction", 5}};
    for (const auto& [kind, signed_amount] : cases) {
        SCOPED_TRACE(kind);
        const records::CashMovement movement{.kind = std::string(kind), .amount = 5};
        EXPECT_EQ(movement.signed_amount(), signed_amount);
    }
}

} // namespace
