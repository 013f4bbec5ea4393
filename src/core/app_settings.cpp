#include "core/app_settings.h"

#include <system_error>

#include "core/config.h"
#include "core/countries.h"
#include "core/json_file.h"
#include "core/logging.h"
#include "core/text.h"

namespace core {

namespace {

constexpr const char* LOGGER = "orva.settings";

std::string file_text(const nlohmann::ordered_json& file, const char* key)
{
    const auto it = file.find(key);
    if (it == file.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

std::string first_non_empty(const char* env_name, const nlohmann::ordered_json& file, const char* key,
    const std::string& fallback)
{
    if (auto from_env = env_non_empty(env_name))
        return *from_env;
    if (std::string from_file = file_text(file, key); !from_file.empty())
        return from_file;
    return fallback;
}

std::string currency_fallback()
{
    const std::string& currency = config().currency;
    return currency.empty() ? "FCFA" : currency;
}

} // namespace

std::filesystem::path settings_file()
{
    return config().data_dir / "app_settings.json";
}

GeneralSettings get_settings()
{
    const nlohmann::ordered_json file = read_json_object(settings_file(), LOGGER);
    return GeneralSettings{
        .default_country_code = first_non_empty("ORVA_DEFAULT_COUNTRY_CODE", file, "default_country_code", "+225"),
        .default_currency = first_non_empty("ORVA_DEFAULT_CURRENCY", file, "default_currency", currency_fallback()),
        .default_country = first_non_empty("ORVA_DEFAULT_COUNTRY", file, "default_country", "CI"),
    };
}

std::string get_default_country_code()
{
    return get_settings().default_country_code;
}

std::string get_default_currency()
{
    return get_settings().default_currency;
}

std::string get_default_country()
{
    return get_settings().default_country;
}

Outcome<> save_settings(const std::optional<std::string>& default_country_code,
    const std::optional<std::string>& default_currency, const std::optional<std::string>& default_country)
{
    nlohmann::ordered_json content = read_json_object(settings_file(), LOGGER);
    if (default_country_code) {
        const auto prefix = normalize_phone_code(*default_country_code);
        if (!prefix)
            return refuse("Code pays invalide. Format attendu : '+225', '225' ou '00225'. Maximum 4 chiffres.");
        content["default_country_code"] = *prefix;
    }
    if (default_currency) {
        const std::string currency = trim(*default_currency);
        if (currency.empty())
            return refuse("La devise par défaut ne peut pas être vide.");
        if (!is_valid_currency(currency))
            logger(LOGGER)->info("Devise '{}' non listée dans CURRENCIES (acceptée)", currency);
        content["default_currency"] = utf8_length(currency) <= 4 ? to_upper_utf8(currency) : currency;
    }
    if (default_country) {
        const std::string country = to_upper_utf8(trim(*default_country));
        if (!country.empty() && !is_valid_country(country))
            return refuse("Code pays ISO2 inconnu : '" + country + "'. Utilisez la liste déroulante.");
        content["default_country"] = country;
    }
    try {
        write_json_object(settings_file(), content);
    } catch (const std::system_error& e) {
        return refuse(std::string("Impossible d'écrire le fichier : ") + e.code().message());
    }
    return accept("Paramètres enregistrés");
}

} // namespace core
