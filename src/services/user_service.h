#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/outcome.h"
#include "db/forward.h"
#include "records/user.h"

// Staff accounts: sign-in with its lock-out, creation, update, deletion, and the default administrator. Each
// operation works on the caller's database session: it checks what it can without the database, then writes in one
// IMMEDIATE transaction with its checks and its journal entries inside. The start-up steps open their own session.
namespace user_service {

inline constexpr int ACCOUNT_MAX_FAILS = 5;
inline constexpr int ACCOUNT_LOCK_MINUTES = 15;
inline constexpr const char* DEFAULT_ADMIN_USERNAME = "kadrix";
/// Where a generated default-administrator password waits for its owner, in the data directory.
inline constexpr const char* INITIAL_PASSWORD_FILE = "initial_admin_password.txt";

struct UserCreate {
    std::string username;
    std::string password;
    std::string role = "technicien";
    std::optional<std::string> nom;
    std::optional<std::string> prenom;
    std::optional<std::string> email;
    std::optional<std::int64_t> boutique_id;
};

struct UserUpdate {
    std::optional<std::string> nom;
    std::optional<std::string> role;
    std::optional<bool> actif;
    std::optional<std::string> email;
    std::optional<std::string> phone;
    std::optional<std::string> prenom;
    std::optional<std::int64_t> boutique_id;
    std::optional<std::string> password;  // clear text; a non-empty one replaces the hash
};

/// The validation text of a creation form, naming each faulty field; nothing when the values are valid.
std::optional<std::string> validate(const UserCreate& input);
std::optional<std::string> validate(const UserUpdate& input);

std::optional<records::User> find_user(db::Session& session, std::int64_t user_id);
/// The account with that id when it is active (a session cookie only counts for an active account).
std::optional<records::User> find_active_user(db::Session& session, std::int64_t user_id);
std::int64_t count_users(db::Session& session);
/// Users ordered by id, of one shop when given, active ones only when asked.
std::vector<records::User> list_users(db::Session& session, std::optional<std::int64_t> boutique_id = std::nullopt,
    bool only_active = false);

/// Checks a sign-in. Refuses unknown or inactive names and wrong passwords with "Identifiants incorrects", a
/// locked account with the time left, and locks the account at the fifth consecutive wrong password. The password
/// is checked outside any transaction (through auth's gate, which throws auth::SignInBusy when too many wait); the
/// counters and the journal entry are then written in one short transaction, or skipped (and logged) when the disk
/// is full, so that staff can still sign in.
core::Outcome<records::User> login(db::Session& session, const std::string& username, const std::string& password);
/// Creates an active account. Refuses an empty name or password, a role that cannot be assigned, a name that
/// exists already (case aside), and a write the database refuses ("Erreur : {error}", a shop that does not exist).
core::Outcome<records::User> create_user(db::Session& session, const UserCreate& input);
/// Applies the given changes. Refuses an unknown id, leaving no active administrator, a role that cannot be
/// assigned, and a write the database refuses (its error text).
core::Outcome<> update_user(db::Session& session, std::int64_t user_id, const UserUpdate& changes);
/// Deletes an account. Refuses an unknown id, one's own account, a super-administrator, the last active
/// administrator, an account that opened cash sessions, and a write the database refuses (its error text).
core::Outcome<> delete_user(db::Session& session, std::int64_t user_id, std::int64_t current_user_id);
/// At start-up: makes sure an active administrator exists when one is needed (see the implementation for the
/// cases); prints a banner that never shows a password.
void ensure_default_admin();
/// At start-up: promotes the account named exactly by ORVA_SUPER_ADMIN_USERNAME to "super_admin" (and active),
/// with a banner; a missing account gets a banner and is tried again at the next start. Never stops start-up.
void ensure_super_admin();

/// No account exists yet. A database that cannot be read counts as a first run (logged): the wizard stays the
/// way in.
bool is_first_run(db::Session& session);
/// The first-run wizard's account: created, with its interface language when "fr" or "en", only while no account
/// exists at all. The count and the insertion are one IMMEDIATE transaction of the caller's session, so that of
/// wizards posted at the same moment exactly one creates its account. Nothing when an account exists already.
std::optional<records::User> create_first_account(db::Session& session, const UserCreate& input,
    const std::string& lang);
/// Stores the account's interface language, in a transaction of its own.
void set_lang(db::Session& session, std::int64_t user_id, const std::string& lang);

} // namespace user_service
