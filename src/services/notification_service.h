#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/forward.h"
#include "outside/message_provider.h"
#include "records/notification.h"
#include "records/repair.h"

// Customer messages by SMS or WhatsApp: the number found and brought to international form, the provider chosen
// among those configured (the ORVA SMS gateway first for SMS, then Termii, then Twilio), the send, and one log row
// per attempt. A WhatsApp message that fails is tried again as an SMS. A provider's failure never raises: it is in
// the log. The provider settings are read at every send, so a change takes effect at the next message.
namespace notification_service {

inline constexpr std::string_view CHANNEL_SMS = "sms";
inline constexpr std::string_view CHANNEL_WHATSAPP = "whatsapp";
inline constexpr std::string_view MISSING_NUMBER = "Numéro de téléphone manquant";
/// Begins the error of a failed SMS sent in place of a failed WhatsApp message.
inline constexpr std::string_view FALLBACK_PREFIX = "[repli WhatsApp→SMS] ";
inline constexpr std::string_view NO_PROVIDER =
    "Aucun fournisseur de notifications configuré. Configurez la passerelle ORVA SMS (gratuite), Termii ou Twilio "
    "dans Paramètres.";

enum class Provider { OrvaSms, Termii, Twilio, None };

/// "orva_sms", "termii", "twilio" or "none".
std::string_view provider_key(Provider provider);

/// For SMS the gateway when configured; then, for both channels, Termii, then Twilio, else none.
Provider choose_provider(outside::Channel channel);

/// Sends through the provider chosen now, SMS text folded to ASCII. A gateway that fails hands the message to Termii
/// or Twilio when one is configured (the gateway's failure then only reaches the application log).
outside::SendResult dispatch(std::string_view number, std::string_view text, outside::Channel channel);

/// A message to send: to a repair's client, a client, or a bare number.
struct Notification {
    std::optional<std::int64_t> client_id;
    std::optional<std::int64_t> repair_id;
    /// Wins over the client's number.
    std::optional<std::string> phone;
    std::string message;
    /// "sms" or "whatsapp"; anything else means "whatsapp".
    std::string channel = std::string(CHANNEL_WHATSAPP);
    bool fallback_sms = true;
};

/// Sends and logs each attempt, each log committed on its own (no transaction stays open while a provider is
/// waited for); the log of the last attempt. A repair or client id that names no row is left out of the logs.
records::NotificationLog send_notification(db::Session& session, const Notification& notification);

/// The number a message about the repair goes to, in international form; nothing when its client has none.
std::optional<std::string> repair_number(db::Session& session, const records::Repair& repair);

/// The standard French text for the repair's current status, with its client's name, the shop's name and
/// currency, and the tracking assistant's number when there is one.
std::string repair_status_message(db::Session& session, const records::Repair& repair);

/// The repair's latest attempts, newest first.
std::vector<records::NotificationLog> list_repair_logs(db::Session& session, std::int64_t repair_id, int limit);

} // namespace notification_service
