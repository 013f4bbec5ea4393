/*
 * Exercises user_service: sign-in with a lockout after repeated failures, account creation, update
 * and deletion with their refusals, the audit entries each writes, the bootstrap of a default
 * administrator, and field validation. Each test builds its own TestDatabase and seeds accounts
 * through support::create_user, whose creations appear in the journal. The service is called
 * through helpers that open a fresh db::Session per call, as a separate request would. journal()
 * lists audit entries by action prefix, oldest first, and the tests check their order, actions and
 * JSON details.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/config.h"
#include "db/session.h"
#include "db/values.h"
#include "services/audit.h"
#include "services/auth.h"
#include "services/user_service.h"
#include "support/database.h"
#include "support/workshop_rows.h"

using ::testing::HasSubstr;
using ::testing::Not;

using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

// Writes locked_until directly, so a lock can be moved into the past or the near future without
// waiting.
void set_locked_until(std::int64_t user_id, core::DateTime until)
{
    db::Session session;
    SQLite::Statement update = session.prepare("UPDATE users SET locked_until = :until WHERE id = :id");
    db::bind(update, ":until", until);
    db::bind(update, ":id", user_id);
    update.exec();
}

// Dereferences find_user's result, so the user must exist.
records::User reload(std::int64_t user_id)
{
    db::Session session;
    return *user_service::find_user(session, user_id);
}

// Each operation below in a request's session of its own, as a page would call it.

core::Outcome<records::User> login(const std::string& username, const std::string& password)
{
    db::Session session;
    return user_service::login(session, username, password);
}

core::Outcome<records::User> create_user(const user_service::UserCreate& input)
{
    db::Session session;
    return user_service::create_user(session, input);
}

core::Outcome<> update_user(std::int64_t user_id, const user_service::UserUpdate& changes)
{
    db::Session session;
    return user_service::update_user(session, user_id, changes);
}

core::Outcome<> delete_user(std::int64_t user_id, std::int64_t current_user_id)
{
    db::Session session;
    return user_service::delete_user(session, user_id, current_user_id);
}

std::vector<records::User> list_users()
{
    db::Session session;
    return user_service::list_users(session);
}

std::vector<records::AuditLog> journal(const std::string& prefix)
{
    db::Session session;
    // The limit of 100 is above anything a test writes; the reverse expects list_logs to give
    // newest first.
    auto entries = audit::list_logs(session, {.action_prefix = prefix}, 100);
    std::reverse(entries.begin(), entries.end());  // oldest first
    return entries;
}

} // namespace

TEST(Login, FiveWrongPasswordsLockTheAccountForFifteenMinutes)
{
    support::TestDatabase database;
    const records::User user = support::create_user("awa", "caissier", "bonmotdepasse");
    for (int attempt = 1; attempt <= 4; ++attempt)
        EXPECT_EQ(login("awa", "mauvais").message, "Identifiants incorrects");
    const auto fifth = login("awa", "mauvais");
    EXPECT_EQ(fifth.message, "Compte verrouillé après 5 tentatives. Réessayez dans 15 min.");

    // While locked even the right password is refused; the minutes shown are whole minutes left,
    // at least one: just under 900 s gives ~14, 30 s gives ~1.
    const auto right_but_locked = login("awa", "bonmotdepasse");
    EXPECT_FALSE(right_but_locked.ok);
    EXPECT_EQ(right_but_locked.message,
        "Compte temporairement verrouillé (trop de tentatives). Réessayez dans ~14 min.");

    set_locked_until(user.id, core::now_utc() + seconds(30));
    EXPECT_EQ(login("awa", "bonmotdepasse").message,
        "Compte temporairement verrouillé (trop de tentatives). Réessayez dans ~1 min.");

    // A lock one second in the past has expired: sign-in succeeds, the failure count returns to 0
    // and locked_until is cleared.
    set_locked_until(user.id, core::now_utc() - seconds(1));
    const auto after_lock = login("awa", "bonmotdepasse");
    EXPECT_TRUE(after_lock.ok);
    EXPECT_EQ(after_lock.message, "OK");
    EXPECT_EQ(reload(user.id).failed_login_count, 0);
    EXPECT_EQ(reload(user.id).locked_until, std::nullopt);

    const auto entries = journal("auth.");
    // Eight auth entries: four failures (0 to 3), the lock (4), two locked refusals (5 and 6), the
    // success (7); the seed's creation is a user.* entry and is not among them.
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[3].details, R"({"failed_count": 4})");
    EXPECT_EQ(entries[4].action, "auth.login.locked");
    EXPECT_EQ(entries[4].details, R"({"failed_count": 5})");
    EXPECT_EQ(entries[5].action, "auth.login.fail");
    // Prefix match: secs_left is just under 900 when read, so any value starting with 89 passes.
    EXPECT_EQ(entries[5].details->rfind(R"({"reason": "locked", "secs_left": 89)", 0), 0u);
    EXPECT_EQ(entries[7].action, "auth.login.success");
    EXPECT_EQ(entries[7].user_id, user.id);
}

TEST(Login, ExpiredLockStartsTheCountAgainFromZero)
{
    support::TestDatabase database;
    const records::User user = support::create_user("koffi", "technicien");
    for (int attempt = 0; attempt < 5; ++attempt)
        login("koffi", "mauvais");
    set_locked_until(user.id, core::now_utc() - seconds(1));
    EXPECT_EQ(login("koffi", "mauvais").message, "Identifiants incorrects");
    EXPECT_EQ(reload(user.id).failed_login_count, 1);
}

TEST(Login, NamesAreFoundWithoutRegardToCaseOrSurroundingSpaces)
{
    support::TestDatabase database;
    support::create_user("admin", "admin");
    // The name is trimmed and matched without regard to case; support::create_user's default
    // password is "motdepasse1".
    const auto outcome = login("ADMIN ", "motdepasse1");
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.object->username, "admin");
}

TEST(Login, UnknownAndInactiveNamesGetTheWrongPasswordMessage)
{
    support::TestDatabase database;
    const records::User user = support::create_user("ines", "secretariat");
    EXPECT_TRUE(update_user(user.id, {.actif = false}).ok);
    EXPECT_EQ(login("personne", "x").message, "Identifiants incorrects");
    // An inactive account is refused like an unknown name, with the same message.
    EXPECT_EQ(login("ines", "motdepasse1").message, "Identifiants incorrects");
    const auto entries = journal("auth.login.fail");
    ASSERT_EQ(entries.size(), 2u);
    // The unknown name's entry has no user_id and keeps the typed name in its details.
    EXPECT_EQ(entries[0].user_id, std::nullopt);
    EXPECT_EQ(entries[0].details, R"({"username": "personne", "reason": "unknown_or_inactive"})");
    EXPECT_EQ(reload(user.id).failed_login_count, 0);  // unknown and inactive names are not counted
}

TEST(Login, EveryRefusalCostsOnePasswordCheckExceptALock)
{
    // An unknown or inactive name is checked against a dummy hash, so that its refusal takes as long as a wrong
    // password's and tells nobody which names exist; a locked account's password is not looked at.
    support::TestDatabase database;
    const records::User user = support::create_user("ines", "secretariat");
    const records::User gone = support::create_user("parti", "technicien");
    ASSERT_TRUE(update_user(gone.id, {.actif = false}).ok);
    struct Case {
        const char* name;
        const char* username;
        const char* password;
        std::uint64_t checks;
    };
    // Each of these costs exactly one password check, unknown and inactive names included.
    const Case cases[] = {
        {"unknown name", "personne", "motdepasse1", 1},
        {"inactive account", "parti", "motdepasse1", 1},
        {"wrong password", "ines", "mauvais", 1},
        {"right password", "ines", "motdepasse1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t before = auth::sign_in_checks_run();
        login(c.username, c.password);
        EXPECT_EQ(auth::sign_in_checks_run() - before, c.checks);
    }
    // A locked account is refused before any password check, so the counter does not move.
    set_locked_until(user.id, core::now_utc() + minutes(5));
    const std::uint64_t before = auth::sign_in_checks_run();
    EXPECT_FALSE(login("ines", "motdepasse1").ok);
    EXPECT_EQ(auth::sign_in_checks_run(), before);
}

TEST(Accounts, CreationRefusals)
{
    support::TestDatabase database;
    support::create_user("bob", "technicien");
    struct Case {
        user_service::UserCreate input;
        const char* message;
    };
    // A blank name counts as empty after trimming; the duplicate check ignores case and names the
    // stored 'bob'.
    const Case cases[] = {
        {{.username = "  ", .password = "motdepasse1"}, "Identifiant et mot de passe requis"},
        {{.username = "zoe", .password = ""}, "Identifiant et mot de passe requis"},
        {{.username = "zoe", .password = "motdepasse1", .role = "super_admin"}, "Rôle invalide (super_admin)"},
        {{.username = "Bob", .password = "motdepasse1"}, "L'utilisateur 'bob' existe déjà"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto refused = create_user(c.input);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.message, c.message);
    }
    // No refusal stored an account: only the seeded one is listed.
    EXPECT_EQ(list_users().size(), 1u);
}

TEST(Accounts, CreationStoresTheAccountAndJournalsIt)
{
    support::TestDatabase database;
    // The name is trimmed but keeps its case; prenom is set and nom is not.
    const auto created = create_user({.username = " Mariam ", .password = "motdepasse1",
        .role = "caissier", .prenom = std::string("Mariam")});
    ASSERT_TRUE(created.ok);
    EXPECT_EQ(created.message, "Utilisateur 'Mariam' créé");
    EXPECT_EQ(created.object->nom, "Mariam");  // the user name stands in for a missing family name
    EXPECT_TRUE(created.object->actif);
    const auto entries = journal("user.created");
    ASSERT_EQ(entries.size(), 1u);
    // A missing boutique is journalled as null.
    EXPECT_EQ(entries[0].details, R"({"username": "Mariam", "role": "caissier", "boutique_id": null})");
}

TEST(Accounts, JournalEntriesShareTheTransactionOfTheChange)
{
    support::TestDatabase database;
    const records::User admin = support::create_user("patron", "admin");
    const records::User tech = support::create_user("tech", "technicien");
    {
        db::Session session;
        db::Transaction caller(session);  // the caller's own transaction, never committed
        ASSERT_TRUE(user_service::create_user(session, {.username = "zoe", .password = "motdepasse1"}).ok);
        ASSERT_TRUE(user_service::update_user(session, tech.id, {.role = std::string("caissier")}).ok);
        ASSERT_TRUE(user_service::delete_user(session, tech.id, admin.id).ok);
    }
    // Destroying the caller's uncommitted transaction rolled back the creation, the role change
    // and the deletion together: both seeded accounts remain and tech keeps its role.
    EXPECT_EQ(list_users().size(), 2u);
    EXPECT_EQ(reload(tech.id).role, "technicien");
    EXPECT_EQ(journal("user.").size(), 2u);  // the two creations of the starting state, nothing after
}

TEST(Accounts, StorageRefusalsAnswerTheStoragesError)
{
    support::TestDatabase database;
    const records::User tech = support::create_user("tech", "technicien");
    // Boutique 999 does not exist, so the foreign key refuses the insert; creation prefixes the
    // storage message with "Erreur : " while update returns it bare.
    const auto created = create_user({.username = "zoe", .password = "motdepasse1", .boutique_id = 999});
    EXPECT_FALSE(created.ok);
    EXPECT_EQ(created.message, "Erreur : FOREIGN KEY constraint failed");
    const auto updated = update_user(tech.id, {.nom = std::string("Koné"), .boutique_id = 999});
    EXPECT_FALSE(updated.ok);
    EXPECT_EQ(updated.message, "FOREIGN KEY constraint failed");
    // Neither refusal stored anything or wrote an entry: one account, tech's nom unchanged, one
    // user.* entry from the seed.
    EXPECT_EQ(list_users().size(), 1u);
    EXPECT_EQ(reload(tech.id).nom, "tech");
    EXPECT_EQ(journal("user.").size(), 1u);
}

TEST(Accounts, LastActiveAdministratorIsProtected)
{
    support::TestDatabase database;
    const records::User first = support::create_user("patron", "admin");
    // With one active admin, deactivating it or changing its role is refused.
    EXPECT_EQ(update_user(first.id, {.actif = false}).message,
        "Impossible de désactiver le dernier administrateur actif");
    EXPECT_EQ(update_user(first.id, {.role = std::string("technicien")}).message,
        "Impossible de changer le rôle du dernier administrateur actif");
    const records::User second = support::create_user("gerante", "admin");
    // A second admin lifts the rule for the first; once the first is inactive, the second is the
    // last active one and cannot be deleted.
    EXPECT_TRUE(update_user(first.id, {.actif = false}).ok);
    EXPECT_FALSE(reload(first.id).actif);
    EXPECT_EQ(delete_user(second.id, first.id).message,
        "Impossible de supprimer le dernier administrateur actif");
}

TEST(Accounts, InvalidRoleStoresNothingNotEvenThePassword)
{
    support::TestDatabase database;
    support::create_user("patron", "admin");
    const records::User tech = support::create_user("tech", "technicien");
    // The role is checked before anything is written, so the new password is not stored either.
    const auto refused =
        update_user(tech.id, {.role = std::string("pirate"), .password = std::string("nouveau123")});
    EXPECT_EQ(refused.message, "Rôle invalide (pirate)");
    EXPECT_TRUE(login("tech", "motdepasse1").ok);
}

TEST(Accounts, UpdateJournalsPasswordRoleAndOtherChanges)
{
    support::TestDatabase database;
    support::create_user("patron", "admin");
    const records::User tech = support::create_user("tech", "technicien");
    // Each update writes one entry: the password alone gives password_changed; a role change gives
    // role_changed with from and to, the phone change not listed; other fields give updated with
    // their new values.
    EXPECT_EQ(update_user(tech.id, {.password = std::string("nouveau123")}).message, "Mis à jour");
    EXPECT_TRUE(update_user(tech.id, {.role = std::string("caissier"), .phone = std::string("07")}).ok);
    EXPECT_TRUE(update_user(tech.id, {.actif = true, .email = std::string("t@x.ci")}).ok);
    EXPECT_TRUE(login("tech", "nouveau123").ok);
    const auto entries = journal("user.");
    ASSERT_EQ(entries.size(), 5u);  // two creations, then one entry per update
    EXPECT_EQ(entries[2].action, "user.password_changed");
    EXPECT_EQ(entries[3].action, "user.role_changed");
    EXPECT_EQ(entries[3].details, R"({"username": "tech", "from": "technicien", "to": "caissier"})");
    EXPECT_EQ(entries[4].action, "user.updated");
    // actif is listed even though the account was already active.
    EXPECT_EQ(entries[4].details, R"({"username": "tech", "changes": {"actif": true, "email": "t@x.ci"}})");
}

TEST(Accounts, DeletionRefusalsInOrder)
{
    support::TestDatabase database;
    const records::User admin = support::create_user("patron", "admin");
    const records::User cashier = support::create_user("caisse", "caissier");
    {
        db::Session session;
        // Two cash sessions, one closed and one open, opened by the cashier; patron is raised to
        // super_admin by SQL.
        session.execute("INSERT INTO cash_sessions (reference, opened_by_id, status, opening_amount, opened_at) "
                        "VALUES ('CASH-AAAA', " + std::to_string(cashier.id) + ", 'closed', 0, '2026-12-01 08:00:00'),"
                        "('CASH-BBBB', " + std::to_string(cashier.id) + ", 'open', 0, '2026-12-02 08:00:00')");
        session.execute("UPDATE users SET role = 'super_admin' WHERE username = 'patron'");
    }
    // Refusals in order: unknown id, one's own account, a super-administrator, then a user with
    // cash sessions, open and closed both counted.
    EXPECT_EQ(delete_user(9999, admin.id).message, "Utilisateur introuvable");
    EXPECT_EQ(delete_user(admin.id, admin.id).message, "Vous ne pouvez pas supprimer votre propre compte");
    EXPECT_EQ(delete_user(admin.id, cashier.id).message, "Impossible de supprimer un super-administrateur");
    EXPECT_EQ(delete_user(cashier.id, admin.id).message,
        "Impossible : cet utilisateur a ouvert 2 session(s) de caisse (historique comptable conservé). "
        "Désactivez le compte à la place.");
    const records::User tech = support::create_user("tech", "technicien");
    EXPECT_EQ(delete_user(tech.id, admin.id).message, "Utilisateur 'tech' supprimé");
    // A deleted account's entry keeps its name and role.
    EXPECT_EQ(journal("user.deleted").at(0).details, R"({"username": "tech", "role": "technicien"})");
}

namespace {

class DefaultAdmin : public ::testing::Test {
protected:
    // Copies the current configuration, sets only the initial admin password and installs the
    // copy.
    void with_admin_password(std::optional<std::string> password)
    {
        core::Config config = core::config();
        config.initial_admin_password = std::move(password);
        core::install_config(config);
    }

    // Swaps std::cout's buffer around ensure_default_admin and puts the old one back, returning
    // what was printed.
    std::string run_and_capture_output()
    {
        std::ostringstream captured;
        std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
        user_service::ensure_default_admin();
        std::cout.rdbuf(previous);
        return captured.str();
    }

    support::TestDatabase m_database;
};

} // namespace

TEST_F(DefaultAdmin, FreshInstallationWithoutPasswordLeavesTheWizardOpen)
{
    // No users and no configured password: nothing is created and nothing printed.
    with_admin_password(std::nullopt);
    EXPECT_EQ(run_and_capture_output(), "");
    EXPECT_TRUE(list_users().empty());
}

TEST_F(DefaultAdmin, GivenPasswordCreatesKadrixSilently)
{
    // A configured password creates the kadrix admin without printing; a second run finds an
    // active administrator and does nothing.
    with_admin_password("Secret-2026");
    EXPECT_EQ(run_and_capture_output(), "");
    const auto users = list_users();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].username, "kadrix");
    EXPECT_EQ(users[0].role, "admin");
    EXPECT_EQ(users[0].display_name(), "Administrateur Kadrix");
    EXPECT_TRUE(login("kadrix", "Secret-2026").ok);
    EXPECT_EQ(run_and_capture_output(), "");  // an active administrator exists now: nothing more
    EXPECT_EQ(list_users().size(), 1u);
}

TEST_F(DefaultAdmin, AccountsWithoutAdministratorGetKadrixWithAPasswordFile)
{
    // Accounts exist but none is an administrator, and no password is configured: kadrix gets a
    // generated 16-character password written to initial_admin_password.txt in the data folder,
    // readable and writable by the owner only. The console names the file but never prints the
    // password.
    with_admin_password(std::nullopt);
    support::create_user("tech", "technicien");
    const std::string output = run_and_capture_output();
    const fs::path file = core::config().data_dir / "initial_admin_password.txt";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::string password;
    std::ifstream(file) >> password;
    EXPECT_EQ(password.size(), 16u);
    EXPECT_THAT(output, HasSubstr(file.string()));
    EXPECT_THAT(output, Not(HasSubstr(password)));
    const auto signed_in = login("kadrix", password);
    ASSERT_TRUE(signed_in.ok);

    // Changing kadrix's password removes the password file.
    EXPECT_TRUE(update_user(signed_in.object->id, {.password = std::string("Nouveau-2026")}).ok);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(DefaultAdmin, ExistingKadrixIsRestoredOnlyWithAGivenPassword)
{
    // An existing kadrix is left as it is when no password is configured.
    with_admin_password(std::nullopt);
    support::create_user("kadrix", "technicien");
    EXPECT_EQ(run_and_capture_output(), "");
    EXPECT_EQ(list_users().size(), 1u);
    EXPECT_EQ(list_users()[0].role, "technicien");

    // With a password it is made an active admin and given that password; no second account is
    // created.
    with_admin_password("Retour-2026");
    run_and_capture_output();
    const auto users = list_users();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].role, "admin");
    EXPECT_TRUE(users[0].actif);
    EXPECT_TRUE(login("kadrix", "Retour-2026").ok);
}

TEST(UserValidation, ProblemsNameTheirField)
{
    // validate returns the first problem as text naming its field, or nullopt; 7 characters fall
    // under the 8-character minimum, and 41 go over the phone's 40.
    EXPECT_EQ(user_service::validate(user_service::UserCreate{.username = "ok", .password = "1234567"}),
        "password : 8 caractère(s) minimum");
    EXPECT_EQ(user_service::validate(user_service::UserCreate{.username = "ok", .password = "12345678", .role = "chef"}),
        "role invalide ('chef')");
    EXPECT_EQ(user_service::validate(user_service::UserCreate{.username = "ok", .password = "12345678"}), std::nullopt);
    EXPECT_EQ(user_service::validate(user_service::UserUpdate{.phone = std::string(41, '0')}),
        "phone : 40 caractères maximum");
}
