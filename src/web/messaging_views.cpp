#include "web/messaging_views.h"

#include "core/formatting.h"
#include "services/message_texts.h"
#include "services/messaging_settings.h"
#include "web/values.h"

namespace web {

namespace {

/// How many of a repair's messages its page lists.
constexpr int SHOWN_LOGS = 5;

void set_flash(Values& data, const Flash& flash)
{
    if (!flash)
        return;
    data.set("flash_message", flash->message);
    data.set("flash_severity", std::string(flash->ok ? "success" : "error"));
    data.set("flash_role", std::string(flash->ok ? "status" : "alert"));
}

std::string provider_name(notification_service::Provider provider)
{
    switch (provider) {
    case notification_service::Provider::OrvaSms: return "ORVA SMS";
    case notification_service::Provider::Termii: return "Termii";
    case notification_service::Provider::Twilio: return "Twilio";
    case notification_service::Provider::None: break;
    }
    return {};
}

Values provider_value(notification_service::Provider provider)
{
    return provider == notification_service::Provider::None ? Values{false} : Values{provider_name(provider)};
}

Values shop_rows(const std::vector<records::Boutique>& boutiques)
{
    Values rows = list_value();
    for (const records::Boutique& boutique : boutiques) {
        Values row;
        row.set("id", std::to_string(boutique.id));
        row.set("nom", boutique.nom);
        row.set("actif", boutique.actif);
        row.set("prevenir_pret_auto", boutique.prevenir_pret_auto);
        append(rows, std::move(row));
    }
    return rows;
}

/// One attempt as the repair page lists it; its number and error text only for the roles that see personal data
/// (a provider's refusal may quote the number).
Values log_row(const records::NotificationLog& log, bool can_see_pii)
{
    Values row;
    row.set("created_at", core::format_moment(log.created_at));
    row.set("whatsapp", log.channel == notification_service::CHANNEL_WHATSAPP);
    row.set("channel", log.channel);
    row.set("success", log.success);
    row.set("phone", can_see_pii ? non_empty_text(log.phone) : Values{false});
    row.set("error", can_see_pii ? non_empty_text(log.error) : Values{false});
    return row;
}

} // namespace

Values OrvaSmsPage::to_data() const
{
    Values data;
    data.set("title", "Passerelle ORVA SMS");
    Values values;
    values.set("base_url", cfg.base_url);
    values.set("timeout", std::to_string(cfg.timeout));
    values.set("token_masked", messaging_settings::mask_secret(cfg.token));
    data["cfg"] = std::move(values);
    data.set("has_config", cfg.configured());
    set_flash(data, flash);
    return data;
}

Values TermiiPage::to_data() const
{
    Values data;
    data.set("title", "Termii");
    Values values;
    values.set("api_key_masked", messaging_settings::mask_secret(cfg.api_key));
    values.set("sender_sms", cfg.sender_sms);
    values.set("sender_whatsapp", cfg.sender_whatsapp);
    values.set("channel_sms", cfg.channel_sms);
    values.set("dnd", cfg.channel_sms == outside::TERMII_ROUTE_DND);
    values.set("base_url", cfg.base_url);
    data["cfg"] = std::move(values);
    data.set("has_key", cfg.configured());
    set_flash(data, flash);
    return data;
}

Values TwilioPage::to_data() const
{
    Values data;
    data.set("title", "Twilio");
    Values values;
    values.set("account_sid", cfg.account_sid);
    values.set("auth_token_masked", messaging_settings::mask_secret(cfg.auth_token));
    values.set("from_sms", cfg.from_sms);
    values.set("from_whatsapp", cfg.from_whatsapp);
    data["cfg"] = std::move(values);
    data.set("has_token", !cfg.auth_token.empty());
    set_flash(data, flash);
    return data;
}

Values MessagingPage::to_data() const
{
    Values data;
    data.set("title", "Messages aux clients");
    data.set("sms_provider", provider_value(sms_provider));
    data.set("whatsapp_provider", provider_value(whatsapp_provider));
    data["boutiques"] = shop_rows(boutiques);
    set_flash(data, flash);
    return data;
}

Values RepairMessagesPart::to_data() const
{
    Values data;
    data.set("repair_id", std::to_string(repair_id));
    data.set("has_phone", has_phone);
    data.set("standard_message", can_see_pii ? non_empty_text(standard_message) : Values{false});
    data.set("chat_link", can_see_pii ? non_empty_text(chat_link) : Values{false});
    Values rows = list_value();
    for (const records::NotificationLog& log : logs)
        append(rows, log_row(log, can_see_pii));
    data["logs"] = std::move(rows);
    data.set("has_logs", !logs.empty());
    return data;
}

RepairMessagesPart repair_messages_part(db::Session& session, const repair_service::RepairDetails& details,
    bool can_see_pii)
{
    const records::Repair& repair = details.repair;
    RepairMessagesPart part{.repair_id = repair.id, .can_see_pii = can_see_pii,
        .logs = notification_service::list_repair_logs(session, repair.id, SHOWN_LOGS)};
    const std::optional<std::string> number = notification_service::repair_number(session, repair);
    part.has_phone = number.has_value();
    if (!can_see_pii)
        return part;
    part.standard_message = notification_service::repair_status_message(session, repair);
    if (number)
        part.chat_link = message_texts::whatsapp_chat_link(message_texts::digits_of(*number), part.standard_message);
    return part;
}

} // namespace web
