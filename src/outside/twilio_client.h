#pragma once

#include <string>
#include <string_view>

#include "core/outcome.h"
#include "outside/message_provider.h"

// Twilio's published REST interface (version 2010-04-01): messages are created with a body, a sender and a
// recipient, and the account can be fetched; every request is authenticated by the account SID and the auth token
// (HTTP basic authentication).
namespace outside {

inline constexpr std::string_view TWILIO_DEFAULT_API_URL = "https://api.twilio.com";

struct TwilioConfig {
    std::string account_sid;
    std::string auth_token;
    std::string from_sms;
    /// Without the "whatsapp:" prefix.
    std::string from_whatsapp;
    /// Twilio's API address.
    std::string api_url = std::string(TWILIO_DEFAULT_API_URL);

    bool configured() const { return !account_sid.empty() && !auth_token.empty(); }
};

/// Creates the message (15 s); a WhatsApp message has both addresses prefixed "whatsapp:". Fails without a call
/// when the credentials or the channel's sender are missing. The provider id is the message's SID.
SendResult send_twilio(const TwilioConfig& config, std::string_view number, std::string_view text, Channel channel);

/// Fetches the account (15 s): its name and status prove the credentials. Sends nothing.
core::Outcome<> test_twilio(const TwilioConfig& config);

} // namespace outside
