/*
 * Reads the tracking assistant's settings afresh at each call and derives from them the token, the
 * number in international form, the number as shown, and a click-to-chat link. Each public
 * function loads the settings file once through agent_file, then asks agent_setting for each
 * value, which prefers the environment variable to the file's key. numero_affiche and lien both
 * start from numero_international, which answers nothing without a token, so no number is shown or
 * linked while the assistant's door is closed.
 */
#include "services/suivi_whatsapp.h"

#include <nlohmann/json.hpp>

#include "core/config.h"
#include "core/files.h"
#include "core/logging.h"
#include "core/text.h"
#include "services/message_texts.h"

namespace suivi_whatsapp {

namespace {

using json = nlohmann::ordered_json;

constexpr std::size_t MIN_DIGITS = 8;
constexpr std::string_view IVORIAN_DIGITS = "225";
// An Ivorian number in international form: the three digits "225", then ten national digits, 3 +
// 10 = 13.
constexpr std::size_t IVORIAN_LENGTH = 13;

/// The settings file, or an empty object when it is missing, unreadable or not a JSON object; the warning names what
/// the caller gives up for want of a readable file.
json agent_file(std::string_view unreadable_warning)
{
    const std::filesystem::path file = core::config().data_dir / AGENT_FILE;
    std::error_code error;
    // A missing file is an ordinary case (settings from the environment only), so it returns
    // without a warning; the error_code form does not throw, and an error here counts as a missing
    // file.
    if (!std::filesystem::exists(file, error))
        return json::object();
    const std::optional<std::string> content = core::read_file(file);
    // With exceptions off (the third argument), malformed text gives a discarded value instead of
    // throwing, and is_object rejects it like an unreadable file.
    json value = content ? json::parse(*content, nullptr, false) : json();
    if (value.is_object())
        return value;
    core::logger("orva.agent")->warn(unreadable_warning);
    return json::object();
}

/// The first non-empty of the environment variable and the file's key, trimmed.
std::string agent_setting(const char* env_name, const json& file, const char* key)
{
    // A variable holding only blanks is empty once trimmed, so it falls through to the file.
    if (const std::optional<std::string> from_env = core::env_non_empty(env_name))
        if (std::string value = core::trim(*from_env); !value.empty())
            return value;
    const auto it = file.find(key);
    // A key holding a number or any other non-string counts as absent rather than being converted.
    return it != file.end() && it->is_string() ? core::trim(it->get<std::string>()) : std::string();
}

} // namespace

std::string jeton()
{
    const json file = agent_file("agent_whatsapp.json illisible : accès agent fermé");
    return agent_setting("ORVA_AGENT_TOKEN", file, "token");
}

std::string numero_international()
{
    const json file = agent_file("agent_whatsapp.json illisible : pas de mention du numéro de suivi");
    // Without a token the number is withheld as well, even when one is configured.
    if (agent_setting("ORVA_AGENT_TOKEN", file, "token").empty())
        return {};
    const std::string digits = message_texts::digits_of(agent_setting("ORVA_AGENT_NUMERO", file, "numero"));
    return digits.size() < MIN_DIGITS ? std::string() : digits;
}

std::string numero_affiche()
{
    const std::string digits = numero_international();
    if (digits.empty())
        return {};
    if (!core::starts_with(digits, IVORIAN_DIGITS) || digits.size() != IVORIAN_LENGTH)
        return "+" + digits;
    std::string shown;
    // Starts at 13 - 10 = 3, past the "225", and takes five pairs: "2250700000000" gives "07 00 00
    // 00 00".
    for (std::size_t at = IVORIAN_LENGTH - 10; at < IVORIAN_LENGTH; at += 2)
        shown += (shown.empty() ? "" : " ") + digits.substr(at, 2);
    return shown;
}

std::string lien(std::optional<std::string_view> reference)
{
    const std::string digits = numero_international();
    if (digits.empty())
        return {};
    // With a reference the prepared message names it; without one the same sentence ends right
    // after "réparation".
    const std::string text = reference ? "Bonjour, je voudrais des nouvelles de ma réparation " + std::string(*reference) + "."
                                       : std::string("Bonjour, je voudrais des nouvelles de ma réparation.");
    return message_texts::whatsapp_chat_link(digits, text);
}

} // namespace suivi_whatsapp
