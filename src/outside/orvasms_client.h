#pragma once

#include <string>
#include <string_view>

#include "core/outcome.h"
#include "outside/message_provider.h"

// The ORVA SMS gateway: a console on the shop's network that sends SMS through the SIM card of a paired Android
// phone. It sends SMS only. Its requests carry the console's token and a browser's user agent.
namespace outside {

/// The user agent of every request to the console.
inline constexpr std::string_view ORVASMS_USER_AGENT =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 "
    "Safari/537.36";
inline constexpr int ORVASMS_DEFAULT_TIMEOUT = 8;

struct OrvaSmsConfig {
    /// The console's address (scheme, host and port), without trailing "/"; empty: no call is ever made.
    std::string base_url;
    std::string token;
    /// Seconds, 2 to 60.
    int timeout = ORVASMS_DEFAULT_TIMEOUT;

    /// Both the address and the token are set.
    bool configured() const { return !base_url.empty() && !token.empty(); }
};

/// POSTs the SMS to "/api/envoi". Fails without a call for WhatsApp ("La passerelle ORVA SMS n'envoie que des SMS
/// (le WhatsApp passe par Termii).") and for missing settings; the provider id is "orvasms:" and the console's id.
SendResult send_orvasms(const OrvaSmsConfig& config, std::string_view number, std::string_view text, Channel channel);

/// Asks for the status of message 0, which does not exist: a 404 proves the console reachable and the token
/// accepted, a 401 that the token is refused. Sends nothing.
core::Outcome<> test_orvasms(const OrvaSmsConfig& config);

} // namespace outside
