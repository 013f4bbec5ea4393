#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/outcome.h"
#include "db/forward.h"
#include "outside/orvasms_client.h"
#include "outside/termii_client.h"
#include "outside/twilio_client.h"
#include "records/boutique.h"
#include "records/notification.h"
#include "services/notification_service.h"
#include "services/repair_service.h"
#include "web/render.h"

// View models of the customer-message pages: the three providers' settings (their secrets reach a template only
// masked), the page that gathers them with each shop's automatic "prêt" message, and the repair page's part that
// sends a message and lists those sent.
namespace web {

/// The outcome of the page's last action, shown as `flash_message` with `flash_severity` "success" or "error".
using Flash = std::optional<core::Outcome<>>;

/// "orvasms.html".
struct OrvaSmsPage {
    outside::OrvaSmsConfig cfg;
    Flash flash;

    Values to_data() const;
};

/// "termii.html".
struct TermiiPage {
    outside::TermiiConfig cfg;
    Flash flash;

    Values to_data() const;
};

/// "twilio.html".
struct TwilioPage {
    outside::TwilioConfig cfg;
    Flash flash;

    Values to_data() const;
};

/// "messaging.html": which provider carries each channel, and the shops with their automatic "prêt" message.
struct MessagingPage {
    notification_service::Provider sms_provider = notification_service::Provider::None;
    notification_service::Provider whatsapp_provider = notification_service::Provider::None;
    std::vector<records::Boutique> boutiques;
    Flash flash;

    Values to_data() const;
};

/// The repair page's messages ("_repair_messages.html", under the key `messages`). The standard text and the
/// client's WhatsApp link carry the client's name and number: only the roles that may see personal data get them.
struct RepairMessagesPart {
    std::int64_t repair_id = 0;
    bool has_phone = false;
    bool can_see_pii = false;
    std::string standard_message;
    /// WhatsApp's click-to-chat link to the client with the standard text; empty without a number.
    std::string chat_link;
    std::vector<records::NotificationLog> logs;

    Values to_data() const;
};

/// The part for a repair as it stands: its client's number, its standard message and its latest logs.
RepairMessagesPart repair_messages_part(db::Session& session, const repair_service::RepairDetails& details,
    bool can_see_pii);

} // namespace web
