#include "core/countries.h"

#include "core/text.h"

namespace core {

namespace {

const Country* find_country(std::string_view code)
{
    const std::string wanted = to_upper_ascii(code);
    for (const Country& country : COUNTRIES)
        if (country.code == wanted)
            return &country;
    return nullptr;
}

const Currency* find_currency(std::string_view code)
{
    const std::string wanted = to_upper_ascii(code);
    for (const Currency& currency : CURRENCIES)
        if (currency.code == wanted)
            return &currency;
    return nullptr;
}

} // namespace

std::vector<CodeAndText> country_codes()
{
    std::vector<CodeAndText> out;
    for (const Country& country : COUNTRIES)
        out.emplace_back(country.code, country.name);
    return out;
}

std::optional<std::string> phone_code_for_country(std::string_view code)
{
    if (const Country* country = find_country(code))
        return std::string(country->phone_prefix);
    return std::nullopt;
}

std::optional<std::string> currency_for_country(std::string_view code)
{
    if (const Country* country = find_country(code))
        return std::string(country->currency);
    return std::nullopt;
}

std::string currency_label(std::string_view code)
{
    if (const Currency* currency = find_currency(code))
        return std::string(currency->label);
    return std::string(code);
}

std::vector<CodeAndText> currency_choices()
{
    std::vector<CodeAndText> out;
    for (const Currency& currency : CURRENCIES)
        out.emplace_back(currency.code, std::string(currency.name) + " (" + std::string(currency.label) + ")");
    return out;
}

bool is_valid_country(std::string_view code)
{
    return !code.empty() && find_country(code) != nullptr;
}

bool is_valid_currency(std::string_view code)
{
    return !code.empty() && find_currency(code) != nullptr;
}

std::optional<std::string> normalize_phone_code(std::string_view text)
{
    std::string digits;
    for (char c : trim(text))
        if (c != ' ' && c != '-' && c != '.')
            digits += c;
    if (starts_with(digits, "+"))
        digits.erase(0, 1);
    else if (starts_with(digits, "00"))
        digits.erase(0, 2);
    if (digits.empty() || digits.size() > 4)
        return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    return "+" + digits;
}

} // namespace core
