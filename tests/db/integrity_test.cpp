#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include <SQLiteCpp/Database.h>

#include "db/integrity.h"
#include "support/captured_log.h"
#include "support/damaged_database.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/wait.h"
#include "support/workshop_rows.h"

using ::testing::HasSubstr;
using ::testing::Not;

TEST(QuickCheck, SoundDatabaseHasNothingToReport)
{
    support::TempDir dir;
    {
        SQLite::Database db(dir / "orva.db", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t (name) VALUES ('a'), ('b')");
    }
    EXPECT_EQ(db::QuickCheck(dir / "orva.db").run(), std::nullopt);
}

TEST(QuickCheck, OverwrittenPagesAreReported)
{
    support::TempDir dir;
    support::write_damaged_database(dir / "orva.db");
    const std::optional<std::string> problems = db::QuickCheck(dir / "orva.db").run();
    ASSERT_TRUE(problems.has_value());
    EXPECT_FALSE(problems->empty());
    EXPECT_NE(*problems, "ok");
}

// ---- The check after start-up, on the real server.

namespace {

using namespace std::chrono_literals;

constexpr const char* WARNING = "La base de données est endommagée";

support::HttpClient signed_in(const support::TestServer& server, const std::string& username,
    const std::string& password)
{
    support::HttpClient client = server.client();
    EXPECT_EQ(client.post_form("/login", {{"username", username}, {"password", password}}).status, 303);
    return client;
}

} // namespace

TEST(DamagedDatabase, IsReportedInTheLogAndToTheAdministratorRolesOnly)
{
    support::CapturedLog log("orva.db");
    support::TempDir dir;
    support::write_damaged_database(dir / "orva.db");
    support::TestServerOptions options = support::installed_shop();
    options.environment.emplace_back("ORVA_DB_PATH", (dir / "orva.db").string());
    support::TestServer server(options);
    ASSERT_TRUE(support::wait_until([] { return db::damage_found().has_value(); }, 60s));
    EXPECT_TRUE(log.contains("Base de données endommagée (" + (dir / "orva.db").string() + ")")) << log.text();

    support::HttpClient admin = signed_in(server, "kadrix", support::ADMIN_PASSWORD);
    EXPECT_THAT(admin.get("/dashboard").body, HasSubstr(WARNING));
    support::create_user("tech", "technicien");
    support::HttpClient technician = signed_in(server, "tech", "motdepasse1");
    const support::HttpResponse page = technician.get("/dashboard");
    EXPECT_EQ(page.status, 200);
    EXPECT_THAT(page.body, Not(HasSubstr(WARNING)));
}

TEST(DamagedDatabase, SoundDatabaseShowsNoWarning)
{
    support::CapturedLog log("orva.db");
    support::TestServer server(support::installed_shop());
    ASSERT_TRUE(support::wait_until([&] { return log.contains("aucun dommage"); }, 60s));
    EXPECT_FALSE(db::damage_found());
    support::HttpClient admin = signed_in(server, "kadrix", support::ADMIN_PASSWORD);
    EXPECT_THAT(admin.get("/dashboard").body, Not(HasSubstr(WARNING)));
}
