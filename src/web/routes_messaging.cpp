#include "web/routes_messaging.h"

#include <string>
#include <utility>

#include "core/text.h"
#include "records/notification.h"
#include "services/boutique_service.h"
#include "services/client_service.h"
#include "services/messaging_settings.h"
#include "services/notification_service.h"
#include "services/permissions.h"
#include "services/ready_notices.h"
#include "services/repair_service.h"
#include "services/scoping.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/messaging_views.h"
#include "web/render.h"
#include "web/router.h"
#include "web/routes_repairs.h"

namespace web {

namespace {

using outside::Channel;

constexpr const char* ORVASMS_HOME = "/admin/orvasms";
constexpr const char* TERMII_HOME = "/admin/termii";
constexpr const char* TWILIO_HOME = "/admin/twilio";

/// The providers' pages hold the shop's message secrets: they are the shop administrator's alone. Any other signed-in
/// user, the publisher's top role included, goes to the dashboard.
Handler admin_only(Handler handler)
{
    return [handler = std::move(handler)](RequestContext& ctx) {
        if (ctx.signed_in_user().role != permissions::ADMIN)
            return see_other("/dashboard");
        return handler(ctx);
    };
}

/// A text field of a form that replaces the whole settings file: left empty, it is empty.
std::string field(const Form& form, std::string_view name)
{
    return form.text(name).value_or("");
}

// ---- ORVA SMS gateway.

Response orvasms_page(RequestContext& ctx, Flash flash = std::nullopt)
{
    const OrvaSmsPage page{.cfg = messaging_settings::orvasms_config(), .flash = std::move(flash)};
    return render(ctx, "orvasms.html", page.to_data());
}

Response save_orvasms(RequestContext& ctx)
{
    const Form& form = ctx.form();
    const messaging_settings::OrvaSmsInput input{.base_url = field(form, "base_url"), .token = form.text("token"),
        .timeout = form.integer("timeout", Unparsable::Refused)};
    return orvasms_page(ctx, messaging_settings::save_orvasms(input));
}

Response test_orvasms(RequestContext& ctx)
{
    return orvasms_page(ctx, outside::test_orvasms(messaging_settings::orvasms_config()));
}

Response send_orvasms_test(RequestContext& ctx)
{
    return orvasms_page(ctx, messaging_settings::send_orvasms_test(field(ctx.form(), "phone")));
}

Response clear_orvasms(RequestContext&)
{
    messaging_settings::clear_orvasms();
    return see_other(ORVASMS_HOME);
}

// ---- Termii.

Response termii_page(RequestContext& ctx, Flash flash = std::nullopt)
{
    const TermiiPage page{.cfg = messaging_settings::termii_config(), .flash = std::move(flash)};
    return render(ctx, "termii.html", page.to_data());
}

Response save_termii(RequestContext& ctx)
{
    const Form& form = ctx.form();
    const messaging_settings::TermiiInput input{.api_key = form.text("api_key"),
        .sender_sms = field(form, "sender_sms"), .sender_whatsapp = field(form, "sender_whatsapp"),
        .channel_sms = form.text("channel_sms").value_or(std::string(outside::TERMII_ROUTE_GENERIC)),
        .base_url = field(form, "base_url")};
    return termii_page(ctx, messaging_settings::save_termii(input));
}

Response test_termii(RequestContext& ctx)
{
    return termii_page(ctx, outside::test_termii(messaging_settings::termii_config()));
}

Response send_termii_test(RequestContext& ctx)
{
    const Channel channel = field(ctx.form(), "channel") == "whatsapp" ? Channel::WhatsApp : Channel::Sms;
    return termii_page(ctx, messaging_settings::send_termii_test(field(ctx.form(), "phone"), channel));
}

Response clear_termii(RequestContext&)
{
    messaging_settings::clear_termii();
    return see_other(TERMII_HOME);
}

// ---- Twilio.

Response twilio_page(RequestContext& ctx, Flash flash = std::nullopt)
{
    const TwilioPage page{.cfg = messaging_settings::twilio_config(), .flash = std::move(flash)};
    return render(ctx, "twilio.html", page.to_data());
}

Response save_twilio(RequestContext& ctx)
{
    const Form& form = ctx.form();
    const messaging_settings::TwilioInput input{.account_sid = field(form, "account_sid"),
        .auth_token = form.text("auth_token"), .from_sms = field(form, "from_sms"),
        .from_whatsapp = field(form, "from_whatsapp")};
    return twilio_page(ctx, messaging_settings::save_twilio(input));
}

Response test_twilio(RequestContext& ctx)
{
    return twilio_page(ctx, outside::test_twilio(messaging_settings::twilio_config()));
}

Response clear_twilio(RequestContext&)
{
    messaging_settings::clear_twilio();
    return see_other(TWILIO_HOME);
}

// ---- The providers together, and each shop's automatic "prêt" message.

Response messaging_page(RequestContext& ctx, Flash flash = std::nullopt)
{
    const MessagingPage page{.sms_provider = notification_service::choose_provider(Channel::Sms),
        .whatsapp_provider = notification_service::choose_provider(Channel::WhatsApp),
        .boutiques = boutique_service::list_boutiques(ctx.db()), .flash = std::move(flash)};
    return render(ctx, "messaging.html", page.to_data());
}

/// The box "prevenir_pret_auto" comes with a hidden "false" after it: ticked or not, the form says.
Response save_ready_notice(RequestContext& ctx)
{
    const bool enabled = ctx.form().boolean("prevenir_pret_auto").value_or(false);
    return messaging_page(ctx, ready_notices::set_enabled(ctx.db(), ctx.path_id("boutique_id"), enabled,
        ctx.signed_in_user().id));
}

// ---- The repair page's message.

/// The number a notice names: the number itself for the roles that see personal data, the client's mask otherwise.
std::string recipient_shown(const RequestContext& ctx, const records::NotificationLog& log, std::int64_t client_id)
{
    if (permissions::can_see_client_pii(ctx.signed_in_user().role))
        return log.phone.value_or("");
    return client_service::masked_name(log.client_id.value_or(client_id));
}

Response notify_client(RequestContext& ctx)
{
    const std::string message = core::trim(ctx.form().long_text("message").value_or(""));
    const std::string channel = ctx.form().text("channel").value_or(std::string(notification_service::CHANNEL_WHATSAPP));
    const std::optional<repair_service::RepairDetails> details =
        scoping::visible(ctx.signed_in_user(), repair_service::get_repair(ctx.db(), ctx.path_id("repair_id")));
    if (!details)
        throw HttpError(404, "Réparation introuvable");
    const records::Repair& repair = details->repair;
    const records::NotificationLog log = notification_service::send_notification(ctx.db(),
        notification_service::Notification{.client_id = repair.client_id, .repair_id = repair.id,
            .message = message.empty() ? notification_service::repair_status_message(ctx.db(), repair) : message,
            .channel = channel});
    const core::Outcome<> outcome = log.success
        ? core::accept("Notification envoyée à " + recipient_shown(ctx, log, repair.client_id))
        : core::refuse("Échec notification : " + log.error.value_or(""));
    return show_repair_after_action(ctx, repair.id, outcome);
}

} // namespace

void register_messaging_routes(Router& router)
{
    router.get("/admin/messages", admin_only([](RequestContext& ctx) { return messaging_page(ctx); }), require_user());
    router.post("/admin/messages/boutiques/{boutique_id:int}", admin_only(save_ready_notice), require_user());
    router.get(ORVASMS_HOME, admin_only([](RequestContext& ctx) { return orvasms_page(ctx); }), require_user());
    router.post(ORVASMS_HOME, admin_only(save_orvasms), require_user());
    router.post("/admin/orvasms/test", admin_only(test_orvasms), require_user());
    router.post("/admin/orvasms/send-test", admin_only(send_orvasms_test), require_user());
    router.post("/admin/orvasms/clear", admin_only(clear_orvasms), require_user());
    router.get(TERMII_HOME, admin_only([](RequestContext& ctx) { return termii_page(ctx); }), require_user());
    router.post(TERMII_HOME, admin_only(save_termii), require_user());
    router.post("/admin/termii/test", admin_only(test_termii), require_user());
    router.post("/admin/termii/send-test", admin_only(send_termii_test), require_user());
    router.post("/admin/termii/clear", admin_only(clear_termii), require_user());
    router.get(TWILIO_HOME, admin_only([](RequestContext& ctx) { return twilio_page(ctx); }), require_user());
    router.post(TWILIO_HOME, admin_only(save_twilio), require_user());
    router.post("/admin/twilio/test", admin_only(test_twilio), require_user());
    router.post("/admin/twilio/clear", admin_only(clear_twilio), require_user());
    router.post("/repairs/{repair_id:int}/notify", notify_client, require_user());
}

} // namespace web
