/*
 * Builds the FNE settings afresh at each call. get_fne_config reads the JSON file in the data
 * directory once, then takes each key from its environment variable, else from the file's text or
 * number, else a default. Each read_ helper normalises one key; the mode and the rate log a
 * warning when they fall back. guard_consistency runs last and switches the mode off when it
 * contradicts the address's host. fne_active and fne_officielle each rebuild the whole
 * configuration, so two calls may see different files.
 */
#include "services/fne_settings.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/config.h"
#include "core/json_file.h"
#include "core/logging.h"
#include "core/text.h"

namespace fne_settings {

namespace {

constexpr const char* LOGGER = "orva.fne";

/// One key's raw value: the environment variable when set and not empty, else the file's value (a text, or a
/// number written as text), else nothing.
std::optional<std::string> raw_value(const char* env_name, const nlohmann::ordered_json& file, const char* key)
{
    // The environment always wins over the file, key by key, so a deployment can override a single
    // setting.
    if (std::optional<std::string> from_env = core::env_non_empty(env_name))
        return from_env;
    const auto it = file.find(key);
    if (it == file.end())
        return std::nullopt;
    // An empty string in the file counts as absent, so the key's default applies.
    if (it->is_string() && !it->get<std::string>().empty())
        return it->get<std::string>();
    // A number such as 18 is dumped back to the text "18", so read_taux_taxe parses it like a
    // typed value; booleans, arrays, objects and null are ignored.
    if (it->is_number())
        return it->dump();
    return std::nullopt;
}

std::string read_mode(const std::optional<std::string>& raw)
{
    // Absent means "off"; case and surrounding spaces are ignored, so " Test " gives "test".
    const std::string mode = core::to_lower_ascii(core::trim(raw.value_or(std::string(MODE_OFF))));
    if (mode == MODE_OFF || mode == MODE_TEST || mode == MODE_PRODUCTION)
        return mode;
    core::logger(LOGGER)->warn("Mode FNE inconnu ('{}') : le dispositif reste désactivé.", mode);
    return std::string(MODE_OFF);
}

std::string read_base_url(const std::optional<std::string>& raw, const std::string& mode)
{
    // The default address depends on the mode, so read_mode must run first. A configured address
    // is only trimmed, and trailing slashes are removed: "…/ws//" becomes "…/ws".
    std::string url = raw ? core::trim(*raw) : std::string(mode == MODE_PRODUCTION ? PRODUCTION_BASE_URL : TEST_BASE_URL);
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

std::string read_code_exoneration(const std::optional<std::string>& raw)
{
    // "tvac" gives "TVAC"; any code outside CODES_EXONERATION becomes "TVAD" with no warning,
    // unlike the mode and the rate.
    const std::string code = core::to_upper_ascii(core::trim(raw.value_or("TVAD")));
    const bool known = std::find(std::begin(CODES_EXONERATION), std::end(CODES_EXONERATION), code) !=
        std::end(CODES_EXONERATION);
    return known ? code : "TVAD";
}

int read_taux_taxe(const std::optional<std::string>& raw)
{
    // An absent or non-numeric rate gives 0 silently; only a number outside the known rates is
    // logged.
    if (!raw)
        return 0;
    const std::optional<double> rounded = arrondir_taux(*raw);
    if (!rounded)
        return 0;
    if (!taux_connu(*rounded)) {
        core::logger(LOGGER)->warn("Taux de TVA inconnu ({}) : retour à 0 %.", *rounded);
        return 0;
    }
    // For example "17,6" reads as 17.6, rounds to 18, is known and gives 18; "12" logs a warning
    // and gives 0.
    return static_cast<int>(*rounded);
}

/// A test mode aimed at the production platform (or the reverse) would certify for real, or uselessly: off.
void guard_consistency(FneConfig& config)
{
    // The host test is a substring match on the lower-cased address.
    const std::string url = core::to_lower_ascii(config.base_url);
    const bool contradicts = (config.mode == MODE_TEST && url.find(PRODUCTION_HOST) != std::string::npos) ||
        (config.mode == MODE_PRODUCTION && url.find(TEST_HOST) != std::string::npos);
    if (!contradicts)
        return;
    core::logger(LOGGER)->warn("FNE : mode '{}' incohérent avec l'URL '{}' — dispositif désactivé.", config.mode,
        config.base_url);
    // Only the mode changes; the key and address stay, and actif() turns false through the mode.
    config.mode = std::string(MODE_OFF);
}

} // namespace

std::optional<double> arrondir_taux(std::string_view text)
{
    std::string number_text = core::trim(text);
    // "9,4" becomes "9.4" before parsing.
    std::replace(number_text.begin(), number_text.end(), ',', '.');
    const std::optional<double> number = core::parse_double(number_text);
    // Infinity and NaN are refused like text.
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    // Under the default rounding mode, 8.5 gives 8 and 9.5 gives 10.
    return std::nearbyint(*number);
}

bool taux_connu(double rate)
{
    // Exact equality between the double and the int entries works because callers pass whole
    // numbers: 9.0 matches 9.
    return std::find(std::begin(TAUX_TAXE_CONNUS), std::end(TAUX_TAXE_CONNUS), rate) != std::end(TAUX_TAXE_CONNUS);
}

bool FneConfig::actif() const
{
    // A test or production mode without an API key is inactive.
    return (mode == MODE_TEST || mode == MODE_PRODUCTION) && !api_key.empty();
}

bool FneConfig::officielle() const
{
    return mode == MODE_PRODUCTION;
}

FneConfig get_fne_config()
{
    const nlohmann::ordered_json file = core::read_json_object(core::config().data_dir / FNE_FILE, LOGGER);
    FneConfig config;
    config.mode = read_mode(raw_value("FNE_MODE", file, "mode"));
    config.api_key = core::trim(raw_value("FNE_API_KEY", file, "api_key").value_or(""));
    config.base_url = read_base_url(raw_value("FNE_BASE_URL", file, "base_url"), config.mode);
    config.ncc_emetteur = core::trim(raw_value("FNE_NCC", file, "ncc_emetteur").value_or(""));
    config.code_exoneration = read_code_exoneration(raw_value("FNE_CODE_EXONERATION", file, "code_exoneration"));
    config.taux_taxe = read_taux_taxe(raw_value("FNE_TAUX_TAXE", file, "taux_taxe"));
    // The path is neither trimmed nor checked; an empty value in the file falls back to the
    // default.
    config.chemin_certification = raw_value("FNE_CHEMIN_CERTIFICATION", file, "chemin_certification")
                                      .value_or(std::string(DEFAULT_CHEMIN_CERTIFICATION));
    guard_consistency(config);
    return config;
}

bool fne_active()
{
    return get_fne_config().actif();
}

bool fne_officielle()
{
    return get_fne_config().officielle();
}

} // namespace fne_settings
