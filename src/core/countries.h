#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

struct Country {
    std::string_view code;
    std::string_view name;
    std::string_view phone_prefix;
    std::string_view currency;
};

struct Currency {
    std::string_view code;
    std::string_view name;
    std::string_view label;
};

/// Every country, in the order of the country drop-down lists.
inline constexpr Country COUNTRIES[] = {
    {"CI", "Côte d'Ivoire", "+225", "XOF"},
    {"SN", "Sénégal", "+221", "XOF"},
    {"BF", "Burkina Faso", "+226", "XOF"},
    {"ML", "Mali", "+223", "XOF"},
    {"NE", "Niger", "+227", "XOF"},
    {"TG", "Togo", "+228", "XOF"},
    {"BJ", "Bénin", "+229", "XOF"},
    {"GW", "Guinée-Bissau", "+245", "XOF"},
    {"CM", "Cameroun", "+237", "XAF"},
    {"GA", "Gabon", "+241", "XAF"},
    {"CG", "Congo", "+242", "XAF"},
    {"CF", "République centrafricaine", "+236", "XAF"},
    {"TD", "Tchad", "+235", "XAF"},
    {"GQ", "Guinée équatoriale", "+240", "XAF"},
    {"GN", "Guinée", "+224", "GNF"},
    {"GH", "Ghana", "+233", "GHS"},
    {"NG", "Nigéria", "+234", "NGN"},
    {"LR", "Libéria", "+231", "LRD"},
    {"SL", "Sierra Leone", "+232", "SLL"},
    {"MR", "Mauritanie", "+222", "MRU"},
    {"CV", "Cap-Vert", "+238", "CVE"},
    {"MA", "Maroc", "+212", "MAD"},
    {"DZ", "Algérie", "+213", "DZD"},
    {"TN", "Tunisie", "+216", "TND"},
    {"CD", "Rép. Démocratique du Congo", "+243", "CDF"},
    {"RW", "Rwanda", "+250", "RWF"},
    {"KE", "Kenya", "+254", "KES"},
    {"ZA", "Afrique du Sud", "+27", "ZAR"},
    {"FR", "France", "+33", "EUR"},
    {"BE", "Belgique", "+32", "EUR"},
    {"CA", "Canada", "+1", "CAD"},
    {"US", "États-Unis", "+1", "USD"},
    {"GB", "Royaume-Uni", "+44", "GBP"},
    {"CH", "Suisse", "+41", "CHF"},
};

/// Every currency, in the order of the currency drop-down list.
inline constexpr Currency CURRENCIES[] = {
    {"XOF", "Franc CFA (Afrique de l'Ouest)", "FCFA"},
    {"XAF", "Franc CFA (Afrique centrale)", "FCFA"},
    {"GNF", "Franc guinéen", "GNF"},
    {"GHS", "Cedi ghanéen", "GHS"},
    {"NGN", "Naira nigérian", "₦"},
    {"LRD", "Dollar libérien", "L$"},
    {"SLL", "Leone sierra-léonais", "Le"},
    {"MRU", "Ouguiya mauritanien", "UM"},
    {"CVE", "Escudo cap-verdien", "$"},
    {"MAD", "Dirham marocain", "DH"},
    {"DZD", "Dinar algérien", "DA"},
    {"TND", "Dinar tunisien", "DT"},
    {"CDF", "Franc congolais", "FC"},
    {"RWF", "Franc rwandais", "RWF"},
    {"KES", "Shilling kényan", "KSh"},
    {"ZAR", "Rand sud-africain", "R"},
    {"EUR", "Euro", "€"},
    {"USD", "Dollar américain", "$"},
    {"CAD", "Dollar canadien", "CA$"},
    {"GBP", "Livre sterling", "£"},
    {"CHF", "Franc suisse", "CHF"},
};

using CodeAndText = std::pair<std::string, std::string>;

/// (code, name) pairs in table order.
std::vector<CodeAndText> country_codes();
std::optional<std::string> phone_code_for_country(std::string_view code);
std::optional<std::string> currency_for_country(std::string_view code);
/// The short label of a known currency, an unknown code unchanged, the empty text for an empty code.
std::string currency_label(std::string_view code);
/// (code, "long name (label)") pairs in table order.
std::vector<CodeAndText> currency_choices();
bool is_valid_country(std::string_view code);
bool is_valid_currency(std::string_view code);
/// "+" followed by 1 to 4 digits, from "+225", "225", "00225" or "00 225"; nothing otherwise.
std::optional<std::string> normalize_phone_code(std::string_view text);

} // namespace core
