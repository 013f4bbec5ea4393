/*
 * Manages staff accounts in the users table: validation, lookups, sign-in with failure counters
 * and timed locks, creation, update and deletion, and the start-up routines that provide a default
 * administrator or promote a super administrator. The writes shown open a db::Transaction, and
 * sign-in and the create, update and delete paths write their audit entry inside that same
 * transaction. Password hashing and checking, about a quarter of a second each, run before that
 * transaction opens, so the write lock is not held meanwhile. Sign-in runs login, then record,
 * then the decision lambda; settle rereads the account inside the transaction before the counters
 * are stored.
 */
#include "services/user_service.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>

#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "core/config.h"
#include "core/files.h"
#include "core/logging.h"
#include "core/text.h"
#include "db/session.h"
#include "db/values.h"
#include "services/audit.h"
#include "services/auth.h"
#include "services/permissions.h"
#include "services/storage_errors.h"
#include "services/validation.h"

namespace user_service {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using records::User;

namespace {

constexpr const char* AUTH_LOGGER = "orva.auth";

// read_user reads columns by position in exactly this order, so adding or moving a column means
// changing both.
constexpr const char* USER_COLUMNS = "id, username, email, hashed_password, role, nom, prenom, phone, actif, lang, "
                                     "boutique_id, created_at, failed_login_count, locked_until";

// Maps one row selected with USER_COLUMNS. Nullable columns go through the optional readers, so a
// NULL becomes an empty optional.
User read_user(const SQLite::Statement& row)
{
    return User{
        .id = row.getColumn(0).getInt64(),
        .username = db::read_text(row.getColumn(1)),
        .email = db::read_optional_text(row.getColumn(2)),
        .hashed_password = db::read_text(row.getColumn(3)),
        .role = db::read_text(row.getColumn(4)),
        .nom = db::read_optional_text(row.getColumn(5)),
        .prenom = db::read_optional_text(row.getColumn(6)),
        .phone = db::read_optional_text(row.getColumn(7)),
        .actif = db::read_bool(row.getColumn(8)),
        .lang = db::read_text(row.getColumn(9)),
        .boutique_id = db::read_optional_int(row.getColumn(10)),
        .created_at = db::read_datetime(row.getColumn(11)),
        .failed_login_count = row.getColumn(12).getInt(),
        .locked_until = db::read_optional_datetime(row.getColumn(13)),
    };
}

// Appends the caller's WHERE fragment to a SELECT of USER_COLUMNS and binds one named parameter.
// Only the first row is read, so the fragment is meant to match at most one account.
std::optional<User> query_one(db::Session& session, const std::string& where, const char* name,
    const auto& value)
{
    SQLite::Statement query = session.prepare(std::string("SELECT ") + USER_COLUMNS + " FROM users WHERE " + where);
    db::bind(query, name, value);
    if (!query.executeStep())
        return std::nullopt;
    return read_user(query);
}

/// User names are compared with both sides folded the same way, so "ADMIN " finds "admin" once trimmed.
std::optional<User> find_by_name(db::Session& session, const std::string& username)
{
    return query_one(session, "lower(username) = lower(:username)", ":username", username);
}

/// How many active administrators there are, leaving out the account `except` when given.
std::int64_t count_active_admins(db::Session& session, std::optional<std::int64_t> except = std::nullopt)
{
    SQLite::Statement query = session.prepare(
        "SELECT COUNT(*) FROM users WHERE role = 'admin' AND actif = 1 AND (:except IS NULL OR id != :except)");
    db::bind(query, ":except", except);
    // COUNT(*) always yields exactly one row, so the step's result needs no check.
    query.executeStep();
    return query.getColumn(0).getInt64();
}

void check_role(validation::Problems& problems, const std::optional<std::string>& role)
{
    // An absent role passes here; only a given one must be a known role.
    if (role && !permissions::is_valid_role(*role))
        problems.add("role invalide ('" + *role + "')");
}

} // namespace

// Collects every problem instead of stopping at the first. The username must be 2 to 80
// characters, the password 8 to 128, and the names and email at most 120.
std::optional<std::string> validate(const UserCreate& input)
{
    validation::Problems problems;
    problems.length_between("username", input.username, 2, 80);
    problems.length_between("password", input.password, 8, 128);
    check_role(problems, input.role);
    problems.at_most("nom", input.nom, 120);
    problems.at_most("prenom", input.prenom, 120);
    problems.at_most("email", input.email, 120);
    return problems.text();
}

// Unlike creation there is no username rule, since an update cannot rename, and the phone is
// capped at 40.
std::optional<std::string> validate(const UserUpdate& input)
{
    validation::Problems problems;
    check_role(problems, input.role);
    problems.at_most("nom", input.nom, 120);
    problems.at_most("prenom", input.prenom, 120);
    problems.at_most("email", input.email, 120);
    problems.at_most("phone", input.phone, 40);
    problems.length_between("password", input.password, 8, 128);
    return problems.text();
}

std::optional<User> find_user(db::Session& session, std::int64_t user_id)
{
    return query_one(session, "id = :id", ":id", user_id);
}

std::optional<User> find_active_user(db::Session& session, std::int64_t user_id)
{
    // An inactive account is answered as if it did not exist.
    return query_one(session, "id = :id AND actif = 1", ":id", user_id);
}

std::int64_t count_users(db::Session& session)
{
    SQLite::Statement query = session.prepare("SELECT COUNT(*) FROM users");
    query.executeStep();
    return query.getColumn(0).getInt64();
}

std::vector<User> list_users(db::Session& session, std::optional<std::int64_t> boutique_id, bool only_active)
{
    // "WHERE 1 = 1" lets each optional filter be appended as " AND ..." without tracking which
    // clause comes first.
    std::string sql = std::string("SELECT ") + USER_COLUMNS + " FROM users WHERE 1 = 1";
    if (boutique_id)
        sql += " AND boutique_id = :boutique_id";
    if (only_active)
        sql += " AND actif = 1";
    // Ordered by id, so the listing order is stable from one call to the next.
    SQLite::Statement query = session.prepare(sql + " ORDER BY id");
    // Bound only when the clause above actually put ":boutique_id" into the statement.
    if (boutique_id)
        db::bind(query, ":boutique_id", *boutique_id);
    std::vector<User> users;
    while (query.executeStep())
        users.push_back(read_user(query));
    return users;
}

namespace {

/// Checked against unknown names so that a refusal takes as long as for a real account.
const std::string& dummy_hash()
{
    // Hashed once, on first use, and kept for the life of the process. The first unknown-name
    // sign-in also pays the cost of creating it.
    static const std::string hash = auth::hash_password("orva-dummy-password-for-timing");
    return hash;
}

core::Outcome<User> refuse_login(std::string message)
{
    return core::refuse<User>(std::move(message));
}

/// What one sign-in attempt writes, together, and answers.
struct Attempt {
    std::optional<User> counters;  // the account with its new counters; nothing when they do not change
    // The journal entry, written in the same transaction as any counter change.
    audit::Entry entry;
    // Returned to the caller even when a full disk drops the counters and the entry.
    core::Outcome<User> answer;
};

Attempt unknown_name(const std::string& name)
{
    // Uses the same message as a wrong password and changes no counters, because no row matches
    // the name.
    return Attempt{.entry = {.action = "auth.login.fail",
                       .details = ordered_json{{"username", name}, {"reason", "unknown_or_inactive"}}},
        .answer = refuse_login("Identifiants incorrects")};
}

/// The refusal of a locked account, whose password is not looked at; nothing when the account is not locked.
std::optional<Attempt> locked_account(const User& user, core::DateTime now)
{
    // A lock whose time has passed (locked_until <= now) does not refuse; checked_password clears
    // it afterwards.
    if (!user.locked_until || *user.locked_until <= now)
        return std::nullopt;
    const auto seconds_left = std::chrono::duration_cast<std::chrono::seconds>(*user.locked_until - now).count();
    // Rounded down to whole minutes but never below 1. With 59 seconds left the message reads "~1
    // min"; with 150 seconds it reads "~2 min".
    const long long minutes = std::max<long long>(1, seconds_left / 60);
    return Attempt{.entry = {.action = "auth.login.fail", .user_id = user.id,
                       .details = ordered_json{{"reason", "locked"}, {"secs_left", seconds_left}}},
        .answer = refuse_login("Compte temporairement verrouillé (trop de tentatives). Réessayez dans ~" +
            std::to_string(minutes) + " min.")};
}

/// The counters after the password check of an account that is not locked.
Attempt checked_password(User user, bool right_password, core::DateTime now)
{
    // Only an expired lock can reach this point, since locked_account has already refused a live
    // one.
    if (user.locked_until) {
        // The lock is over: the next attempts count from zero again.
        user.locked_until.reset();
        user.failed_login_count = 0;
    }
    // A right password zeroes the counter, and the account is returned as counters so that record
    // stores the reset.
    if (right_password) {
        user.failed_login_count = 0;
        return Attempt{.counters = user, .entry = {.action = "auth.login.success", .user_id = user.id},
            .answer = core::accept(user, "OK")};
    }
    // Counting continues from the stored value. With a limit of 5, a fourth consecutive failure
    // gives 4 and only refuses; the fifth reaches 5, locks the account for ACCOUNT_LOCK_MINUTES
    // from now, and receives the lock message itself.
    ++user.failed_login_count;
    const bool locks = user.failed_login_count >= ACCOUNT_MAX_FAILS;
    if (locks)
        user.locked_until = now + std::chrono::minutes(ACCOUNT_LOCK_MINUTES);
    return Attempt{.counters = user,
        .entry = {.action = locks ? "auth.login.locked" : "auth.login.fail", .user_id = user.id,
            .details = ordered_json{{"failed_count", user.failed_login_count}}},
        .answer = refuse_login(locks ? "Compte verrouillé après " + std::to_string(ACCOUNT_MAX_FAILS) +
                    " tentatives. Réessayez dans " + std::to_string(ACCOUNT_LOCK_MINUTES) + " min."
                                     : "Identifiants incorrects")};
}

/// Settles a checked password against the account as it is now: another attempt may have locked, deactivated or
/// deleted it during the check.
Attempt settle(db::Session& session, std::int64_t user_id, const std::string& name, bool right_password)
{
    // The account is looked up by id, not by name. If it has vanished or been deactivated since
    // login read it, the attempt is answered like an unknown name.
    const std::optional<User> user = find_user(session, user_id);
    if (!user || !user->actif)
        return unknown_name(name);
    // The clock is read again because the password check may have taken noticeable time since
    // login read it.
    const core::DateTime now = core::now_utc();
    if (std::optional<Attempt> locked = locked_account(*user, now))
        return std::move(*locked);
    return checked_password(*user, right_password, now);
}

void store_login_state(db::Session& session, const User& user)
{
    // Only the two counter columns are written, so any other column changed meanwhile keeps its
    // value.
    SQLite::Statement update =
        session.prepare("UPDATE users SET failed_login_count = :count, locked_until = :locked WHERE id = :id");
    db::bind(update, ":count", user.failed_login_count);
    db::bind(update, ":locked", user.locked_until);
    db::bind(update, ":id", user.id);
    update.exec();
}

/// Writes the attempt that `decide` settles, counters and journal entry together, in one short transaction. On a
/// full disk the answer stands without them: staff can still sign in, and the log says what was not recorded.
core::Outcome<User> record(db::Session& session, const std::function<Attempt()>& decide)
{
    // attempt stays empty if decide throws, so a failure before the decision is always rethrown,
    // even on a full disk.
    std::optional<Attempt> attempt;
    try {
        db::Transaction tx(session);
        attempt = decide();
        // No counters means no row update, as for an unknown name or a locked account; only the
        // journal entry is written.
        if (attempt->counters)
            store_login_state(session, *attempt->counters);
        audit::log(attempt->entry, &session);
        tx.commit();
    } catch (const SQLite::Exception& e) {
        // Any other database error, or any error raised before decide has answered, propagates to
        // the caller.
        if (!attempt || !storage_errors::is_disk_full(e))
            throw;
        core::logger(AUTH_LOGGER)->warn("Tentative de connexion ({}) non enregistrée, disque plein : compteurs et "
                                        "journal ignorés ({})", attempt->entry.action, e.what());
    }
    // This line is reached only after a commit or after a full-disk error with attempt already
    // set, so attempt holds a value here.
    return std::move(attempt->answer);
}

} // namespace

core::Outcome<User> login(db::Session& session, const std::string& username, const std::string& password)
{
    // The name is trimmed once, and that trimmed form serves both the lookup and the journal
    // entry.
    const std::string name = core::trim(username);
    const std::optional<User> account = find_by_name(session, name);
    if (!account || !account->actif) {
        // Its result is ignored; only the time it takes matters.
        auth::check_sign_in_password(password, dummy_hash());
        return record(session, [&] { return unknown_name(name); });
    }
    // A locked account is refused before its password is checked. Attempts made during the lock
    // therefore cost no bcrypt time and leave the counter unchanged.
    if (std::optional<Attempt> locked = locked_account(*account, core::now_utc()))
        return record(session, [&] { return std::move(*locked); });
    // A quarter of a second of bcrypt: checked before the write lock is taken, or every other write would wait.
    const bool right_password = auth::check_sign_in_password(password, account->hashed_password);
    // The password result is carried into the transaction and settled there against a fresh read
    // of the account.
    return record(session, [&] { return settle(session, account->id, name, right_password); });
}

namespace {

// New accounts start active, with the language set to 'fr', a zero failure counter and created_at
// at the current UTC time. last_insert_id on the same session gives the new row's id.
std::int64_t insert_user(db::Session& session, const std::string& username, const std::string& hashed_password,
    const std::string& role, const std::optional<std::string>& nom, const std::optional<std::string>& prenom,
    const std::optional<std::string>& email, std::optional<std::int64_t> boutique_id)
{
    SQLite::Statement insert = session.prepare(
        "INSERT INTO users (username, email, hashed_password, role, nom, prenom, actif, lang, boutique_id, "
        "created_at, failed_login_count) VALUES (:username, :email, :hash, :role, :nom, :prenom, 1, 'fr', "
        ":boutique_id, :created_at, 0)");
    db::bind(insert, ":username", username);
    db::bind(insert, ":email", email);
    db::bind(insert, ":hash", hashed_password);
    db::bind(insert, ":role", role);
    db::bind(insert, ":nom", nom);
    db::bind(insert, ":prenom", prenom);
    db::bind(insert, ":boutique_id", boutique_id);
    db::bind(insert, ":created_at", core::now_utc());
    insert.exec();
    return session.last_insert_id();
}

/// Inserts the account and writes its "user.created" entry, inside the caller's write transaction.
User insert_with_journal(db::Session& session, const std::string& username, const std::string& hashed_password,
    const UserCreate& input)
{
    // When no nom is given, the username is stored as nom.
    const std::int64_t id = insert_user(session, username, hashed_password, input.role,
        input.nom ? input.nom : username, input.prenom, input.email, input.boutique_id);
    // An absent boutique is journaled as JSON null, so the entry always carries the key.
    const ordered_json boutique_id = input.boutique_id ? ordered_json(*input.boutique_id) : ordered_json(nullptr);
    ordered_json details = {{"username", username}, {"role", input.role}, {"boutique_id", boutique_id}};
    audit::log({.action = "user.created", .entity = "user", .entity_id = id, .details = std::move(details)}, &session);
    // Read back so the answer holds the columns the insert filled itself. The row was inserted
    // just above, in the caller's transaction.
    return *find_user(session, id);
}

fs::path initial_password_file()
{
    return core::config().data_dir / INITIAL_PASSWORD_FILE;
}

/// The generated password is no secret once its owner chose another: the file goes.
void forget_initial_password(const User& user)
{
    // Only the default administrator has an initial password file. The lower-cased name is
    // compared with DEFAULT_ADMIN_USERNAME.
    if (core::to_lower_ascii(user.username) != DEFAULT_ADMIN_USERNAME)
        return;
    // Removal errors, including a file already gone, are ignored; the password change has already
    // been committed.
    std::error_code ignored;
    fs::remove(initial_password_file(), ignored);
}

// Lists only the fields present in the update, and the password is never among them, so it does
// not reach the journal.
ordered_json changes_json(const UserUpdate& changes)
{
    ordered_json json = ordered_json::object();
    if (changes.nom)
        json["nom"] = *changes.nom;
    if (changes.role)
        json["role"] = *changes.role;
    if (changes.actif)
        json["actif"] = *changes.actif;
    if (changes.email)
        json["email"] = *changes.email;
    if (changes.phone)
        json["phone"] = *changes.phone;
    if (changes.prenom)
        json["prenom"] = *changes.prenom;
    if (changes.boutique_id)
        json["boutique_id"] = *changes.boutique_id;
    return json;
}

// Refuses only when the account is an admin and no other active admin exists. In that case
// deactivating it, or giving it any other role, is refused.
std::optional<std::string> last_admin_refusal(db::Session& session, const User& user, const UserUpdate& changes)
{
    if (user.role != permissions::ADMIN || count_active_admins(session, user.id) > 0)
        return std::nullopt;
    if (changes.actif && !*changes.actif)
        return "Impossible de désactiver le dernier administrateur actif";
    if (changes.role && *changes.role != permissions::ADMIN)
        return "Impossible de changer le rôle du dernier administrateur actif";
    return std::nullopt;
}

std::optional<std::string> update_refusal(db::Session& session, const User& user, const UserUpdate& changes)
{
    if (std::optional<std::string> refusal = last_admin_refusal(session, user, changes))
        return refusal;
    // Besides being valid, the new role must pass require_role against ASSIGNABLE_ROLES.
    if (changes.role && !permissions::require_role(*changes.role, permissions::ASSIGNABLE_ROLES))
        return "Rôle invalide (" + *changes.role + ")";
    return std::nullopt;
}

void apply_changes(db::Session& session, const User& user, const UserUpdate& changes,
    const std::optional<std::string>& new_hash)
{
    SQLite::Statement update = session.prepare(
        "UPDATE users SET nom = :nom, role = :role, actif = :actif, email = :email, phone = :phone, "
        "prenom = :prenom, boutique_id = :boutique_id, hashed_password = :hash WHERE id = :id");
    // Every column is rewritten. An absent change binds the stored value, so this single statement
    // covers any combination of fields.
    db::bind(update, ":nom", changes.nom ? changes.nom : user.nom);
    db::bind(update, ":role", changes.role.value_or(user.role));
    db::bind(update, ":actif", changes.actif.value_or(user.actif));
    db::bind(update, ":email", changes.email ? changes.email : user.email);
    db::bind(update, ":phone", changes.phone ? changes.phone : user.phone);
    db::bind(update, ":prenom", changes.prenom ? changes.prenom : user.prenom);
    db::bind(update, ":boutique_id", changes.boutique_id ? changes.boutique_id : user.boutique_id);
    // Without a new hash, the stored one is written back unchanged.
    db::bind(update, ":hash", new_hash.value_or(user.hashed_password));
    db::bind(update, ":id", user.id);
    update.exec();
}

void journal_update(db::Session& session, const User& user, const UserUpdate& changes)
{
    const auto journal = [&](const char* action, ordered_json details) {
        audit::log({.action = action, .entity = "user", .entity_id = user.id, .details = std::move(details)}, &session);
    };
    // An empty password counts as no change, as in update_user, so it gets no entry.
    if (changes.password && !changes.password->empty())
        journal("user.password_changed", ordered_json{{"username", user.username}});
    if (changes.role && *changes.role != user.role) {
        journal("user.role_changed",
            ordered_json{{"username", user.username}, {"from", user.role}, {"to", *changes.role}});
        // When the role changes, this entry replaces "user.updated", so other fields changed in
        // the same call get no separate entry.
        return;
    }
    if (const ordered_json changed = changes_json(changes); !changed.empty())
        journal("user.updated", ordered_json{{"username", user.username}, {"changes", changed}});
}

std::int64_t count_cash_sessions_opened(db::Session& session, std::int64_t user_id)
{
    SQLite::Statement query = session.prepare("SELECT COUNT(*) FROM cash_sessions WHERE opened_by_id = :id");
    db::bind(query, ":id", user_id);
    query.executeStep();
    return query.getColumn(0).getInt64();
}

// Checked in this order: own account, super administrator, last active admin, then cash history.
// The first match is the message returned.
std::optional<std::string> deletion_refusal(db::Session& session, const User& user, std::int64_t current_user_id)
{
    if (user.id == current_user_id)
        return "Vous ne pouvez pas supprimer votre propre compte";
    if (user.role == permissions::SUPER_ADMIN)
        return "Impossible de supprimer un super-administrateur";
    if (user.role == permissions::ADMIN && count_active_admins(session, user.id) == 0)
        return "Impossible de supprimer le dernier administrateur actif";
    // An account that has opened a cash session is kept for the accounting history, and the
    // message suggests deactivating it instead.
    if (const std::int64_t opened = count_cash_sessions_opened(session, user.id); opened > 0)
        return "Impossible : cet utilisateur a ouvert " + std::to_string(opened) +
            " session(s) de caisse (historique comptable conservé). Désactivez le compte à la place.";
    return std::nullopt;
}

} // namespace

core::Outcome<User> create_user(db::Session& session, const UserCreate& input)
{
    const std::string username = core::trim(input.username);
    // Checked after trimming, so a name made only of blanks is refused as empty.
    if (username.empty() || input.password.empty())
        return core::refuse<User>("Identifiant et mot de passe requis");
    if (!permissions::require_role(input.role, permissions::ASSIGNABLE_ROLES))
        return core::refuse<User>("Rôle invalide (" + input.role + ")");
    // Hashing takes a quarter of a second: done before the write lock is taken.
    const std::string hashed_password = auth::hash_password(input.password);
    // The duplicate check, the insert and the journal entry all run inside one transaction and
    // commit together.
    return storage_errors::write_or_refuse<User>("Erreur : ", [&] {
        db::Transaction tx(session);
        if (const std::optional<User> existing = find_by_name(session, username))
            return core::refuse<User>("L'utilisateur '" + existing->username + "' existe déjà");
        User user = insert_with_journal(session, username, hashed_password, input);
        tx.commit();
        return core::accept(std::move(user), "Utilisateur '" + username + "' créé");
    });
}

core::Outcome<> update_user(db::Session& session, std::int64_t user_id, const UserUpdate& changes)
{
    // An empty password string keeps the current one. Only a non-empty one is hashed, and that
    // happens before the transaction opens.
    const bool new_password = changes.password && !changes.password->empty();
    const std::optional<std::string> new_hash =
        new_password ? std::optional(auth::hash_password(*changes.password)) : std::nullopt;
    return storage_errors::write_or_refuse<std::monostate>("", [&] {
        db::Transaction tx(session);
        const std::optional<User> user = find_user(session, user_id);
        if (!user)
            return core::refuse("Utilisateur introuvable");
        if (const auto refusal = update_refusal(session, *user, changes))
            return core::refuse(*refusal);
        apply_changes(session, *user, changes, new_hash);
        journal_update(session, *user, changes);
        tx.commit();
        // The initial password file is removed only after the commit, so a refused or failed
        // update leaves it in place.
        if (new_password)
            forget_initial_password(*user);
        return core::accept("Mis à jour");
    });
}

core::Outcome<> delete_user(db::Session& session, std::int64_t user_id, std::int64_t current_user_id)
{
    return storage_errors::write_or_refuse<std::monostate>("", [&] {
        db::Transaction tx(session);
        const std::optional<User> user = find_user(session, user_id);
        if (!user)
            return core::refuse("Utilisateur introuvable");
        if (const auto refusal = deletion_refusal(session, *user, current_user_id))
            return core::refuse(*refusal);
        SQLite::Statement remove = session.prepare("DELETE FROM users WHERE id = :id");
        db::bind(remove, ":id", user_id);
        remove.exec();
        // The entry keeps the name and role, because the row itself is already gone.
        audit::log({.action = "user.deleted", .entity = "user", .entity_id = user_id,
                       .details = ordered_json{{"username", user->username}, {"role", user->role}}},
            &session);
        tx.commit();
        return core::accept("Utilisateur '" + user->username + "' supprimé");
    });
}

namespace {

// Twelve random bytes from OpenSSL, encoded as base64url without padding, give a 16-character
// password (96 bits / 6 bits per character).
std::string generated_password()
{
    std::array<unsigned char, 12> bytes{};
    // A failing random generator throws instead of returning a password.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("Impossible d'obtenir des octets aléatoires");
    return core::base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), core::Padding::Drop);
}

/// Writes the generated password where only the owner of the data directory can read it.
fs::path write_initial_password(const std::string& password)
{
    const fs::path file = initial_password_file();
    core::write_private_file(file, password + '\n');
    return file;
}

// Resets the role, activity, hash and lock fields in one statement, so the account can sign in
// straight away.
void restore_existing_default_admin(db::Session& session, const User& account, const std::string& password)
{
    const std::string hash = auth::hash_password(password);
    db::Transaction tx(session);
    SQLite::Statement update = session.prepare("UPDATE users SET role = 'admin', actif = 1, hashed_password = :hash, "
                                               "failed_login_count = 0, locked_until = NULL WHERE id = :id");
    db::bind(update, ":hash", hash);
    db::bind(update, ":id", account.id);
    update.exec();
    tx.commit();
    core::logger("orva")->info("Compte {} rétabli comme administrateur actif (ORVA_ADMIN_PASSWORD)", account.username);
}

void create_default_admin(db::Session& session, const std::string& password)
{
    const std::string hash = auth::hash_password(password);
    db::Transaction tx(session);
    insert_user(session, DEFAULT_ADMIN_USERNAME, hash, std::string(permissions::ADMIN), std::string("Kadrix"),
        std::string("Administrateur"), std::nullopt, std::nullopt);
    tx.commit();
}

} // namespace

// A secret never goes to a log or to standard output, and a fresh installation is better served by the setup
// wizard, so: no account at all and no ORVA_ADMIN_PASSWORD leaves the wizard open; ORVA_ADMIN_PASSWORD makes
// "kadrix" an active administrator with that password (creating it or restoring it); accounts without an active
// administrator get "kadrix" with a generated password written to an owner-only file of the data directory.
void ensure_default_admin()
{
    db::Session session;
    // Any active admin means there is nothing to do, and a given ORVA_ADMIN_PASSWORD is not
    // applied.
    if (count_active_admins(session) > 0)
        return;
    const std::optional<std::string> given = core::config().initial_admin_password;
    // An empty database with no given password is left to the setup wizard.
    if (!given && count_users(session) == 0)
        return;
    const std::optional<User> existing = find_by_name(session, DEFAULT_ADMIN_USERNAME);
    if (existing && given) {
        restore_existing_default_admin(session, *existing, *given);
        return;
    }
    // An existing default account with no given password is left as it is, and a warning explains
    // how to restore it.
    if (existing) {
        core::logger("orva")->warn("Aucun administrateur actif et le compte '{}' existe déjà : démarrez une fois avec "
                                   "ORVA_ADMIN_PASSWORD pour le rétablir comme administrateur actif",
            existing->username);
        return;
    }
    if (given) {
        create_default_admin(session, *given);
        return;
    }
    // The generated password goes only to the owner-only file; the banner prints the file's path,
    // never the password.
    const std::string password = generated_password();
    const fs::path file = write_initial_password(password);
    create_default_admin(session, password);
    core::print_banner({core::BANNER_RULE, "  ORVA — Compte admin créé", "  Identifiant         : kadrix",
        "  Mot de passe initial : dans le fichier " + file.string(), "  ⚠️  Changez-le dès la première connexion.",
        core::BANNER_RULE});
}

void ensure_super_admin()
{
    // An unset or blank variable does nothing.
    const std::string target = core::trim(core::env("ORVA_SUPER_ADMIN_USERNAME").value_or(""));
    if (target.empty())
        return;
    try {
        db::Session session;
        // The variable names the account exactly: no case folding here, unlike sign-in.
        const std::optional<User> user = query_one(session, "username = :username", ":username", target);
        if (!user) {
            core::print_banner({core::BANNER_RULE, "  ⚠️  ORVA — super_admin : utilisateur '" + target + "'",
                "     introuvable. La promotion sera retentée au prochain",
                "     démarrage. Vérifiez l'orthographe de la variable", "     ORVA_SUPER_ADMIN_USERNAME.",
                core::BANNER_RULE});
            return;
        }
        // An account that is already super_admin needs no write and gets no banner.
        if (user->role == "super_admin")
            return;
        db::Transaction tx(session);
        // Promotion also reactivates the account.
        SQLite::Statement promote = session.prepare("UPDATE users SET role = 'super_admin', actif = 1 WHERE id = :id");
        db::bind(promote, ":id", user->id);
        promote.exec();
        tx.commit();
        core::print_banner({core::BANNER_RULE, "  ⚡ ORVA — Promotion super_admin", "     Utilisateur : " + target,
            "     Rôle        : " + user->role + " → super_admin", "  ⚠️  Vous pouvez retirer la variable",
            "     ORVA_SUPER_ADMIN_USERNAME une fois la promotion faite.", core::BANNER_RULE});
    } catch (const std::exception& e) {
        // Any failure is printed and swallowed, so start-up carries on.
        std::cout << "❌ Erreur ensure_super_admin : " << e.what() << std::endl;
    }
}

bool is_first_run(db::Session& session)
{
    // A failed count answers true, as if no account existed, and the failure is logged.
    try {
        return count_users(session) == 0;
    } catch (const std::exception& e) {
        core::logger("orva.web")->warn("Comptage des comptes impossible : {}", e.what());
        return true;
    }
}

std::optional<User> create_first_account(db::Session& session, const UserCreate& input, const std::string& lang)
{
    const std::string username = core::trim(input.username);
    // Hashing takes a quarter of a second: done before the write lock is taken.
    const std::string hashed_password = auth::hash_password(input.password);
    db::Transaction tx(session);
    // The count is read inside the transaction. If any account exists, nothing is inserted and the
    // transaction is not committed.
    if (count_users(session) > 0)
        return std::nullopt;
    User user = insert_with_journal(session, username, hashed_password, input);
    // Only "fr" and "en" are applied; any other value keeps the 'fr' that insert_user stores.
    if (lang == "fr" || lang == "en") {
        set_lang(session, user.id, lang);
        user.lang = lang;
    }
    tx.commit();
    return user;
}

// Stores the language as given, without checking it; create_first_account filters it before
// calling.
void set_lang(db::Session& session, std::int64_t user_id, const std::string& lang)
{
    db::Transaction tx(session);
    SQLite::Statement update = session.prepare("UPDATE users SET lang = :lang WHERE id = :id");
    db::bind(update, ":lang", lang);
    db::bind(update, ":id", user_id);
    update.exec();
    tx.commit();
}

} // namespace user_service
