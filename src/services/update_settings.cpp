/*
 * Reads and stores the address of the update server. A non-empty environment variable takes
 * precedence over the settings file. save_update_server checks the value, then rewrites the whole
 * settings object with the key set or erased, so the file's other keys are written back as they
 * were read.
 */
#include "services/update_settings.h"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/app_settings.h"
#include "core/config.h"
#include "core/json_file.h"
#include "core/text.h"

namespace update_settings {

namespace {

constexpr const char* LOGGER = "orva.updates";
constexpr std::string_view HTTPS = "https://";

bool has_space(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return core::is_space(c); });
}

} // namespace

std::optional<std::string> https_address(std::string_view text)
{
    std::string address = core::trim(text);
    while (address.ends_with('/'))
        address.pop_back();
    // The scheme in any case, as browsers take it; a host must follow, and no blank that would cut the address.
    if (!core::starts_with(core::to_lower_ascii(address), HTTPS) || address.size() == HTTPS.size() ||
        address[HTTPS.size()] == '/' || has_space(address))
        return std::nullopt;
    return address;
}

UpdateServer update_server()
{
    // A non-empty environment value is trimmed and flagged from_environment, and the settings file
    // is not read at all.
    if (const std::optional<std::string> from_env = core::env_non_empty(URL_VARIABLE))
        return UpdateServer{.url = core::trim(*from_env), .from_environment = true};
    const nlohmann::ordered_json file = core::read_json_object(core::settings_file(), LOGGER);
    const auto it = file.find(URL_KEY);
    // A missing key or a value that is not a string gives an empty url, which means updates are
    // off.
    if (it == file.end() || !it->is_string())
        return {};
    return UpdateServer{.url = core::trim(it->get<std::string>())};
}

std::filesystem::path ca_file()
{
    // An unset or empty variable gives an empty path, which the header reads as using the system's
    // authorities.
    return core::env_non_empty(CA_FILE_VARIABLE).value_or("");
}

core::Outcome<> save_update_server(std::string_view value)
{
    // A blank value erases the key and turns updates off. Any other value must pass https_address,
    // and the stored form is that normalized result: trimmed, with no trailing slash.
    const bool blank = core::trim(value).empty();
    const std::optional<std::string> address = https_address(value);
    if (!blank && !address)
        return core::refuse(HTTPS_ONLY);
    nlohmann::ordered_json content = core::read_json_object(core::settings_file(), LOGGER);
    if (blank)
        content.erase(URL_KEY);
    else
        content[URL_KEY] = *address;
    // A write failure becomes a refusal carrying the system error's text instead of an exception
    // reaching the page.
    try {
        core::write_json_object(core::settings_file(), content);
    } catch (const std::system_error& e) {
        return core::refuse(std::string("Impossible d'écrire le fichier : ") + e.code().message());
    }
    return core::accept(blank ? "Mises à jour désactivées" : "Serveur de mises à jour enregistré");
}

} // namespace update_settings
