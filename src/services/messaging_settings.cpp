/*
 * Keeps the settings of three message senders in JSON object files of the data directory, one file
 * each. The config readers take each key from an environment variable, then the file, then a
 * default, and they read the file again on every call. The save functions check the form's input,
 * keep the current secret when the form leaves it out, and replace the whole file; clearing
 * deletes the file. The test sends read the config, normalise the number with the default calling
 * code and turn the sender's result into an outcome message.
 */
#include "services/messaging_settings.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/config.h"
#include "core/json_file.h"
#include "core/text.h"
#include "services/message_texts.h"

namespace messaging_settings {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

constexpr const char* LOGGER = "orva.messaging";
// The mask is always sixteen dots, whatever the secret's length; only the tail after it varies.
constexpr std::size_t MASK_LENGTH = 16;
constexpr std::size_t VISIBLE_SECRET_CHARACTERS = 4;
// These minimum lengths count UTF-8 characters, not bytes, through shorter_than.
constexpr std::size_t MIN_TERMII_KEY_LENGTH = 20;
constexpr std::size_t MIN_TWILIO_SID_LENGTH = 30;
constexpr std::size_t MIN_TWILIO_TOKEN_LENGTH = 20;

fs::path file_of(const char* name)
{
    return core::config().data_dir / name;
}

json read_settings(const char* name)
{
    return core::read_json_object(file_of(name), LOGGER);
}

/// One key, trimmed: the environment variable when set and not empty, else the file's value when it is a text
/// that is not empty or a number, else the fallback.
std::string setting(const char* env_name, const json& file, const char* key, std::string_view fallback = {})
{
    // An environment variable always wins over the file, so a value saved while its variable is
    // set has no effect until the variable is unset. A file text of blanks only comes back empty,
    // not as the fallback, because emptiness is tested before trimming.
    if (const std::optional<std::string> from_env = core::env_non_empty(env_name))
        return core::trim(*from_env);
    const auto it = file.find(key);
    if (it != file.end() && it->is_string() && !it->get<std::string>().empty())
        return core::trim(it->get<std::string>());
    // A number in the file is returned as its JSON text: 30 gives "30" and 2.5 gives "2.5". Null,
    // a boolean or an object gives the fallback.
    if (it != file.end() && it->is_number())
        return it->dump();
    return std::string(fallback);
}

/// Saving replaces the whole file.
core::Outcome<> write_settings(const char* name, const json& content, std::string success)
{
    // Only std::system_error becomes a refusal; any other exception reaches the caller.
    try {
        core::write_json_object(file_of(name), content);
    } catch (const std::system_error& e) {
        return core::refuse(std::string("Impossible d'écrire le fichier : ") + e.what());
    }
    return core::accept(std::move(success));
}

bool clear_settings(const char* name)
{
    std::error_code error;
    // The error_code overload answers false for a missing or undeletable file instead of throwing.
    return fs::remove(file_of(name), error);
}

bool shorter_than(std::string_view text, std::size_t length)
{
    return core::utf8_length(text) < length;
}

constexpr std::string_view NO_TEST_NUMBER = "Renseignez un numéro de test.";

core::Outcome<> test_send_failure(const std::string& number, const outside::SendResult& result)
{
    return core::refuse("Échec de l'envoi à " + number + " : " + result.error);
}

/// A time-out held between 2 and 60 seconds.
int held_timeout(long long seconds)
{
    // Clamping is done in long long before the cast, so 300 gives 60 and a huge value cannot
    // overflow int.
    return static_cast<int>(std::clamp<long long>(seconds, ORVASMS_MIN_TIMEOUT, ORVASMS_MAX_TIMEOUT));
}

} // namespace

std::string mask_secret(std::string_view secret)
{
    if (secret.empty())
        return {};
    std::string masked;
    for (std::size_t i = 0; i < MASK_LENGTH; ++i)
        masked += "•";
    const std::size_t length = core::utf8_length(secret);
    const std::size_t hidden = length > VISIBLE_SECRET_CHARACTERS ? length - VISIBLE_SECRET_CHARACTERS : 0;
    // Counts and cuts in characters, so a multi-byte character is never split: "abcdefgh" hides 4
    // characters and gives sixteen dots then "efgh". A secret of 4 characters or fewer is shown
    // whole after the dots.
    return masked + std::string(secret.substr(core::utf8_prefix(secret, hidden).size()));
}

// ---- Termii.

outside::TermiiConfig termii_config()
{
    const json file = read_settings(TERMII_FILE);
    return outside::TermiiConfig{.api_key = setting("TERMII_API_KEY", file, "api_key"),
        .sender_sms = setting("TERMII_SENDER_SMS", file, "sender_sms"),
        .sender_whatsapp = setting("TERMII_SENDER_WHATSAPP", file, "sender_whatsapp"),
        .channel_sms = setting("TERMII_CHANNEL", file, "channel_sms", outside::TERMII_ROUTE_GENERIC),
        .base_url = setting("TERMII_BASE_URL", file, "base_url", outside::TERMII_DEFAULT_BASE_URL)};
}

core::Outcome<> save_termii(const TermiiInput& input)
{
    // An absent key keeps the one in force; it may come from the environment, and it is then
    // written into the file. An empty key passes, since only a non-empty key is checked.
    const std::string api_key = core::trim(input.api_key.value_or(termii_config().api_key));
    if (!api_key.empty() && shorter_than(api_key, MIN_TERMII_KEY_LENGTH))
        return core::refuse("La clé API Termii semble trop courte.");
    std::string route = core::trim(input.channel_sms);
    if (!route.empty() && route != outside::TERMII_ROUTE_GENERIC && route != outside::TERMII_ROUTE_DND)
        return core::refuse("Le canal SMS doit être 'generic' (numérique) ou 'dnd' (transactionnel).");
    // An empty route is stored as the generic one.
    if (route.empty())
        route = outside::TERMII_ROUTE_GENERIC;
    // The senders and the base URL are stored trimmed but unchecked; an empty base URL reads back
    // as the default, because setting ignores empty texts.
    const json content = {{"api_key", api_key}, {"sender_sms", core::trim(input.sender_sms)},
        {"sender_whatsapp", core::trim(input.sender_whatsapp)}, {"channel_sms", route},
        {"base_url", core::trim(input.base_url)}};
    return write_settings(TERMII_FILE, content, "Configuration Termii enregistrée");
}

bool clear_termii()
{
    return clear_settings(TERMII_FILE);
}

core::Outcome<> send_termii_test(std::string_view phone, outside::Channel channel)
{
    // A blank number is refused before any settings are read or anything is sent.
    if (core::trim(phone).empty())
        return core::refuse(std::string(NO_TEST_NUMBER));
    // No calling code is passed, so the general settings' default, else "+225", applies.
    const std::string number = message_texts::normalize_phone(phone);
    const outside::SendResult result = outside::send_termii(termii_config(), number,
        "ORVA : message de test. Votre configuration Termii fonctionne. Ne pas répondre.", channel);
    if (!result.success)
        return test_send_failure(number, result);
    return core::accept(
        "Message de test envoyé à " + number + " (id " + result.provider_id.value_or("—") + ").");
}

// ---- ORVA SMS gateway.

outside::OrvaSmsConfig orvasms_config()
{
    const json file = read_settings(ORVASMS_FILE);
    // A missing or non-integer value gives the default. Even the default goes through
    // held_timeout, so the config always holds a clamped value.
    const std::optional<long long> timeout = core::parse_int(setting("ORVA_SMS_TIMEOUT", file, "timeout"));
    return outside::OrvaSmsConfig{
        .base_url = outside::without_trailing_slashes(setting("ORVA_SMS_URL", file, "base_url")),
        .token = setting("ORVA_SMS_TOKEN", file, "token"),
        .timeout = held_timeout(timeout.value_or(outside::ORVASMS_DEFAULT_TIMEOUT))};
}

core::Outcome<> save_orvasms(const OrvaSmsInput& input)
{
    const std::string base_url = outside::without_trailing_slashes(core::trim(input.base_url));
    const std::string token = core::trim(input.token.value_or(orvasms_config().token));
    if (!base_url.empty() && !core::starts_with(base_url, "http://") && !core::starts_with(base_url, "https://"))
        return core::refuse("L'adresse doit commencer par http:// ou https://");
    // A token is required only when an address is given; with both empty, the saved gateway has
    // nothing set.
    if (!base_url.empty() && token.empty())
        return core::refuse("Le jeton d'API est obligatoire (ORVA SMS → Paramètres).");
    const long long timeout = input.timeout.value_or(0);
    const json content = {{"base_url", base_url}, {"token", token},
        {"timeout", timeout == 0 ? outside::ORVASMS_DEFAULT_TIMEOUT : held_timeout(timeout)}};
    return write_settings(ORVASMS_FILE, content, "Passerelle ORVA SMS enregistrée");
}

bool clear_orvasms()
{
    return clear_settings(ORVASMS_FILE);
}

core::Outcome<> send_orvasms_test(std::string_view phone)
{
    if (core::trim(phone).empty())
        return core::refuse(std::string(NO_TEST_NUMBER));
    const std::string number = message_texts::normalize_phone(phone);
    const outside::SendResult result = outside::send_orvasms(orvasms_config(), number,
        "ORVA : message de test. Votre passerelle SMS fonctionne. Ne pas repondre.", outside::Channel::Sms);
    if (!result.success)
        return test_send_failure(number, result);
    return core::accept("Message mis en file pour " + number + " (" + result.provider_id.value_or("") +
        "). Le téléphone appairé l'envoie dans les secondes qui suivent.");
}

// ---- Twilio.

outside::TwilioConfig twilio_config()
{
    const json file = read_settings(TWILIO_FILE);
    return outside::TwilioConfig{.account_sid = setting("TWILIO_ACCOUNT_SID", file, "account_sid"),
        .auth_token = setting("TWILIO_AUTH_TOKEN", file, "auth_token"),
        .from_sms = setting("TWILIO_FROM_SMS", file, "from_sms"),
        .from_whatsapp = setting("TWILIO_FROM_WHATSAPP", file, "from_whatsapp"),
        .api_url = core::trim(core::env_non_empty("TWILIO_BASE_URL").value_or(
            std::string(outside::TWILIO_DEFAULT_API_URL)))};
}

core::Outcome<> save_twilio(const TwilioInput& input)
{
    const std::string& sid = input.account_sid;
    // The checks see the SID and the token untrimmed; trimming applies only to what is written. An
    // empty SID skips both SID checks.
    const std::string token = input.auth_token.value_or(twilio_config().auth_token);
    if (!sid.empty() && !core::starts_with(sid, "AC"))
        return core::refuse("L'Account SID Twilio doit commencer par 'AC'");
    if (!sid.empty() && shorter_than(sid, MIN_TWILIO_SID_LENGTH))
        return core::refuse("L'Account SID semble trop court");
    if (!token.empty() && shorter_than(token, MIN_TWILIO_TOKEN_LENGTH))
        return core::refuse("Le token d'authentification semble trop court");
    const json content = {{"account_sid", core::trim(sid)}, {"auth_token", core::trim(token)},
        {"from_sms", core::trim(input.from_sms)}, {"from_whatsapp", core::trim(input.from_whatsapp)}};
    return write_settings(TWILIO_FILE, content, "Configuration Twilio enregistrée");
}

bool clear_twilio()
{
    return clear_settings(TWILIO_FILE);
}

} // namespace messaging_settings
