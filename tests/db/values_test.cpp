#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "db/session.h"
#include "db/values.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

class ValuesTest : public ::testing::Test {
protected:
    ValuesTest()
    {
        session.execute("CREATE TABLE samples (id INTEGER PRIMARY KEY, label TEXT, amount FLOAT, count INTEGER, "
                        "flag BOOLEAN, at DATETIME)");
    }

    SQLite::Statement read_back()
    {
        SQLite::Statement query = session.prepare("SELECT label, amount, count, flag, at FROM samples");
        EXPECT_TRUE(query.executeStep());
        return query;
    }

    support::TempDir dir;
    db::Pool pool{dir / "orva.db"};
    db::Session session{pool};
};

TEST_F(ValuesTest, PresentValuesReadBackUnchanged)
{
    const core::DateTime at = std::chrono::sys_days{2024y / 5 / 4} + 1h + 2min + 3s + 456789us;
    SQLite::Statement insert = session.prepare(
        "INSERT INTO samples (label, amount, count, flag, at) VALUES (:label, :amount, :count, :flag, :at)");
    db::bind(insert, ":label", std::optional<std::string>("Écran"));
    db::bind(insert, ":amount", std::optional<double>(12.5));
    db::bind(insert, ":count", std::optional<std::int64_t>(1LL << 40));
    db::bind(insert, ":flag", true);
    db::bind(insert, ":at", at);
    insert.exec();

    SQLite::Statement query = read_back();
    EXPECT_EQ(db::read_optional_text(query.getColumn(0)), "Écran");
    EXPECT_EQ(db::read_optional_real(query.getColumn(1)), 12.5);
    EXPECT_EQ(db::read_optional_int(query.getColumn(2)), 1LL << 40);
    EXPECT_TRUE(db::read_bool(query.getColumn(3)));
    EXPECT_EQ(query.getColumn(4).getString(), "2024-05-04 01:02:03.456789");
    EXPECT_EQ(db::read_datetime(query.getColumn(4)), at);
}

TEST_F(ValuesTest, AbsentValuesAreStoredAsNull)
{
    SQLite::Statement insert = session.prepare(
        "INSERT INTO samples (label, amount, count, flag, at) VALUES (:label, :amount, :count, :flag, :at)");
    db::bind(insert, ":label", std::optional<std::string>());
    db::bind(insert, ":amount", std::optional<double>());
    db::bind(insert, ":count", std::optional<std::int64_t>());
    db::bind(insert, ":flag", std::optional<bool>());
    db::bind(insert, ":at", std::optional<core::DateTime>());
    insert.exec();

    SQLite::Statement query = read_back();
    for (int column = 0; column < 5; ++column)
        EXPECT_TRUE(query.getColumn(column).isNull()) << column;
    EXPECT_EQ(db::read_optional_text(query.getColumn(0)), std::nullopt);
    EXPECT_EQ(db::read_text(query.getColumn(0)), "");
    EXPECT_EQ(db::read_optional_real(query.getColumn(1)), std::nullopt);
    EXPECT_EQ(db::read_optional_int(query.getColumn(2)), std::nullopt);
    EXPECT_FALSE(db::read_bool(query.getColumn(3)));
    EXPECT_EQ(db::read_optional_datetime(query.getColumn(4)), std::nullopt);
    EXPECT_THROW(db::read_datetime(query.getColumn(4)), std::runtime_error);
}

TEST_F(ValuesTest, DateTimeWrittenBySqliteItselfIsRead)
{
    session.execute("INSERT INTO samples (at) VALUES (CURRENT_TIMESTAMP)");
    const std::optional<core::DateTime> at = db::read_optional_datetime(read_back().getColumn(4));
    ASSERT_TRUE(at);
    EXPECT_LE(*at, core::now_utc());
    EXPECT_GT(*at, core::now_utc() - 5s);
}

TEST_F(ValuesTest, UnreadableDateTimeIsAFault)
{
    session.execute("INSERT INTO samples (at) VALUES ('hier')");
    EXPECT_THROW(db::read_optional_datetime(read_back().getColumn(4)), std::runtime_error);
}

} // namespace
