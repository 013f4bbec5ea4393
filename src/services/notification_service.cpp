/*
 * Sends customer messages by SMS or WhatsApp and records each attempt. A message first goes
 * through find_recipient, which settles its number, calling code and the ids its logs may carry;
 * dispatch then reads every provider's settings into one Providers value, picks a provider and
 * sends, falling back from a failed gateway to Termii or Twilio. The result becomes one row per
 * attempt through attempt and write_log, and list_repair_logs reads those rows back with read_log.
 * The file also builds the status text for a repair from its client, shop and device.
 */
#include "services/notification_service.h"

#include <utility>

#include "core/app_settings.h"
#include "core/config.h"
#include "core/countries.h"
#include "core/logging.h"
#include "core/text.h"
#include "db/session.h"
#include "db/values.h"
#include "services/boutique_service.h"
#include "services/client_service.h"
#include "services/message_texts.h"
#include "services/messaging_settings.h"
#include "services/repair_service.h"
#include "services/suivi_whatsapp.h"

namespace notification_service {

namespace {

using outside::Channel;
using outside::SendResult;
using records::NotificationLog;

constexpr const char* LOGGER = "orva.notifications";

/// The settings of every provider as they stand for one send.
struct Providers {
    // Each member is read when a Providers is built, so the choice and the send made from one
    // value use the same snapshot of the settings.
    outside::OrvaSmsConfig orvasms = messaging_settings::orvasms_config();
    outside::TermiiConfig termii = messaging_settings::termii_config();
    outside::TwilioConfig twilio = messaging_settings::twilio_config();

    // The gateway is chosen only for SMS; a WhatsApp message goes to Termii, then Twilio, even
    // when the gateway is configured.
    Provider choose(Channel channel) const
    {
        if (channel == Channel::Sms && orvasms.configured())
            return Provider::OrvaSms;
        if (termii.configured())
            return Provider::Termii;
        return twilio.configured() ? Provider::Twilio : Provider::None;
    }
};

/// The gateway failed: Termii or Twilio take the message over when one is configured.
SendResult after_gateway_failure(const Providers& providers, SendResult gateway, std::string_view number,
    std::string_view text)
{
    core::logger(LOGGER)->warn("Passerelle ORVA SMS indisponible, repli fournisseur : {}", gateway.error);
    if (providers.termii.configured())
        return outside::send_termii(providers.termii, number, text, Channel::Sms);
    if (providers.twilio.configured())
        return outside::send_twilio(providers.twilio, number, text, Channel::Sms);
    return gateway;
}

/// Where the number of a message comes from, and the ids its logs may carry (only those of existing rows).
struct Recipient {
    std::optional<std::int64_t> repair_id;
    std::optional<std::int64_t> client_id;
    std::optional<std::string> phone;
    std::optional<std::string> calling_code;
};

// The calling code comes from the repair's shop only; a repair without a shop, or whose shop row
// is gone, gives none.
std::optional<std::string> calling_code_of(db::Session& session, const records::Repair& repair)
{
    if (!repair.boutique_id)
        return std::nullopt;
    const std::optional<records::Boutique> shop = boutique_service::find_boutique(session, *repair.boutique_id);
    return shop ? std::optional(boutique_service::effective_country_code(*shop)) : std::nullopt;
}

/// A repair's number is its client's; a client id given alongside only names the client of the logs.
Recipient find_recipient(db::Session& session, const Notification& notification)
{
    Recipient recipient{.phone = notification.phone};
    std::optional<std::int64_t> phone_owner = notification.client_id;
    std::optional<std::int64_t> logged_client = notification.client_id;
    const std::optional<records::Repair> repair =
        notification.repair_id ? repair_service::find_repair(session, *notification.repair_id) : std::nullopt;
    if (repair) {
        recipient.repair_id = repair->id;
        recipient.calling_code = calling_code_of(session, *repair);
        phone_owner = repair->client_id;
        logged_client = logged_client.value_or(repair->client_id);
    }
    const std::optional<records::Client> owner =
        phone_owner ? client_service::get_client(session, *phone_owner) : std::nullopt;
    if (!recipient.phone && owner)
        recipient.phone = owner->phone;
    if (recipient.phone && core::trim(*recipient.phone).empty())
        recipient.phone.reset();
    // When the logged client is also the number's owner, the owner already fetched proves the row
    // exists and no second lookup is made.
    if (logged_client && ((owner && owner->id == *logged_client) || client_service::get_client(session, *logged_client)))
        recipient.client_id = logged_client;
    return recipient;
}

// Each log runs in its own transaction, so a row stays committed even if a later attempt fails.
// The id is read before the commit and returned with the stamped time.
NotificationLog write_log(db::Session& session, NotificationLog log)
{
    log.created_at = core::now_utc();
    db::Transaction tx(session);
    SQLite::Statement insert = session.prepare(
        "INSERT INTO notification_logs (repair_id, client_id, channel, phone, message, success, error, provider_id, "
        "created_at) VALUES (:repair_id, :client_id, :channel, :phone, :message, :success, :error, :provider_id, "
        ":created_at)");
    db::bind(insert, ":repair_id", log.repair_id);
    db::bind(insert, ":client_id", log.client_id);
    db::bind(insert, ":channel", log.channel);
    db::bind(insert, ":phone", log.phone);
    db::bind(insert, ":message", log.message);
    db::bind(insert, ":success", log.success);
    db::bind(insert, ":error", log.error);
    db::bind(insert, ":provider_id", log.provider_id);
    db::bind(insert, ":created_at", log.created_at);
    insert.exec();
    log.id = session.last_insert_id();
    tx.commit();
    return log;
}

/// One attempt through the dispatcher, logged.
NotificationLog attempt(db::Session& session, const Recipient& recipient, const std::string& phone,
    const std::string& message, Channel channel, std::string_view error_prefix = {})
{
    // The prefix is only put before the error of a failed send; the provider id is kept whatever
    // the result.
    const SendResult result = dispatch(phone, message, channel);
    return write_log(session,
        NotificationLog{.repair_id = recipient.repair_id, .client_id = recipient.client_id,
            .channel = std::string(outside::channel_name(channel)), .phone = phone, .message = message,
            .success = result.success,
            .error = result.success ? std::nullopt : std::optional(std::string(error_prefix) + result.error),
            .provider_id = result.provider_id});
}

// The column indexes follow the SELECT of list_repair_logs; a change to one needs the same change
// in the other.
NotificationLog read_log(const SQLite::Statement& row)
{
    return NotificationLog{.id = row.getColumn(0).getInt64(),
        .repair_id = db::read_optional_int(row.getColumn(1)),
        .client_id = db::read_optional_int(row.getColumn(2)),
        .channel = db::read_text(row.getColumn(3)),
        .phone = db::read_optional_text(row.getColumn(4)),
        .message = db::read_optional_text(row.getColumn(5)),
        .success = db::read_bool(row.getColumn(6)),
        .error = db::read_optional_text(row.getColumn(7)),
        .provider_id = db::read_optional_text(row.getColumn(8)),
        .created_at = db::read_datetime(row.getColumn(9))};
}

/// Brand and model joined by a blank, skipping the empty ones; "appareil" when both are.
std::string device_of(const records::Repair& repair)
{
    // Example: brand "Samsung" and a blank model give "Samsung"; both set give "Samsung A12".
    const std::string brand = core::trim(repair.device_brand.value_or(""));
    const std::string model = core::trim(repair.device_model.value_or(""));
    if (brand.empty() && model.empty())
        return "appareil";
    return brand.empty() || model.empty() ? brand + model : brand + " " + model;
}

} // namespace

std::string_view provider_key(Provider provider)
{
    // Any value without its own case falls through to "none".
    switch (provider) {
    case Provider::OrvaSms: return "orva_sms";
    case Provider::Termii: return "termii";
    case Provider::Twilio: return "twilio";
    case Provider::None: break;
    }
    return "none";
}

Provider choose_provider(Channel channel)
{
    // Builds a fresh Providers, so the answer reflects the settings as saved right now.
    return Providers{}.choose(channel);
}

SendResult dispatch(std::string_view number, std::string_view text, Channel channel)
{
    // The text is folded before a provider is chosen, so the gateway and any fallback get the same
    // ASCII text. WhatsApp text is sent as it is.
    const std::string sent_text = channel == Channel::Sms ? message_texts::fold_sms_text(text) : std::string(text);
    const Providers providers;
    switch (providers.choose(channel)) {
    case Provider::OrvaSms: {
        SendResult gateway = outside::send_orvasms(providers.orvasms, number, sent_text, channel);
        return gateway.success ? gateway : after_gateway_failure(providers, std::move(gateway), number, sent_text);
    }
    case Provider::Termii: return outside::send_termii(providers.termii, number, sent_text, channel);
    case Provider::Twilio: return outside::send_twilio(providers.twilio, number, sent_text, channel);
    case Provider::None: break;
    }
    // Reached only when no provider is configured for the channel; the failure carries the
    // NO_PROVIDER text and is logged like any other failure.
    return outside::send_failure(std::string(NO_PROVIDER));
}

NotificationLog send_notification(db::Session& session, const Notification& notification)
{
    const Recipient recipient = find_recipient(session, notification);
    // Without a number nothing is sent. The log keeps the channel string as given, not the
    // normalised name, and has no phone.
    if (!recipient.phone)
        return write_log(session,
            NotificationLog{.repair_id = recipient.repair_id, .client_id = recipient.client_id,
                .channel = notification.channel, .message = notification.message, .success = false,
                .error = std::string(MISSING_NUMBER)});
    // Only "sms" in any letter case means SMS; every other value, empty included, is taken as
    // WhatsApp.
    const Channel channel =
        core::to_lower_ascii(notification.channel) == CHANNEL_SMS ? Channel::Sms : Channel::WhatsApp;
    const std::string phone = message_texts::normalize_phone(*recipient.phone, recipient.calling_code);
    NotificationLog log = attempt(session, recipient, phone, notification.message, channel);
    // Both attempts are logged; the second log, marked by FALLBACK_PREFIX when it fails, is the
    // one returned.
    if (!log.success && channel == Channel::WhatsApp && notification.fallback_sms)
        log = attempt(session, recipient, phone, notification.message, Channel::Sms, FALLBACK_PREFIX);
    return log;
}

std::optional<std::string> repair_number(db::Session& session, const records::Repair& repair)
{
    // Uses the same lookup as a send with only the repair id. The number is therefore the repair
    // client's, and a repair id with no row gives nothing.
    const Recipient recipient = find_recipient(session, Notification{.repair_id = repair.id});
    if (!recipient.phone)
        return std::nullopt;
    return message_texts::normalize_phone(*recipient.phone, recipient.calling_code);
}

std::string repair_status_message(db::Session& session, const records::Repair& repair)
{
    const std::optional<records::Client> client = client_service::get_client(session, repair.client_id);
    const std::optional<records::Boutique> shop =
        repair.boutique_id ? boutique_service::find_boutique(session, *repair.boutique_id) : std::nullopt;
    // The currency and business name come from the shop when there is one; otherwise the default
    // currency and the configured company name are used. A shop name made only of blanks also
    // falls back to the company name.
    const std::string currency = shop ? boutique_service::effective_currency(*shop) : core::get_default_currency();
    return message_texts::compose_status_message(message_texts::StatusFacts{.status = repair.status,
        .client_name = client ? client->display_name() : "client",
        .device = device_of(repair),
        .reference = repair.reference,
        .final_cost = repair.final_cost,
        .currency_label = core::currency_label(currency),
        .warranty_days = repair.warranty_days,
        .tracking_number = suivi_whatsapp::numero_affiche(),
        .business_name = shop && !core::trim(shop->nom).empty() ? shop->nom : core::config().company_name});
}

std::vector<NotificationLog> list_repair_logs(db::Session& session, std::int64_t repair_id, int limit)
{
    SQLite::Statement query = session.prepare(
        "SELECT id, repair_id, client_id, channel, phone, message, success, error, provider_id, created_at "
        "FROM notification_logs WHERE repair_id = :repair_id ORDER BY created_at DESC, id DESC LIMIT :limit");
    db::bind(query, ":repair_id", repair_id);
    db::bind(query, ":limit", limit);
    std::vector<NotificationLog> logs;
    while (query.executeStep())
        logs.push_back(read_log(query));
    return logs;
}

} // namespace notification_service
