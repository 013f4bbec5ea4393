#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "db/registry.h"
#include "db/schema.h"
#include "db/session.h"
#include "records/tables.h"
#include "support/captured_log.h"
#include "support/database.h"
#include "support/temp_dir.h"

namespace {

using db::Column, db::Kind;
using support::model_table;
using namespace std::literals;

/// A column as the database file describes it.
struct StoredColumn {
    std::string name;
    std::string type;
    bool not_null = false;
    // The default's SQL text as stored, so a text default keeps its quotes ('fr') and an
    // expression stays as written (CURRENT_TIMESTAMP). It is empty when the column has no default.
    std::optional<std::string> default_value;
};

std::vector<StoredColumn> stored_columns(db::Session& session, std::string_view table)
{
    SQLite::Statement query = session.prepare(
        "SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info(:table) ORDER BY cid");
    query.bind(":table", std::string(table));
    std::vector<StoredColumn> columns;
    while (query.executeStep()) {
        StoredColumn column{.name = query.getColumn(0).getString(), .type = query.getColumn(1).getString(),
            .not_null = query.getColumn(2).getInt() != 0};
        // A null dflt_value stays nullopt, which keeps "no default" distinct from an empty-string
        // default such as ''.
        if (!query.getColumn(3).isNull())
            column.default_value = query.getColumn(3).getString();
        columns.push_back(column);
    }
    return columns;
}

// Looks up a column by exact, case-sensitive name. Tests use the optional both as a value and as a
// yes/no answer for presence.
std::optional<StoredColumn> stored_column(db::Session& session, std::string_view table, std::string_view name)
{
    for (const StoredColumn& column : stored_columns(session, table))
        if (column.name == name)
            return column;
    return std::nullopt;
}

std::vector<std::string> schema_names(db::Session& session, std::string_view type)
{
    // Lists the schema objects of one type, such as table or index, sorted by name. It leaves out
    // SQLite's own objects whose names begin with sqlite_, such as the automatic indexes behind
    // UNIQUE clauses.
    SQLite::Statement query = session.prepare(
        "SELECT name FROM sqlite_master WHERE type = :type AND name NOT LIKE 'sqlite_%' ORDER BY name");
    query.bind(":type", std::string(type));
    std::vector<std::string> names;
    while (query.executeStep())
        names.push_back(query.getColumn(0).getString());
    return names;
}

bool has(const std::vector<std::string>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

/// The model's table without some of its columns, as an earlier version of the program declared it.
db::Table without(const db::Table& table, std::initializer_list<std::string_view> dropped)
{
    // Copies only the name, the checks and the kept columns, in model order. Indexes are not
    // copied, and foreign keys come along with their columns.
    db::Table older{.name = table.name, .checks = table.checks};
    for (const Column& column : table.columns)
        if (std::find(dropped.begin(), dropped.end(), column.name) == dropped.end())
            older.columns.push_back(column);
    return older;
}

/// Collects what the schema logger writes while the guard lives, each line led by its level.
class SchemaLog : public support::CapturedLog {
public:
    // The pattern %l %v writes the level name followed by the message, which gives lines such as
    // info Colonne ajoutée : users.lang.
    SchemaLog() : CapturedLog("orva.schema", "%l %v") {}
};

class SchemaTest : public ::testing::Test {
protected:
    // Members are built in declaration order: the directory first, then a pool on a file inside
    // it, then a session on that pool.
    support::TempDir dir;
    db::Pool pool{dir / "orva.db"};
    db::Session session{pool};
};

TEST_F(SchemaTest, FreshDatabaseGetsEveryTableWithItsIndexesAndNeedsNoAction)
{
    // On an empty file, init_db creates every model table, each column-flag index named
    // ix_<table>_<column>, and every listed extra index. The table count rules out any extra
    // tables, and reconcile_schema then has no action to report.
    db::init_db(session, records::model_tables());
    const std::vector<std::string> tables = schema_names(session, "table");
    const std::vector<std::string> indexes = schema_names(session, "index");
    for (const db::Table& table : records::model_tables()) {
        SCOPED_TRACE(table.name);
        EXPECT_TRUE(has(tables, table.name));
        for (const Column& column : table.columns) {
            if (column.index) {
                EXPECT_TRUE(has(indexes, "ix_" + std::string(table.name) + "_" + std::string(column.name)));
            }
        }
        for (const db::Index& index : table.indexes)
            EXPECT_TRUE(has(indexes, index.name));
    }
    EXPECT_EQ(tables.size(), records::model_tables().size());
    EXPECT_TRUE(db::reconcile_schema(session, records::model_tables()).empty());
}

TEST_F(SchemaTest, CreationLeavesExistingTablesAsTheyAre)
{
    // users starts without lang and phone. init_db creates only the missing tables, such as
    // repairs, and leaves users as it found it, so adding columns falls to reconcile_schema.
    session.execute(db::create_table_sql(without(model_table("users"), {"lang", "phone"})));
    db::init_db(session, records::model_tables());
    EXPECT_FALSE(stored_column(session, "users", "lang"));
    EXPECT_TRUE(has(schema_names(session, "table"), "repairs"));
}

TEST_F(SchemaTest, SpeedIndexesMissingFromAnOlderFileAreAddedWithoutAnAction)
{
    // clients is made from the model's statement alone, so it has none of its indexes, and init_db
    // does not add them to an existing table. The inserted row makes the table non-empty.
    session.execute(db::create_table_sql(model_table("clients")));
    db::init_db(session, records::model_tables());
    session.execute("INSERT INTO clients (nom, phone, actif, created_at) VALUES ('Koné', '0700', 1, "
                    "'2024-01-01 00:00:00.000000')");
    ASSERT_FALSE(has(schema_names(session, "index"), "ix_clients_search"));

    // reconcile_schema creates the missing extra indexes, such as ix_clients_search, without
    // listing an action. The column-flag index ix_clients_nom stays absent.
    EXPECT_TRUE(db::reconcile_schema(session, records::model_tables()).empty());
    const std::vector<std::string> indexes = schema_names(session, "index");
    EXPECT_TRUE(has(indexes, "ix_clients_search"));
    EXPECT_TRUE(has(indexes, "ix_clients_created_at"));
    EXPECT_FALSE(has(indexes, "ix_clients_nom")) << "the data model's own indexes are made with their table only";
}

TEST_F(SchemaTest, AddedColumnGetsNoIndex)
{
    session.execute(db::create_table_sql(without(model_table("users"), {"username"})));
    db::init_db(session, records::model_tables());
    // The added username column is reported as TEXT although the model declares a width. It also
    // gets no index, so the model's unique index on username is not created for it.
    EXPECT_EQ(db::reconcile_schema(session, records::model_tables()), (std::vector<std::string>{"+ users.username (TEXT)"}));
    EXPECT_FALSE(has(schema_names(session, "index"), "ix_users_username"));
}

TEST_F(SchemaTest, MissingLanguageIsAddedWithItsTextDefault)
{
    session.execute(db::create_table_sql(without(model_table("users"), {"lang"})));
    db::init_db(session, records::model_tables());
    // The row exists before the column is added, so it shows what existing rows receive.
    session.execute("INSERT INTO users (username, hashed_password, role, actif, created_at, failed_login_count) "
                    "VALUES ('ancien', 'x', 'admin', 1, '2024-01-01 00:00:00.000000', 0)");
    // The log guard starts after the setup, so only the lines from reconcile_schema are captured.
    const SchemaLog log;

    EXPECT_EQ(db::reconcile_schema(session, records::model_tables()), (std::vector<std::string>{"+ users.lang (TEXT)"}));
    const std::optional<StoredColumn> lang = stored_column(session, "users", "lang");
    ASSERT_TRUE(lang);
    // The column is added as TEXT with the database default 'fr' but stays nullable. SQLite fills
    // the existing row with that default, hence one row with lang = 'fr'.
    EXPECT_EQ(lang->type, "TEXT");
    EXPECT_EQ(lang->default_value, "'fr'");
    EXPECT_FALSE(lang->not_null);
    EXPECT_EQ(support::query_int(session, "SELECT COUNT(*) FROM users WHERE lang = 'fr'"), 1);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"info Colonne ajoutée : users.lang"}));
}

TEST_F(SchemaTest, SecondReconciliationFindsNothingToDo)
{
    session.execute(db::create_table_sql(without(model_table("repairs"), {"portal_token", "completed_at"})));
    db::init_db(session, records::model_tables());
    // The first pass adds both missing columns. The second must report nothing, so
    // reconcile_schema can run again on an up-to-date file without making changes.
    EXPECT_EQ(db::reconcile_schema(session, records::model_tables()),
        (std::vector<std::string>{"+ repairs.portal_token (TEXT)", "+ repairs.completed_at (DATETIME)"}));
    EXPECT_TRUE(db::reconcile_schema(session, records::model_tables()).empty());
}

TEST_F(SchemaTest, CurrentTimeColumnAddedToATableWithRowsGetsTheCurrentTime)
{
    session.execute(db::create_table_sql(without(model_table("clients"), {"created_at"})));
    db::init_db(session, records::model_tables());
    session.execute("INSERT INTO clients (nom, phone, actif) VALUES ('Koné', '0700', 1), ('Yao', '0500', 1)");
    // The one-second margins leave room for rounding of the stored time and for the time spent in
    // the call.
    const core::DateTime before = core::now_utc() - 1s;

    EXPECT_EQ(db::reconcile_schema(session, records::model_tables()), (std::vector<std::string>{"+ clients.created_at (DATETIME)"}));
    SQLite::Statement query = session.prepare("SELECT created_at FROM clients");
    int rows = 0;
    // Each of the two existing rows must hold a non-null time that core::parse_datetime can read
    // and that falls between the two bounds.
    while (query.executeStep()) {
        ++rows;
        ASSERT_FALSE(query.getColumn(0).isNull());
        const std::optional<core::DateTime> stamp = core::parse_datetime(query.getColumn(0).getString());
        ASSERT_TRUE(stamp);
        EXPECT_GE(*stamp, before);
        EXPECT_LE(*stamp, core::now_utc() + 1s);
    }
    EXPECT_EQ(rows, 2);
}

TEST_F(SchemaTest, CurrentTimeColumnAddedToAnEmptyTableKeepsTheTimestampDefault)
{
    session.execute(db::create_table_sql(without(model_table("clients"), {"created_at"})));
    db::init_db(session, records::model_tables());
    EXPECT_EQ(db::reconcile_schema(session, records::model_tables()), (std::vector<std::string>{"+ clients.created_at (DATETIME)"}));
    // With no rows to fill, the added column keeps CURRENT_TIMESTAMP as its stored default.
    EXPECT_EQ(stored_column(session, "clients", "created_at")->default_value, "CURRENT_TIMESTAMP");
}

void create_clients_with_obsolete_code(db::Session& session)
{
    // Builds clients from the model statement with an extra NOT NULL column spliced in before the
    // PRIMARY KEY line. This relies on create_table_sql placing that clause right after the
    // columns.
    const std::string model = db::create_table_sql(model_table("clients"));
    // The same table with one more mandatory column, which the current model no longer has.
    session.execute(model.substr(0, model.find("\tPRIMARY KEY")) + "\tcode_fidelite VARCHAR(10) NOT NULL,\n" +
        model.substr(model.find("\tPRIMARY KEY")));
    // ix_clients_nom is made by hand because init_db adds no index to a table that already exists.
    // The rebuild must keep it.
    session.execute("CREATE INDEX ix_clients_nom ON clients (nom)");
    db::init_db(session, records::model_tables());
    // Clients 5 and 9 must survive the rebuild with their ids, since other rows refer to them.
    session.execute("INSERT INTO clients (id, nom, phone, actif, created_at, code_fidelite) VALUES "
                    "(5, 'Koné', '0700', 1, '2024-01-01 00:00:00.000000', 'A1'), "
                    "(9, 'Yao', '0500', 1, '2024-02-01 00:00:00.000000', 'B2')");
}

TEST_F(SchemaTest, ObsoleteMandatoryColumnRebuildsTheTableAndKeepsRows)
{
    create_clients_with_obsolete_code(session);
    // Repair 3 refers to client 9 through a foreign key that cascades on delete, so the rebuild
    // must keep that link working.
    session.execute("INSERT INTO repairs (id, reference, client_id, status, priority, deposit_amount, "
                    "warranty_days, created_at, updated_at) VALUES (3, 'ORV-AB12', 9, 'reçu', 'medium', 0, 90, "
                    "'2024-02-02 00:00:00.000000', '2024-02-02 00:00:00.000000')");
    const SchemaLog log;

    // code_fidelite is NOT NULL without a default, so any insert that omits it would fail. That
    // triggers a rebuild which drops the column, reported as a single ~ action, with a warning
    // logged before it and an info line after it.
    const std::vector<std::string> actions = db::reconcile_schema(session, records::model_tables());
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], "~ clients reconstruite (colonnes obsolètes supprimées : code_fidelite)");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
        "warning Table clients a des colonnes obsolètes NOT NULL : code_fidelite — reconstruction…",
        "info Table clients reconstruite"}));

    // After the rebuild, the obsolete column is gone and both clients and the repair keep their
    // values. The hand-made index and the model's column indexes exist, and the temporary
    // _orva_migrate_clients table is dropped. Foreign key enforcement is on, no transaction is
    // left open, and a further pass finds nothing.
    EXPECT_FALSE(stored_column(session, "clients", "code_fidelite"));
    EXPECT_EQ(support::query_int(session, "SELECT COUNT(*) FROM clients WHERE id IN (5, 9)"), 2);
    EXPECT_EQ(support::query_int(session, "SELECT COUNT(*) FROM clients WHERE id = 9 AND nom = 'Yao'"), 1);
    EXPECT_EQ(support::query_int(session, "SELECT COUNT(*) FROM repairs WHERE id = 3 AND client_id = 9"), 1);
    const std::vector<std::string> indexes = schema_names(session, "index");
    for (const std::string_view index : {"ix_clients_nom", "ix_clients_phone", "ix_clients_boutique_id"})
        EXPECT_TRUE(has(indexes, index)) << index;
    EXPECT_FALSE(has(schema_names(session, "table"), "_orva_migrate_clients"));
    EXPECT_EQ(support::query_int(session, "PRAGMA foreign_keys"), 1);
    EXPECT_FALSE(session.in_transaction());
    EXPECT_TRUE(db::reconcile_schema(session, records::model_tables()).empty());

    // The rebuilt table is referenced as before: deleting the client still takes its repair along.
    session.execute("DELETE FROM clients WHERE id = 9");
    EXPECT_EQ(support::query_int(session, "SELECT COUNT(*) FROM repairs"), 0);
}

TEST_F(SchemaTest, ObsoleteNullableOrDefaultedColumnsStay)
{
    // ancien_prix may be null and ancien_code has a default, so inserts that omit them still work.
    // Neither column triggers a rebuild, and both are kept.
    const std::string model = db::create_table_sql(model_table("components"));
    session.execute(model.substr(0, model.find("\tPRIMARY KEY")) +
        "\tancien_prix FLOAT,\n\tancien_code VARCHAR(10) NOT NULL DEFAULT 'X',\n" +
        model.substr(model.find("\tPRIMARY KEY")));
    db::init_db(session, records::model_tables());

    EXPECT_TRUE(db::reconcile_schema(session, records::model_tables()).empty());
    EXPECT_TRUE(stored_column(session, "components", "ancien_prix"));
    EXPECT_TRUE(stored_column(session, "components", "ancien_code"));
}

db::Table test_table(std::vector<Column> columns)
{
    // Puts a non-null integer id primary key first, as every model table has, ahead of the given
    // columns in a table named fixtures.
    columns.insert(columns.begin(), Column{.name = "id", .kind = Kind::Integer, .nullable = false,
        .primary_key = true});
    return db::Table{.name = "fixtures", .columns = std::move(columns)};
}

struct AddedColumnCase {
    Column column;
    std::string_view type;
    std::optional<std::string_view> default_value;
};

TEST_F(SchemaTest, AddedColumnsGetTheirTypeAndDefaultClause)
{
    // Declared types on an added column differ from those of create_table_sql: Text of any width
    // becomes TEXT and Real becomes REAL. Defaults are written as SQL: true as 1, and a string
    // quoted with inner quotes doubled. Now becomes CURRENT_TIMESTAMP on a DATETIME but 0 or '' on
    // other kinds. A mandatory column with no program default gets 0, '' or CURRENT_TIMESTAMP by
    // kind. A database default alone gives no default when nullable and '' when mandatory.
    const AddedColumnCase cases[] = {
        {Column{.name = "plain", .kind = Kind::Text, .width = 40}, "TEXT", std::nullopt},
        {Column{.name = "flag_on", .kind = Kind::Boolean, .nullable = false, .program_default = true}, "BOOLEAN",
            "1"},
        {Column{.name = "flag_off", .kind = Kind::Boolean, .program_default = false}, "BOOLEAN", "0"},
        {Column{.name = "days", .kind = Kind::Integer, .nullable = false, .program_default = 90LL}, "INTEGER",
            "90"},
        {Column{.name = "zero", .kind = Kind::Real, .program_default = 0.0}, "REAL", "0.0"},
        {Column{.name = "rate", .kind = Kind::Real, .program_default = 2.5}, "REAL", "2.5"},
        {Column{.name = "lang", .kind = Kind::Text, .width = 5, .program_default = "fr"sv}, "TEXT", "'fr'"},
        {Column{.name = "motto", .kind = Kind::LongText, .program_default = "l'atelier d'Abidjan"sv}, "TEXT",
            "'l''atelier d''Abidjan'"},
        {Column{.name = "count", .kind = Kind::Integer, .nullable = false}, "INTEGER", "0"},
        {Column{.name = "amount", .kind = Kind::Real, .nullable = false}, "REAL", "0"},
        {Column{.name = "label", .kind = Kind::Text, .width = 20, .nullable = false}, "TEXT", "''"},
        {Column{.name = "seen_at", .kind = Kind::DateTime, .nullable = false}, "DATETIME", "CURRENT_TIMESTAMP"},
        {Column{.name = "stamped_at", .kind = Kind::DateTime, .program_default = db::Now{}}, "DATETIME",
            "CURRENT_TIMESTAMP"},
        {Column{.name = "counter", .kind = Kind::Integer, .program_default = db::Now{}}, "INTEGER", "0"},
        {Column{.name = "token", .kind = Kind::Text, .width = 36, .program_default = db::Now{}}, "TEXT", "''"},
        {Column{.name = "db_only", .kind = Kind::Integer, .database_default = "7"}, "INTEGER", std::nullopt},
        {Column{.name = "db_only_required", .kind = Kind::Text, .width = 5, .nullable = false,
             .database_default = "'en'"},
            "TEXT", "''"},
        {Column{.name = "day", .kind = Kind::Date}, "DATE", std::nullopt},
        {Column{.name = "payload", .kind = Kind::Json}, "JSON", std::nullopt},
    };
    std::vector<Column> columns;
    std::vector<std::string> expected_actions;
    for (const AddedColumnCase& c : cases) {
        columns.push_back(c.column);
        expected_actions.push_back("+ fixtures." + std::string(c.column.name) + " (" + std::string(c.type) + ")");
    }
    // The table starts with only id, so every case is added, and the expected actions follow the
    // case order.
    session.execute("CREATE TABLE fixtures (id INTEGER NOT NULL, PRIMARY KEY (id))");

    EXPECT_EQ(db::reconcile_schema(session, {test_table(columns)}), expected_actions);
    for (const AddedColumnCase& c : cases) {
        SCOPED_TRACE(c.column.name);
        const std::optional<StoredColumn> stored = stored_column(session, "fixtures", c.column.name);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->type, c.type);
        // Each added column is stored as nullable, whatever the model declares.
        EXPECT_FALSE(stored->not_null);
        EXPECT_EQ(stored->default_value, c.default_value);
    }
}

TEST_F(SchemaTest, QuoteInATextDefaultIsStoredIntact)
{
    session.execute("CREATE TABLE fixtures (id INTEGER NOT NULL, PRIMARY KEY (id))");
    // The row exists before motto is added, so it reads the stored default, and the doubled quote
    // must come back as a single one.
    session.execute("INSERT INTO fixtures (id) VALUES (1)");
    const db::Table table = test_table({Column{.name = "motto", .kind = Kind::Text, .width = 40,
        .program_default = "l'atelier"sv}});

    EXPECT_EQ(db::reconcile_schema(session, {table}), (std::vector<std::string>{"+ fixtures.motto (TEXT)"}));
    SQLite::Statement query = session.prepare("SELECT motto FROM fixtures WHERE id = 1");
    ASSERT_TRUE(query.executeStep());
    EXPECT_EQ(query.getColumn(0).getString(), "l'atelier");
}

TEST_F(SchemaTest, ColumnThatCannotBeAddedBecomesAnActionAndTheOthersFollow)
{
    // SQLite compares column names without regard to case, so "Motto" blocks "motto".
    session.execute("CREATE TABLE fixtures (id INTEGER NOT NULL, Motto TEXT, PRIMARY KEY (id))");
    const db::Table table = test_table({Column{.name = "motto", .kind = Kind::LongText},
        Column{.name = "extra", .kind = Kind::Integer}});
    const SchemaLog log;

    // The failed column becomes a ! action holding the error class and SQLite's message, and its
    // warning is logged. extra is still added after it.
    EXPECT_EQ(db::reconcile_schema(session, {table}), (std::vector<std::string>{
        "! fixtures.motto : OperationalError duplicate column name: motto",
        "+ fixtures.extra (INTEGER)"}));
    EXPECT_EQ(log.lines().front(),
        "warning Impossible d'ajouter fixtures.motto : duplicate column name: motto");
    EXPECT_TRUE(stored_column(session, "fixtures", "extra"));
}

TEST_F(SchemaTest, FailedRebuildLeavesTheTableAndSucceedsAtTheNextStart)
{
    // old_code is NOT NULL without a default and is absent from the model, so reconcile_schema
    // attempts a rebuild.
    session.execute("CREATE TABLE fixtures (id INTEGER NOT NULL, old_code VARCHAR(5) NOT NULL, PRIMARY KEY (id))");
    session.execute("INSERT INTO fixtures (id, old_code) VALUES (1, 'A'), (2, 'B')");
    // The model's new mandatory column has no database default, so the copy into the new table fails.
    const db::Table table = test_table({Column{.name = "label", .kind = Kind::Text, .width = 20,
        .nullable = false, .program_default = "sans"sv}});
    const SchemaLog log;

    // The rebuild fails first and is reported as a ! action. label is then added as a column in
    // its own right, nullable and defaulting to 'sans', so both existing rows receive that value.
    EXPECT_EQ(db::reconcile_schema(session, {table}), (std::vector<std::string>{
        "! fixtures reconstruction échouée : IntegrityError NOT NULL constraint failed: _orva_migrate_fixtures.label",
        "+ fixtures.label (TEXT)"}));
    // The failure warning is the second log line, coming after the warning that announces the
    // rebuild.
    EXPECT_EQ(log.lines().at(1),
        "warning Reconstruction fixtures échouée : NOT NULL constraint failed: _orva_migrate_fixtures.label");
    // The failed rebuild leaves the old table and its column in place, removes the temporary table
    // and turns foreign key enforcement back on.
    EXPECT_TRUE(stored_column(session, "fixtures", "old_code"));
    EXPECT_FALSE(has(schema_names(session, "table"), "_orva_migrate_fixtures"));
    EXPECT_EQ(support::query_int(session, "PRAGMA foreign_keys"), 1);

    // On the next pass, label already exists in the old table and is copied across, so the rebuild
    // succeeds and drops old_code.
    EXPECT_EQ(db::reconcile_schema(session, {table}),
        (std::vector<std::string>{"~ fixtures reconstruite (colonnes obsolètes supprimées : old_code)"}));
    EXPECT_EQ(support::query_int(session, "SELECT COUNT(*) FROM fixtures WHERE label = 'sans'"), 2);
    EXPECT_FALSE(stored_column(session, "fixtures", "old_code"));
}

TEST_F(SchemaTest, TableWithNothingInCommonIsLeftAlone)
{
    // No column of this table matches the model's id or label, and code is NOT NULL without a
    // default.
    session.execute("CREATE TABLE fixtures (code VARCHAR(5) NOT NULL, note TEXT)");
    const db::Table table = test_table({Column{.name = "label", .kind = Kind::Text, .width = 20}});

    // The rebuild would copy nothing, so it is abandoned with a ! action and the table keeps its
    // columns. Only the first action is checked.
    const std::vector<std::string> actions = db::reconcile_schema(session, {table});
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.front(), "! fixtures : aucune colonne en commun, abandon");
    EXPECT_TRUE(stored_column(session, "fixtures", "code"));
}

} // namespace
