#pragma once

#include <optional>
#include <string>
#include <string_view>

// The WhatsApp tracking assistant (a program outside this system that answers clients on its own WhatsApp number):
// the token its door requires, and its number as clients are shown it in status messages, on the portal and on
// repair sheets. Its settings come from ORVA_AGENT_TOKEN and ORVA_AGENT_NUMERO, else from "agent_whatsapp.json" in
// the data directory, read afresh at each call. Without an assistant token nothing is shown: an assistant that
// cannot read the repairs would only mislead clients.
namespace suivi_whatsapp {

inline constexpr const char* AGENT_FILE = "agent_whatsapp.json";

/// The assistant's token, which its door requires; empty when none is configured (the door is then closed).
std::string jeton();

/// The assistant's number as digits in international form (no "+", no blanks); empty when there is no token or
/// fewer than 8 digits.
std::string numero_international();

/// The number as clients read it: an Ivorian number as its ten national digits in pairs ("07 00 00 00 00"), any
/// other as "+" and its digits; empty when there is none.
std::string numero_affiche();

/// WhatsApp's click-to-chat link to the assistant with a prepared request for news of the repair; empty when there
/// is no number.
std::string lien(std::optional<std::string_view> reference = std::nullopt);

} // namespace suivi_whatsapp
