#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "records/user.h"
#include "web/http.h"

// The interface is written in French; English comes from one table keyed on the exact French text (accents,
// punctuation, spaces and emoji included), with no normalisation: a French text without an entry shows in
// French in both languages.
namespace web {

inline constexpr std::string_view SUPPORTED_LANGS[] = {"fr", "en"};
inline constexpr std::string_view DEFAULT_LANG = "fr";
/// The cookie that carries the language of a browser without a signed-in user.
inline constexpr std::string_view LANG_COOKIE = "orva_lang";

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using EnglishTable = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

/// True for "fr" and "en".
bool is_supported_lang(std::string_view lang);

/// The language of a page: the user's when it is supported, else the "orva_lang" cookie's when supported, else
/// French.
std::string page_language(const Request& request, const std::optional<records::User>& user);

/// Reads a table file: one JSON object of French text to English text. Throws std::runtime_error when the file
/// cannot be read, is not such an object, or holds a key twice (a later entry would silently hide the first).
EnglishTable read_english_table(const std::filesystem::path& file);

/// The process's table, read once from "i18n/en.json" of the web folder at first use.
const EnglishTable& english_table();

/// The text to show: unchanged for French or an unsupported language, else its English entry or itself.
std::string translate(std::string_view text, std::string_view lang);

using Translator = std::function<std::string(std::string_view)>;

/// `translate` bound to one language.
Translator make_translator(std::string lang);

/// A stored status value's label (the value itself when it has none), translated.
std::string status_text(std::string_view value, std::string_view lang);

/// `status_text` bound to one language.
Translator make_status_text(std::string lang);

} // namespace web
