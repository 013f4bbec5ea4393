#include "web/i18n.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/config.h"
#include "core/files.h"
#include "core/logging.h"
#include "core/vocabulary.h"

namespace web {

namespace {

constexpr const char* LOGGER = "orva.i18n";

std::string read_table(const std::filesystem::path& file)
{
    std::optional<std::string> text = core::read_file(file);
    if (!text)
        throw std::runtime_error("Table de traduction illisible : " + file.string());
    return std::move(*text);
}

// nlohmann keeps the last of two equal keys; counting the keys while parsing reveals a duplicate.
nlohmann::json parse_counting_keys(const std::string& text, std::size_t& top_level_keys)
{
    const nlohmann::json::parser_callback_t count = [&top_level_keys](int depth,
                                                        nlohmann::json::parse_event_t event, nlohmann::json&) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1)
            ++top_level_keys;
        return true;
    };
    return nlohmann::json::parse(text, count);
}

} // namespace

bool is_supported_lang(std::string_view lang)
{
    return std::find(std::begin(SUPPORTED_LANGS), std::end(SUPPORTED_LANGS), lang) != std::end(SUPPORTED_LANGS);
}

std::string page_language(const Request& request, const std::optional<records::User>& user)
{
    if (user && is_supported_lang(user->lang))
        return user->lang;
    if (const std::optional<std::string> cookie = request.cookie(LANG_COOKIE); cookie && is_supported_lang(*cookie))
        return *cookie;
    return std::string(DEFAULT_LANG);
}

EnglishTable read_english_table(const std::filesystem::path& file)
{
    const std::string text = read_table(file);
    nlohmann::json parsed;
    std::size_t keys = 0;
    try {
        parsed = parse_counting_keys(text, keys);
    } catch (const nlohmann::json::exception& error) {
        throw std::runtime_error("Table de traduction invalide : " + file.string() + " : " + error.what());
    }
    if (!parsed.is_object())
        throw std::runtime_error("Table de traduction invalide : " + file.string() + " n'est pas un objet JSON");
    if (keys != parsed.size())
        throw std::runtime_error("Table de traduction invalide : clé en double dans " + file.string());
    EnglishTable table;
    for (const auto& [french, english] : parsed.items()) {
        if (!english.is_string())
            throw std::runtime_error("Table de traduction invalide : valeur non textuelle pour « " + french + " »");
        table.emplace(french, english.get<std::string>());
    }
    return table;
}

const EnglishTable& english_table()
{
    static const EnglishTable table = [] {
        EnglishTable loaded = read_english_table(core::config().web_dir / "i18n" / "en.json");
        core::logger(LOGGER)->debug("Table anglaise chargée : {} entrées", loaded.size());
        return loaded;
    }();
    return table;
}

std::string translate(std::string_view text, std::string_view lang)
{
    if (lang == DEFAULT_LANG || !is_supported_lang(lang))
        return std::string(text);
    const EnglishTable& table = english_table();
    const auto found = table.find(text);
    return found == table.end() ? std::string(text) : found->second;
}

Translator make_translator(std::string lang)
{
    return [lang = std::move(lang)](std::string_view text) { return translate(text, lang); };
}

std::string status_text(std::string_view value, std::string_view lang)
{
    return translate(core::status_label(value), lang);
}

Translator make_status_text(std::string lang)
{
    return [lang = std::move(lang)](std::string_view value) { return status_text(value, lang); };
}

} // namespace web
