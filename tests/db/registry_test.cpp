/*
 * Checks the db registry's SQL generation and the shape of the records data model. The first tests
 * pass hand-built columns and the sample_table fixture to declared_type, create_table_sql,
 * create_index_sql and create_speed_index_sql, and compare the exact text they return. The rest
 * walk records::model_tables() and compare its table order, keys, foreign keys, uniqueness flags
 * and defaults with tables of expected cases. Column lookups go through model_column, and each
 * case loop opens a SCOPED_TRACE so a failing expectation names the table and column it came from.
 * No state is shared between tests.
 */
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "db/registry.h"
#include "records/tables.h"
#include "support/database.h"

namespace {

using db::Column, db::Kind, db::OnDelete;
using support::model_table;

// Finds a column of a model table by name. A case naming a column the model lacks throws
// std::out_of_range whose message is table.column, for example users.lang, so the test fails with
// that name instead of dereferencing a null pointer.
const Column& model_column(std::string_view table, std::string_view column)
{
    const Column* found = model_table(table).find(column);
    if (!found)
        throw std::out_of_range(std::string(table) + "." + std::string(column));
    return *found;
}

// Pairs a column description with the exact type text that declared_type must produce for it.
struct TypeCase {
    Column column;
    std::string_view type;
};

TEST(Registry, DeclaredTypesFollowTheStorageConventions)
{
    // Only kind and width matter here, so every case reuses the name a. Text takes its width, so
    // 80 gives VARCHAR(80), while LongText has no width and gives plain TEXT. Real is declared as
    // FLOAT.
    const TypeCase cases[] = {
        {Column{.name = "a", .kind = Kind::Integer}, "INTEGER"},
        {Column{.name = "a", .kind = Kind::Real}, "FLOAT"},
        {Column{.name = "a", .kind = Kind::Boolean}, "BOOLEAN"},
        {Column{.name = "a", .kind = Kind::Text, .width = 80}, "VARCHAR(80)"},
        {Column{.name = "a", .kind = Kind::LongText}, "TEXT"},
        {Column{.name = "a", .kind = Kind::DateTime}, "DATETIME"},
        {Column{.name = "a", .kind = Kind::Date}, "DATE"},
        {Column{.name = "a", .kind = Kind::Json}, "JSON"},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(db::declared_type(c.column), c.type);
    }
}

// Builds a small table that exercises each clause create_table_sql writes. It has a primary key, a
// column that is both unique and indexed, one that is unique without an index, a database default
// beside a program default, a program default alone, a nullable foreign key with SET NULL, and one
// named check.
db::Table sample_table()
{
    return db::Table{.name = "samples",
        .columns = {
            Column{.name = "id", .kind = Kind::Integer, .nullable = false, .primary_key = true},
            Column{.name = "code", .kind = Kind::Text, .width = 20, .nullable = false, .unique = true, .index = true},
            Column{.name = "serial", .kind = Kind::Text, .width = 40, .unique = true},
            Column{.name = "lang", .kind = Kind::Text, .width = 5, .nullable = false,
                .program_default = std::string_view("fr"), .database_default = "'fr'"},
            Column{.name = "qty", .kind = Kind::Integer, .nullable = false, .program_default = 3LL},
            Column{.name = "owner_id", .kind = Kind::Integer, .index = true,
                .foreign_key = db::ForeignKey{.table = "owners", .on_delete = OnDelete::SetNull}},
        },
        .checks = {{.name = "ck_sample_qty_pos", .expression = "qty > 0"}}};
}

TEST(Registry, CreateTableDeclaresEveryColumnAndInlineConstraint)
{
    const std::string sql = db::create_table_sql(sample_table());
    // The expected text fixes the layout: columns in order, then the primary key, the UNIQUE list,
    // the checks and the foreign keys, each on a tab-led line. Only database_default becomes a
    // DEFAULT clause, so qty's program default of 3 leaves no trace. code is unique and indexed,
    // so its uniqueness goes to its index; the UNIQUE clause holds serial alone. The foreign key
    // refers to the target's id column.
    EXPECT_EQ(sql,
        "CREATE TABLE samples (\n"
        "\tid INTEGER NOT NULL,\n"
        "\tcode VARCHAR(20) NOT NULL,\n"
        "\tserial VARCHAR(40),\n"
        "\tlang VARCHAR(5) NOT NULL DEFAULT 'fr',\n"
        "\tqty INTEGER NOT NULL,\n"
        "\towner_id INTEGER,\n"
        "\tPRIMARY KEY (id),\n"
        "\tUNIQUE (serial),\n"
        "\tCONSTRAINT ck_sample_qty_pos CHECK (qty > 0),\n"
        "\tFOREIGN KEY(owner_id) REFERENCES owners (id) ON DELETE SET NULL\n"
        ")");
}

TEST(Registry, CreateTableCanUseAnotherName)
{
    // The second argument replaces only the name after CREATE TABLE. rfind at position 0 checks
    // that the statement starts with that prefix.
    const std::string sql = db::create_table_sql(sample_table(), "_orva_migrate_samples");
    EXPECT_EQ(sql.rfind("CREATE TABLE _orva_migrate_samples (", 0), 0u);
}

TEST(Registry, IndexesAreNamedAfterTableAndColumn)
{
    // Produces one statement for each column flagged index, named ix_<table>_<column>. code is
    // also unique, so its index is UNIQUE. serial is unique but not indexed, so it gets no
    // statement here. IF NOT EXISTS lets the statements run again on a file that already has them.
    EXPECT_EQ(db::create_index_sql(sample_table()), (std::vector<std::string>{
        "CREATE UNIQUE INDEX IF NOT EXISTS ix_samples_code ON samples (code)",
        "CREATE INDEX IF NOT EXISTS ix_samples_owner_id ON samples (owner_id)",
    }));
}

TEST(Registry, AddedIndexesMayBeUniqueAndPartial)
{
    db::Table table = sample_table();
    // Extra indexes are listed on the table itself. A column list is joined with a comma and a
    // space, and an entry may be an expression such as coalesce(owner_id, 0). unique adds UNIQUE
    // and where appends a WHERE clause. The column-flag indexes of code and owner_id stay out of
    // this list.
    table.indexes = {
        {.name = "ix_samples_lang_qty", .columns = {"lang", "qty"}},
        {.name = "ux_samples_one_fr", .columns = {"coalesce(owner_id, 0)"}, .unique = true, .where = "lang = 'fr'"},
    };
    EXPECT_EQ(db::create_speed_index_sql(table), (std::vector<std::string>{
        "CREATE INDEX IF NOT EXISTS ix_samples_lang_qty ON samples (lang, qty)",
        "CREATE UNIQUE INDEX IF NOT EXISTS ux_samples_one_fr ON samples (coalesce(owner_id, 0)) WHERE lang = 'fr'",
    }));
}

TEST(ModelTables, AreListedInDefinitionOrder)
{
    std::vector<std::string_view> names;
    // Compares the full list of names, so adding, removing or reordering a model table fails here
    // until the expected list is changed to match.
    for (const db::Table& table : records::model_tables())
        names.push_back(table.name);
    EXPECT_EQ(names, (std::vector<std::string_view>{"boutiques", "users", "audit_logs", "clients", "repairs",
        "repair_history", "repair_components", "repair_photos", "components", "stock_movements", "invoices",
        "payments", "sales", "sale_lines", "cash_sessions", "cash_movements", "fne_certifications",
        "notification_logs", "backup_records", "local_faults", "diagnostic_events", "diagnostic_sync_state"}));
}

TEST(ModelTables, EveryTableStartsWithItsKey)
{
    // Every model table must open with a non-null primary key named id. local_faults is checked
    // further, because its id is text of width 36 and is not autoincremented.
    for (const db::Table& table : records::model_tables()) {
        SCOPED_TRACE(table.name);
        ASSERT_FALSE(table.columns.empty());
        EXPECT_EQ(table.columns.front().name, "id");
        EXPECT_TRUE(table.columns.front().primary_key);
        EXPECT_FALSE(table.columns.front().nullable);
    }
    const Column& fault_id = model_column("local_faults", "id");
    EXPECT_EQ(db::declared_type(fault_id), "VARCHAR(36)");
    EXPECT_FALSE(fault_id.autoincrement_id);
}

// The expected foreign key of one column: the table it refers to, its delete action, and whether
// the column itself may be null.
struct ForeignKeyCase {
    std::string_view table, column, target;
    OnDelete on_delete;
    bool nullable;
};

// The delete action and the column's nullability are checked separately, so an entry such as
// payments.invoice_id can pair Cascade with a nullable column.
constexpr ForeignKeyCase FOREIGN_KEYS[] = {
    {"users", "boutique_id", "boutiques", OnDelete::SetNull, true},
    {"audit_logs", "user_id", "users", OnDelete::SetNull, true},
    {"clients", "boutique_id", "boutiques", OnDelete::SetNull, true},
    {"repairs", "client_id", "clients", OnDelete::Cascade, false},
    {"repairs", "technician_id", "users", OnDelete::SetNull, true},
    {"repairs", "boutique_id", "boutiques", OnDelete::SetNull, true},
    {"repair_history", "repair_id", "repairs", OnDelete::Cascade, false},
    {"repair_history", "author_id", "users", OnDelete::SetNull, true},
    {"repair_components", "repair_id", "repairs", OnDelete::Cascade, false},
    {"repair_components", "component_id", "components", OnDelete::Restrict, false},
    {"repair_photos", "repair_id", "repairs", OnDelete::Cascade, false},
    {"repair_photos", "uploaded_by", "users", OnDelete::SetNull, true},
    {"stock_movements", "component_id", "components", OnDelete::Cascade, false},
    {"stock_movements", "repair_id", "repairs", OnDelete::SetNull, true},
    {"stock_movements", "user_id", "users", OnDelete::SetNull, true},
    {"invoices", "repair_id", "repairs", OnDelete::Cascade, false},
    {"invoices", "client_id", "clients", OnDelete::Cascade, false},
    {"payments", "invoice_id", "invoices", OnDelete::Cascade, true},
    {"payments", "sale_id", "sales", OnDelete::Cascade, true},
    {"payments", "user_id", "users", OnDelete::SetNull, true},
    {"payments", "cash_session_id", "cash_sessions", OnDelete::SetNull, true},
    {"sales", "boutique_id", "boutiques", OnDelete::SetNull, true},
    {"sales", "client_id", "clients", OnDelete::SetNull, true},
    {"sales", "user_id", "users", OnDelete::SetNull, true},
    {"sales", "cash_session_id", "cash_sessions", OnDelete::SetNull, true},
    {"sale_lines", "sale_id", "sales", OnDelete::Cascade, false},
    {"sale_lines", "component_id", "components", OnDelete::SetNull, true},
    {"cash_sessions", "boutique_id", "boutiques", OnDelete::SetNull, true},
    {"cash_sessions", "opened_by_id", "users", OnDelete::SetNull, false},
    {"cash_sessions", "closed_by_id", "users", OnDelete::SetNull, true},
    {"cash_movements", "session_id", "cash_sessions", OnDelete::Cascade, false},
    {"cash_movements", "user_id", "users", OnDelete::SetNull, true},
    {"fne_certifications", "invoice_id", "invoices", OnDelete::Cascade, false},
    {"notification_logs", "repair_id", "repairs", OnDelete::SetNull, true},
    {"notification_logs", "client_id", "clients", OnDelete::SetNull, true},
    {"diagnostic_events", "repair_id", "repairs", OnDelete::SetNull, true},
};

TEST(ModelTables, ForeignKeysCarryTheirDeleteActions)
{
    // Counting every foreign key in the model catches one that was added without an entry below.
    // The loop then fails on any entry whose column is missing or has no key.
    std::size_t declared = 0;
    for (const db::Table& table : records::model_tables())
        for (const Column& column : table.columns)
            declared += column.foreign_key ? 1 : 0;
    EXPECT_EQ(declared, std::size(FOREIGN_KEYS));

    for (const ForeignKeyCase& c : FOREIGN_KEYS) {
        SCOPED_TRACE(std::string(c.table) + "." + std::string(c.column));
        const Column& column = model_column(c.table, c.column);
        ASSERT_TRUE(column.foreign_key);
        EXPECT_EQ(column.foreign_key->table, c.target);
        EXPECT_EQ(column.foreign_key->column, "id");
        EXPECT_EQ(column.foreign_key->on_delete, c.on_delete);
        EXPECT_EQ(column.nullable, c.nullable);
    }
}

// The four combinations of a column's unique and index flags. Inline is unique without an index,
// which create_table_sql writes as a UNIQUE clause. UniqueIndex is both, which becomes a CREATE
// UNIQUE INDEX.
enum class Uniqueness { None, Inline, UniqueIndex, Index };

struct KeyCase {
    std::string_view table, column;
    Uniqueness kind;
};

// Only the listed columns are checked. Entries marked None pin columns, such as users.email, that
// must stay neither unique nor indexed.
constexpr KeyCase KEYS[] = {
    {"users", "username", Uniqueness::UniqueIndex},
    {"users", "email", Uniqueness::None},
    {"audit_logs", "user_id", Uniqueness::Index},
    {"audit_logs", "action", Uniqueness::Index},
    {"audit_logs", "created_at", Uniqueness::Index},
    {"clients", "nom", Uniqueness::Index},
    {"clients", "phone", Uniqueness::Index},
    {"repairs", "reference", Uniqueness::UniqueIndex},
    {"repairs", "portal_token", Uniqueness::UniqueIndex},
    {"repairs", "status", Uniqueness::Index},
    {"repair_components", "repair_id", Uniqueness::None},
    {"repair_photos", "kind", Uniqueness::Index},
    {"components", "reference", Uniqueness::UniqueIndex},
    {"components", "barcode", Uniqueness::UniqueIndex},
    {"invoices", "reference", Uniqueness::UniqueIndex},
    {"invoices", "repair_id", Uniqueness::Inline},
    {"invoices", "client_id", Uniqueness::Index},
    {"sales", "created_at", Uniqueness::Index},
    {"cash_sessions", "reference", Uniqueness::Inline},
    {"cash_sessions", "boutique_id", Uniqueness::None},
    {"fne_certifications", "reference_dgi", Uniqueness::Index},
    {"notification_logs", "created_at", Uniqueness::Index},
    {"backup_records", "filename", Uniqueness::Inline},
    {"backup_records", "kind", Uniqueness::Index},
    {"local_faults", "device_model", Uniqueness::Index},
    {"diagnostic_events", "client_event_id", Uniqueness::UniqueIndex},
    {"diagnostic_events", "synced", Uniqueness::Index},
};

// Maps the two flags to a Uniqueness value. For example, unique with index gives UniqueIndex, and
// index alone gives Index.
Uniqueness uniqueness(const Column& column)
{
    if (column.unique)
        return column.index ? Uniqueness::UniqueIndex : Uniqueness::Inline;
    return column.index ? Uniqueness::Index : Uniqueness::None;
}

TEST(ModelTables, UniqueAndIndexedColumnsMatchTheDataModel)
{
    for (const KeyCase& c : KEYS) {
        SCOPED_TRACE(std::string(c.table) + "." + std::string(c.column));
        EXPECT_EQ(uniqueness(model_column(c.table, c.column)), c.kind);
    }
}

// A column added to a table that holds rows needs a database default when it is mandatory.
TEST(ModelTables, OnlyThreeColumnsHaveDatabaseDefaults)
{
    // Collects table.column=default for every column that has a database default, in model order.
    // The default keeps its SQL text as written, so 'fr' keeps its quotes. Comparing the whole
    // vector makes any new database default fail the test.
    std::vector<std::string> with_default;
    for (const db::Table& table : records::model_tables())
        for (const Column& column : table.columns)
            if (column.database_default)
                with_default.push_back(std::string(table.name) + "." + std::string(column.name) + "=" +
                    std::string(*column.database_default));
    EXPECT_EQ(with_default, (std::vector<std::string>{
                                "boutiques.printer_logo=0", "boutiques.prevenir_pret_auto=0", "users.lang='fr'"}));
}

// Compares two program defaults alternative by alternative. Different alternatives never match, so
// 0LL and 0.0 count as different. Matching alternatives compare with ==, except Now, which holds
// nothing to compare, so any two Now values match. The index check ensures that std::get finds the
// same alternative in expected.
bool same_default(const db::ProgramDefault& actual, const db::ProgramDefault& expected)
{
    if (actual.index() != expected.index())
        return false;
    return std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, db::Now>)
                return true;
            else
                return value == std::get<T>(expected);
        },
        actual);
}

// The expected program default of one column, given as the ProgramDefault alternative it should
// hold.
struct DefaultCase {
    std::string_view table, column;
    db::ProgramDefault value;
};

TEST(ModelTables, ProgramDefaultsMatchTheDataModel)
{
    using std::string_view;
    // The type of each literal picks the alternative. 0LL and 90LL are integers, 0.0 is a double,
    // string_view marks text and Now is the current-time marker. std::monostate entries, such as
    // repairs.completed_at, expect that empty alternative.
    const DefaultCase cases[] = {
        {"users", "role", string_view("technicien")},
        {"users", "actif", true},
        {"users", "created_at", db::Now{}},
        {"users", "failed_login_count", 0LL},
        {"repairs", "status", string_view("reçu")},
        {"repairs", "priority", string_view("medium")},
        {"repairs", "estimated_cost", 0.0},
        {"repairs", "warranty_days", 90LL},
        {"repairs", "updated_at", db::Now{}},
        {"repairs", "completed_at", std::monostate{}},
        {"invoices", "status", string_view("unpaid")},
        {"payments", "method", string_view("cash")},
        {"payments", "amount", std::monostate{}},
        {"sale_lines", "quantity", 1LL},
        {"cash_sessions", "status", string_view("open")},
        {"cash_sessions", "opened_at", db::Now{}},
        {"fne_certifications", "statut", string_view("ok")},
        {"fne_certifications", "mode", string_view("test")},
        {"boutiques", "prevenir_pret_auto", false},
        {"notification_logs", "success", false},
        {"backup_records", "kind", string_view("scheduled")},
        {"local_faults", "source", string_view("community")},
        {"local_faults", "updated_at", std::monostate{}},
        {"diagnostic_events", "occurred_at", db::Now{}},
    };
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + std::string(c.column));
        EXPECT_TRUE(same_default(model_column(c.table, c.column).program_default, c.value));
    }
}

} // namespace
