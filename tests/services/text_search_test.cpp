/*
 * Checks that searches return exactly the rows, in the same order, that a hand-written LIKE query
 * returns, whether they go through the text index or walk the listing. This is checked for repair
 * lists, client lists and the invoices of the search palette. The TextSearch fixture fills a
 * database where some texts occur in more rows than text_search::FEW_ROWS and others in only a
 * few, so text_search::few_rows_query takes each way. ids() then runs the reference query, with
 * contains() building each escaped LIKE clause.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/text.h"
#include "db/session.h"
#include "db/values.h"
#include "records/text_indexes.h"
#include "services/client_service.h"
#include "services/repair_service.h"
#include "services/search_service.h"
#include "services/text_search.h"
#include "support/database.h"
#include "support/workshop_rows.h"

namespace {

using Shop = std::optional<std::int64_t>;

// Twenty more than FEW_ROWS, so a text present in every generated row, such as the shared brand,
// is too common for the index way.
constexpr int MANY = text_search::FEW_ROWS + 20;  // more rows than the text index's way reads

/// A workshop where some texts are in many rows (found by walking the listing's order) and others in few (found
/// from the text index), with creation times out of id order and rows in a shop or in none.
class TextSearch : public ::testing::Test {
protected:
    TextSearch() : m_shop(support::add_boutique("Plateau").id)
    {
        db::Transaction transaction(m_session);
        // Row i belongs to the shop when i is odd and to no shop otherwise. Its client is inactive
        // when i is a multiple of 7. Its model ends in i mod 50, so a prefix like "galaxy a1" hits
        // only part of the rows.
        for (int i = 0; i < MANY; ++i) {
            const std::string created = moment(i);
            const std::string shop = i % 2 ? std::to_string(m_shop) : "NULL";
            m_session.execute(fmt::format("INSERT INTO clients (nom, prenom, phone, actif, boutique_id, created_at) "
                                          "VALUES ('Koné', 'P{}', '07 07 {:04}', {}, {}, '{}')",
                i, i, i % 7 ? 1 : 0, shop, created));
            const std::int64_t client = m_session.last_insert_id();
            m_session.execute(fmt::format("INSERT INTO repairs (reference, client_id, boutique_id, status, priority, "
                                          "device_brand, device_model, estimated_cost, deposit_amount, warranty_days, "
                                          "created_at, updated_at) VALUES ('ORV-{:04}', {}, {}, 'reçu', 'medium', "
                                          "'Samsung', 'Galaxy A{}', 0, 0, 90, '{}', '{}')",
                i, client, shop, i % 50, created, created));
            m_session.execute(fmt::format("INSERT INTO invoices (reference, repair_id, client_id, total_amount, "
                                          "paid_amount, status, created_at, updated_at) VALUES ('FAC-{:04}', {}, {}, "
                                          "1000, 0, 'unpaid', '{}', '{}')",
                i, m_session.last_insert_id(), client, created, created));
        }
        transaction.commit();
        const std::int64_t ibrahim = support::create_client("Traoré", "05 05 05 05", m_shop, "Ibrahim").id;
        support::create_client("Ébrié", "01 01 01 01", std::nullopt, "Éric");
        for (const char* reference : {"ORV-T1", "ORV-T2", "ORV-T3"}) {
            const std::int64_t repair =
                support::add_repair({.client_id = ibrahim, .reference = reference, .boutique_id = m_shop});
            // The serial numbers hold a literal percent sign, so searching "35%x" must treat it as
            // a character and not as a LIKE wildcard.
            m_session.execute(fmt::format("UPDATE repairs SET device_brand = 'Tecno', device_model = 'Spark 10', "
                                          "serial_number = '35%x-{}' WHERE id = {}",
                reference, repair));
            support::add_invoice({.repair_id = repair, .client_id = ibrahim, .reference = std::string("FAC-") +
                reference, .total_amount = 500});
        }
        const std::int64_t screen = support::add_repair({.client_id = ibrahim, .reference = "ORV-E"});
        // SQLite's built-in LIKE folds case only for ASCII letters, so this brand starting with a
        // capital accented letter is missed by a lowercase search.
        m_session.execute(fmt::format("UPDATE repairs SET device_brand = 'Écran Itel' WHERE id = {}", screen));
    }

    /// Creation times that do not follow the ids.
    static std::string moment(int i)
    {
        // Worked: for i = 20, minutes is 740, which gives day 2 at 02:20 because the hour wraps at
        // 10. For i = 1 it gives day 1 at 00:37, so a later id can sort earlier in time.
        const int minutes = (i * 37) % 1000;
        return fmt::format("2026-03-{:02} {:02}:{:02}:00", 1 + minutes / 600, minutes / 60 % 10, minutes % 60);
    }

    // Binds each pattern to :p0, :p1 and so on in order, and the shop to :shop when given. It then
    // collects the first column of every row.
    std::vector<std::int64_t> ids(const std::string& sql, const std::vector<std::string>& patterns, Shop shop)
    {
        SQLite::Statement query = m_session.prepare(sql);
        for (std::size_t i = 0; i < patterns.size(); ++i)
            db::bind(query, (":p" + std::to_string(i)).c_str(), patterns[i]);
        if (shop)
            db::bind(query, ":shop", *shop);
        std::vector<std::int64_t> found;
        while (query.executeStep())
            found.push_back(query.getColumn(0).getInt64());
        return found;
    }

    support::TestDatabase m_database;
    db::Session m_session;
    std::int64_t m_shop;
};

// Builds one LIKE clause on the numbered parameter, with backslash as the escape character, so the
// wildcards escaped by contains_pattern match literally.
std::string contains(const std::string& column, std::size_t word)
{
    return column + " LIKE :p" + std::to_string(word) + " ESCAPE '\\'";
}

struct Case {
    std::string text;
    bool in_shop = false;
};

} // namespace

// Whichever way a listing reaches its rows, they are exactly those of the LIKE rules in the listing's order: texts
// in many rows and in few, in the shop or everywhere, in any case, with wildcards taken literally, accented letters
// compared as typed, and texts too short for the index.
TEST_F(TextSearch, RepairListsGiveTheRowsOfTheLikeRules)
{
    // The common text must take the listing way and the rare one the index way, so the cases below
    // cover both.
    ASSERT_FALSE(text_search::few_rows_query(m_session, records::REPAIRS_TEXT, std::vector<std::string>{"sam"}));
    ASSERT_TRUE(text_search::few_rows_query(m_session, records::REPAIRS_TEXT, std::vector<std::string>{"spark"}));
    const std::vector<Case> cases = {{"sam"}, {"sam", true}, {"galaxy a1"}, {"GALAXY A1", true}, {"spark"},
        {"35%x"}, {"écran"}, {"Écr"}, {"ORV-0", true}, {"zz"}, {"xyz"}, {"a"}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text + (test.in_shop ? " in the shop" : ""));
        const Shop shop = test.in_shop ? Shop(m_shop) : std::nullopt;
        std::vector<std::int64_t> listed;
        for (const records::Repair& repair :
            repair_service::list_repairs(m_session, {.boutique_id = shop, .search = test.text, .limit = 20}))
            listed.push_back(repair.id);
        const std::string sql = "SELECT id FROM repairs WHERE (" + contains("reference", 0) + " OR " +
                                contains("device_brand", 0) + " OR " + contains("device_model", 0) + " OR " +
                                contains("serial_number", 0) + ")" + (shop ? " AND boutique_id = :shop" : "") +
                                " ORDER BY created_at DESC, id DESC LIMIT 20";
        // The whole text is one pattern, matched against reference, brand, model and serial.
        // Results are newest first, with ids breaking ties, and capped at twenty like the listing.
        EXPECT_EQ(listed, ids(sql, {text_search::contains_pattern(test.text)}, shop));
    }
    // Lowercase "écran" finds nothing and "Écr" finds the one repair, since accented letters are
    // compared as typed.
    EXPECT_TRUE(repair_service::list_repairs(m_session, {.search = "écran"}).empty());
    EXPECT_EQ(repair_service::list_repairs(m_session, {.search = "Écr"}).size(), 1U);
}

TEST_F(TextSearch, ClientListsGiveTheRowsOfTheLikeRules)
{
    ASSERT_FALSE(text_search::few_rows_query(m_session, records::CLIENTS_TEXT, std::vector<std::string>{"kon"}));
    const std::vector<Case> cases = {{"kon"}, {"kon", true}, {"koné p1"}, {"p12 07"}, {"07 07"}, {"traoré"},
        {"IBR 05", true}, {"ébr"}, {"Ébr"}, {"k"}, {"nobody"}};
    for (const Case& test : cases) {
        for (const client_service::ClientOrder order :
            {client_service::ClientOrder::ByName, client_service::ClientOrder::RecentFirst}) {
            const bool by_name = order == client_service::ClientOrder::ByName;
            SCOPED_TRACE(test.text + (test.in_shop ? " in the shop" : "") + (by_name ? ", by name" : ", recent first"));
            const Shop shop = test.in_shop ? Shop(m_shop) : std::nullopt;
            std::vector<std::int64_t> listed;
            for (const records::Client& client : client_service::list_clients(
                     m_session, {.boutique_id = shop, .search = test.text, .limit = 20, .order = order}))
                listed.push_back(client.id);
            // Each word must appear in the surname, first name or phone, and only active clients
            // count. A shop filter also keeps clients with no shop.
            const std::vector<std::string> words = core::split_words(test.text);
            std::string sql = "SELECT id FROM clients WHERE actif = 1";
            std::vector<std::string> patterns;
            for (std::size_t i = 0; i < words.size(); ++i) {
                sql += " AND (" + contains("nom", i) + " OR " + contains("prenom", i) + " OR " + contains("phone", i) +
                       ")";
                patterns.push_back(text_search::contains_pattern(words[i]));
            }
            if (shop)
                sql += " AND (boutique_id = :shop OR boutique_id IS NULL)";
            // By name, ids break ties between equal surnames. Otherwise the order is newest first,
            // as for repairs.
            sql += by_name ? " ORDER BY nom, id LIMIT 20" : " ORDER BY created_at DESC, id DESC LIMIT 20";
            EXPECT_EQ(listed, ids(sql, patterns, shop));
        }
    }
}

TEST_F(TextSearch, TheSearchPaletteFindsTheInvoicesOfTheLikeRules)
{
    const std::vector<Case> cases = {{"fac"}, {"FAC-0", true}, {"fac-orv-t"}, {"traoré"}, {"ibrahim", true},
        {"kon"}, {"0505"}, {"nobody"}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text + (test.in_shop ? " in the shop" : ""));
        const Shop shop = test.in_shop ? Shop(m_shop) : std::nullopt;
        std::vector<std::int64_t> found;
        // Only invoice hits are kept, each id read from after the last slash of its URL.
        for (const search_service::SearchHit& hit : search_service::search_global(m_session, test.text, "admin", shop))
            if (hit.entity == "invoice")
                found.push_back(std::stoll(hit.url.substr(hit.url.rfind('/') + 1)));
        // An invoice matches when its reference contains the text, or when its client's surname or
        // first name does. The whole text is a single pattern here.
        std::string sql = "SELECT i.id FROM invoices AS i WHERE (" + contains("i.reference", 0) +
                          " OR i.client_id IN (SELECT id FROM clients WHERE " + contains("nom", 0) + " OR " +
                          contains("prenom", 0) + "))";
        // With a shop, an invoice is kept when its repair's shop, or failing that its client's, is
        // that shop. When neither has a shop, coalesce falls back to :shop itself, so the invoice
        // is kept for any shop.
        if (shop)
            sql += " AND coalesce((SELECT boutique_id FROM repairs WHERE id = i.repair_id), (SELECT boutique_id FROM "
                   "clients WHERE id = i.client_id), :shop) = :shop";
        std::vector<std::int64_t> expected =
            ids(sql + " ORDER BY i.created_at DESC, i.id DESC LIMIT " +
                    std::to_string(search_service::DEFAULT_LIMIT_PER_ENTITY),
                {text_search::contains_pattern(test.text)}, shop);
        // Both lists are sorted because only which invoices are found is compared, not the
        // palette's order.
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
    }
}
