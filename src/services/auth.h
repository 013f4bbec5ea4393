#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace auth {

/// A new bcrypt hash ("$2b$", cost 12, fresh random salt) of the password's UTF-8 bytes.
std::string hash_password(std::string_view plain);
/// True when the bcrypt check succeeds; false when either side is empty or the stored hash is malformed.
bool verify_password(std::string_view plain, std::string_view hashed);

/// More sign-ins wait for their password check than the queue holds. The message is French, for the visitor.
class SignInBusy : public std::runtime_error {
public:
    SignInBusy();
};

/// Runs expensive checks, at most `concurrent` at once; up to `waiting` more wait their turn, and any beyond are
/// refused at once with SignInBusy. A bcrypt check takes a core for a quarter of a second: unbounded, a loop of
/// sign-ins would take every core and every request worker.
class CheckGate {
public:
    CheckGate(int concurrent, int waiting);

    bool run(const std::function<bool()>& check);
    /// How many checks wait for their turn now.
    int waiting() const;

private:
    const int m_concurrent;
    const int m_max_waiting;
    mutable std::mutex m_mutex;
    std::condition_variable m_turn;
    int m_running = 0;
    int m_waiting = 0;
};

/// Checks a sign-in's password through the process's gate: one check per processor core at once, twice as many
/// waiting. Throws SignInBusy beyond that.
bool check_sign_in_password(std::string_view plain, std::string_view hashed);
/// How many sign-in password checks this process has run. A refusal must cost one check whether or not the name
/// exists, or its time would tell which names do.
std::uint64_t sign_in_checks_run();

/// The signed session token of a user, issued at `issued_at`: "{id}.{time}.{signature}".
std::string make_session_token(std::int64_t user_id, core::DateTime issued_at = core::now_utc());
/// The user id of a valid token: signed with this installation's key, between 0 and the session lifetime old,
/// and whose first part is a decimal integer. Nothing for any other token.
std::optional<std::int64_t> read_session_token(std::string_view token, core::DateTime now = core::now_utc());

} // namespace auth
