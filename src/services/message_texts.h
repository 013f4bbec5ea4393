#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The texts of customer messages: numbers brought to international form, SMS text folded to plain ASCII, the
// standard message of each repair status, and WhatsApp's click-to-chat links. Pure functions, no database.
namespace message_texts {

/// Where the calling code comes from when neither the shop nor the general settings give a usable one.
inline constexpr std::string_view FALLBACK_CALLING_CODE = "+225";

/// A number in international form. Blanks, "-" and "." go; a number with "+" stays as it is; otherwise the calling
/// code (the one given, else the general settings' default; "+225" when unusable) is put in front: "00" + code
/// becomes "+" + code, code + at least 8 digits gets its "+", an Ivorian number keeps its leading 0 (it belongs to
/// its ten digits), any other drops one leading 0.
std::string normalize_phone(std::string_view number, std::optional<std::string_view> calling_code = std::nullopt);

/// SMS text as plain ASCII: dashes, typographic quotes, the ellipsis, the no-break space and "€" written with
/// ASCII characters, accents taken off, and whatever has no ASCII base (emoji among them) left out.
std::string fold_sms_text(std::string_view text);

/// What the standard message of a repair's status says.
struct StatusFacts {
    std::string status;
    /// The client's display name; "client" when the repair has none.
    std::string client_name;
    /// Brand and model; "appareil" when both are empty.
    std::string device;
    std::string reference;
    std::optional<double> final_cost;
    /// The short label of the shop's currency ("FCFA").
    std::string currency_label;
    std::int64_t warranty_days = 0;
    /// The WhatsApp tracking assistant's number as clients read it; empty when there is none.
    std::string tracking_number;
    /// The shop's name, else the company's.
    std::string business_name;
};

/// The standard French text for the status, ending with " — " and the business name.
std::string compose_status_message(const StatusFacts& facts);

/// WhatsApp's click-to-chat link that opens a conversation with that number (digits only, no "+") with the text
/// prepared: every byte but letters, digits, "-", ".", "_", "~" and "/" percent-encoded.
std::string whatsapp_chat_link(std::string_view digits, std::string_view text);

/// The digits of a text, every other character left out.
std::string digits_of(std::string_view text);

} // namespace message_texts
