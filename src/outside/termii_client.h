#pragma once

#include <string>
#include <string_view>

#include "core/outcome.h"
#include "outside/message_provider.h"

// Termii's SMS API: SMS on a "generic" or "dnd" route, and WhatsApp through a registered business number. The API
// key travels in the JSON body of a send and in the query of a balance request.
namespace outside {

/// Termii's documented regional API address.
inline constexpr std::string_view TERMII_DEFAULT_BASE_URL = "https://api.ng.termii.com";
inline constexpr std::string_view TERMII_ROUTE_GENERIC = "generic";
inline constexpr std::string_view TERMII_ROUTE_DND = "dnd";

struct TermiiConfig {
    std::string api_key;
    std::string sender_sms;
    std::string sender_whatsapp;
    /// The SMS route: "generic" or "dnd".
    std::string channel_sms = std::string(TERMII_ROUTE_GENERIC);
    std::string base_url = std::string(TERMII_DEFAULT_BASE_URL);

    bool configured() const { return !api_key.empty(); }
};

/// POSTs the message to "/api/sms/send" (15 s). Fails without a call when there is no key or no sender for the
/// channel. The number is sent without its "+".
SendResult send_termii(const TermiiConfig& config, std::string_view number, std::string_view text, Channel channel);

/// Asks for the account's balance (15 s): the key is checked and nothing is sent.
core::Outcome<> test_termii(const TermiiConfig& config);

} // namespace outside
