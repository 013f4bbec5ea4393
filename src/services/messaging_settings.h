#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/outcome.h"
#include "outside/orvasms_client.h"
#include "outside/termii_client.h"
#include "outside/twilio_client.h"

// The settings of the three message providers, edited at run time by the administrator. Each key comes from its
// environment variable when set and not empty, else from the provider's file in the data directory, else its
// default; nothing is cached, so the next message sees a saved change. The files hold secrets: each is written
// owner-only and in one step (a crash leaves the old file or the new one), and the secrets only ever leave this
// store masked or towards their provider.
namespace messaging_settings {

inline constexpr const char* TERMII_FILE = "termii.json";
inline constexpr const char* ORVASMS_FILE = "orvasms.json";
inline constexpr const char* TWILIO_FILE = "twilio.json";

inline constexpr int ORVASMS_MIN_TIMEOUT = 2;
inline constexpr int ORVASMS_MAX_TIMEOUT = 60;

/// Sixteen "•" followed by the secret's last four characters; empty for no secret.
std::string mask_secret(std::string_view secret);

// ---- Termii ("termii.json"; TERMII_API_KEY, TERMII_SENDER_SMS, TERMII_SENDER_WHATSAPP, TERMII_CHANNEL,
// TERMII_BASE_URL).

outside::TermiiConfig termii_config();

/// The Termii form. An absent key keeps the key in force.
struct TermiiInput {
    std::optional<std::string> api_key;
    std::string sender_sms;
    std::string sender_whatsapp;
    std::string channel_sms;
    std::string base_url;
};

/// Writes the whole file, values trimmed ("generic" for an empty route). Refuses a key shorter than 20 characters
/// ("La clé API Termii semble trop courte."), a route other than "generic" and "dnd", and a failed write; a refusal
/// leaves the file as it was.
core::Outcome<> save_termii(const TermiiInput& input);
/// Deletes the file; true when there was one.
bool clear_termii();
/// Sends the Termii page's test message, accents kept even by SMS, to the number brought to international form
/// with the default calling code; straight to Termii, whatever the dispatcher would choose, and without log.
/// Refuses an empty number ("Renseignez un numéro de test.") and reports the send's failure.
core::Outcome<> send_termii_test(std::string_view phone, outside::Channel channel);

// ---- ORVA SMS gateway ("orvasms.json"; ORVA_SMS_URL, ORVA_SMS_TOKEN, ORVA_SMS_TIMEOUT).

outside::OrvaSmsConfig orvasms_config();

/// The gateway form. An absent token keeps the token in force; an absent or 0 time-out means 8 seconds.
struct OrvaSmsInput {
    std::string base_url;
    std::optional<std::string> token;
    std::optional<long long> timeout;
};

/// Writes the whole file: the address trimmed without trailing "/", the time-out held between 2 and 60. Refuses
/// an address that is not http:// or https://, an address without token, and a failed write.
core::Outcome<> save_orvasms(const OrvaSmsInput& input);
bool clear_orvasms();
/// Sends the gateway page's test SMS straight through the gateway, without log. Refuses an empty number.
core::Outcome<> send_orvasms_test(std::string_view phone);

// ---- Twilio ("twilio.json"; TWILIO_ACCOUNT_SID, TWILIO_AUTH_TOKEN, TWILIO_FROM_SMS, TWILIO_FROM_WHATSAPP; the API
// address from TWILIO_BASE_URL only, never from the file).

outside::TwilioConfig twilio_config();

/// The Twilio form. An absent token keeps the token in force.
struct TwilioInput {
    std::string account_sid;
    std::optional<std::string> auth_token;
    std::string from_sms;
    std::string from_whatsapp;
};

/// Writes the whole file, values trimmed. Refuses, in this order, a SID not beginning with "AC", a SID shorter
/// than 30 characters, a token shorter than 20, and a failed write.
core::Outcome<> save_twilio(const TwilioInput& input);
bool clear_twilio();

} // namespace messaging_settings
