/*
 * Builds customer message texts from plain values and keeps no state between calls. A phone number
 * loses its separators and, unless it already has "+", gets a calling code from the argument, else
 * the general settings, else the fallback. SMS text has its typographic characters written in
 * ASCII before core::fold_to_ascii drops what is left. A status message joins a greeting, a
 * sentence chosen by status, an optional amount, a tracking line and the business name; the chat
 * link puts that text, percent-encoded, behind the chat address.
 */
#include "services/message_texts.h"

#include <utility>

#include "core/app_settings.h"
#include "core/countries.h"
#include "core/formatting.h"
#include "core/text.h"
#include "outside/http_client.h"

namespace message_texts {

namespace {

constexpr std::string_view WHATSAPP_CHAT_URL = "https://wa.me/";
// A number that already starts with the country digits counts as international only when at least
// this many digits follow them: "22507080910" (3 + 8 digits) gets its "+", while "2250708" is
// handled as a local number.
constexpr std::size_t MIN_DIGITS_AFTER_CODE = 8;

/// Typographic characters an SMS writes with ASCII, before the decomposition drops what is left.
constexpr std::pair<std::string_view, std::string_view> SMS_REPLACEMENTS[] = {
    {"—", "-"}, {"–", "-"}, {"’", "'"}, {"‘", "'"}, {"“", "\""}, {"”", "\""}, {"…", "..."}, {"\u00A0", " "},
    {"€", "EUR"},
};

std::string without_separators(std::string_view number)
{
    std::string out;
    for (const char c : core::trim(number))
        if (c != ' ' && c != '-' && c != '.')
            out += c;
    return out;
}

/// The calling code given, else the default one, as "+" and digits; "+225" when unusable.
std::string usable_calling_code(std::optional<std::string_view> given)
{
    // A given code wins over the default even when normalize_phone_code cannot use it; the
    // fallback applies only when normalisation gives nothing.
    const std::string code = given ? std::string(*given) : core::get_default_country_code();
    return core::normalize_phone_code(code).value_or(std::string(FALLBACK_CALLING_CODE));
}

void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    // The search resumes past the inserted text, so a replacement is never scanned again:
    // replacing "%2F" by "/" in "a%2F%2Fb" gives "a//b".
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

/// The sentence that follows the greeting, for each status.
std::string status_sentence(const StatusFacts& facts)
{
    const std::string& device = facts.device;
    const std::string reference = " (réf " + facts.reference + ")";
    if (facts.status == "diagnostic")
        return "votre " + device + reference + " est en cours de diagnostic. Nous vous tenons informé.";
    if (facts.status == "en_attente_pièces")
        return "votre " + device + reference +
            " est en attente de pièces. Nous vous recontactons dès leur arrivée.";
    if (facts.status == "en_cours")
        return "la réparation de votre " + device + reference + " a commencé.";
    if (facts.status == "prêt")
        return "votre " + device + reference + " est prêt à être récupéré.";
    if (facts.status == "livré")
        return "merci de votre confiance. Garantie de " + std::to_string(facts.warranty_days) +
            " jours sur les travaux effectués.";
    return "mise à jour de la réparation " + facts.reference + " : statut " + facts.status + ".";
}

/// " Montant à régler : 25 000 FCFA." for a ready repair with a final cost other than 0.
std::string amount_sentence(const StatusFacts& facts)
{
    // Only a ready repair whose final cost is set and other than 0 states an amount; an estimate
    // never does.
    if (facts.status != "prêt" || !facts.final_cost || *facts.final_cost == 0.0)
        return {};
    return " Montant à régler : " + core::format_amount(*facts.final_cost) + " " + facts.currency_label + ".";
}

} // namespace

std::string normalize_phone(std::string_view number, std::optional<std::string_view> calling_code)
{
    const std::string cleaned = without_separators(number);
    if (core::starts_with(cleaned, "+"))
        return cleaned;
    const std::string code = usable_calling_code(calling_code);
    const std::string country_digits = code.substr(1);
    // The "00" form is recognised only for the resolved country: with "+33", "0033612345678" gives
    // "+33612345678", and the national "06 12 34 56 78" reaches the last line and gives the same.
    if (core::starts_with(cleaned, "00" + country_digits))
        return "+" + cleaned.substr(2);
    if (core::starts_with(cleaned, country_digits) && cleaned.size() >= country_digits.size() + MIN_DIGITS_AFTER_CODE)
        return "+" + cleaned;
    // Compared with the resolved code, so the leading 0 stays whether "+225" was given, came from
    // the settings or is the fallback: "0708091011" gives "+2250708091011".
    if (code == FALLBACK_CALLING_CODE)
        return code + cleaned;
    return code + (core::starts_with(cleaned, "0") ? cleaned.substr(1) : cleaned);
}

std::string fold_sms_text(std::string_view text)
{
    std::string replaced(text);
    // The replacements must run before the fold, which would otherwise drop these characters
    // instead of writing them in ASCII.
    for (const auto& [from, to] : SMS_REPLACEMENTS)
        replace_all(replaced, from, to);
    return core::fold_to_ascii(replaced, "");
}

std::string compose_status_message(const StatusFacts& facts)
{
    std::string text = "Bonjour " + facts.client_name + ", " + status_sentence(facts) + amount_sentence(facts);
    // No tracking line for a delivered repair, nor when no number is set.
    if (facts.status != "livré" && !facts.tracking_number.empty())
        text += " Suivi sur WhatsApp : " + facts.tracking_number + ".";
    return text + " — " + facts.business_name;
}

std::string whatsapp_chat_link(std::string_view digits, std::string_view text)
{
    std::string encoded = outside::percent_encode(text);
    // Puts back the slashes the encoder escaped. A "%" in the text itself is encoded as "%25", so
    // "%2F" can only come from an encoded slash.
    replace_all(encoded, "%2F", "/");
    return std::string(WHATSAPP_CHAT_URL) + std::string(digits) + "?text=" + encoded;
}

std::string digits_of(std::string_view text)
{
    std::string digits;
    for (const char c : text)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

} // namespace message_texts
