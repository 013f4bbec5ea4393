/*
 * Serves the printer settings page of the signed-in user's shop. The page shows that shop and the
 * printer configuration read back from it. A posted form is parsed into a PrinterForm and saved
 * through printer_settings, and the same page is rendered again with the shop and a success or
 * error message. The test ticket is rebuilt from the stored shop on each request, then downloaded,
 * sent to the printer, or read back and drawn as a PNG; sticker previews use a made-up repair.
 * Every handler except show_settings starts with shop_or_404, so a user without a shop gets a 404
 * before any work is done.
 */
#include "web/routes_printer.h"

#include <optional>
#include <string>

#include "core/text.h"
#include "documents/printer_config.h"
#include "documents/sticker.h"
#include "documents/test_ticket.h"
#include "documents/ticket_preview.h"
#include "documents/ticket_reader.h"
#include "outside/printer_transport.h"
#include "records/repair.h"
#include "services/printer_settings.h"
#include "web/client_ip.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/printer_views.h"
#include "web/printing.h"
#include "web/router.h"

namespace web {

namespace {

// The file name offered to the browser for the test ticket, by the download route and by a direct
// print when the printer's kind is "file".
constexpr const char* TEST_TICKET_FILE = "orva_test_ticket.bin";

/// The shop whose printer the page sets up; 404 with the page's message when the workshop has none yet.
records::Boutique shop_or_404(RequestContext& ctx)
{
    std::optional<records::Boutique> shop = printer_settings::shop_of_user(ctx.db(), ctx.signed_in_user());
    if (!shop)
        throw HttpError(404, std::string(printer_settings::NO_SHOP));
    return std::move(*shop);
}

// The config is filled from the shop only when the page has one, so the page shows the settings as
// that shop stores them. Without a shop the config stays as the caller left it.
Response settings_page(RequestContext& ctx, PrinterSettingsPage page)
{
    if (page.boutique)
        page.config = documents::config_from_boutique(&*page.boutique);
    return render(ctx, "printer_settings.html", page.to_data());
}

Response show_settings(RequestContext& ctx)
{
    return settings_page(ctx, {.boutique = printer_settings::shop_of_user(ctx.db(), ctx.signed_in_user())});
}

/// A field the page may leave out (absent: keep the stored value) or send blank (clear it).
std::optional<std::string> sent_or_absent(const Form& form, std::string_view name)
{
    // Absent gives nullopt, which keeps the stored value. A posted field with no text gives "",
    // which clears it. For example, an empty "garantie_jours" input empties the stored length,
    // while a form that omits the input leaves it alone.
    if (form.state(name) == Posted::Absent)
        return std::nullopt;
    return form.text(name).value_or("");
}

printer_settings::PrinterForm posted_settings(const Form& form)
{
    // Trimmed and lowercased before the test, so " ON " becomes "on" and turns the logo on. Any
    // other text, or no field at all, turns it off.
    const std::string logo = core::to_lower_ascii(core::trim(form.text("logo").value_or("")));
    // Numbers that are not sent fall back to width 80, codepage 19 and cols 0, and a missing kind
    // falls back to "file".
    return {.kind = form.text("kind").value_or("file"), .target = form.text("target").value_or(""),
        .width = static_cast<int>(form.integer("width", Unparsable::Refused).value_or(80)),
        .codepage = static_cast<int>(form.integer("codepage", Unparsable::Refused).value_or(19)),
        .cols = static_cast<int>(form.integer("cols", Unparsable::Refused).value_or(0)),
        .header = form.text("header").value_or(""), .footer = form.text("footer").value_or(""),
        .bridge_url = form.text("bridge_url").value_or(""), .bridge_token = form.text("bridge_token").value_or(""),
        .logo = logo == "1" || logo == "on" || logo == "true" || logo == "oui",
        .etiquette_garantie = sent_or_absent(form, "etiquette_garantie"),
        .garantie_jours = sent_or_absent(form, "garantie_jours")};
}

Response save_settings(RequestContext& ctx)
{
    const printer_settings::PrinterForm posted = posted_settings(ctx.form());
    records::Boutique shop = shop_or_404(ctx);
    // The save gets the shop's id, not the shop object, along with the user's id and the client's
    // address.
    core::Outcome<records::Boutique> saved = printer_settings::save(ctx.db(), shop.id, posted,
        ctx.signed_in_user().id, client_ip(ctx.request()));
    // On a refusal the page keeps the stored shop and the posted values, so the user's input stays
    // next to the error. On success the shop as saved replaces it, so the page shows the new
    // configuration.
    if (!saved.ok)
        return settings_page(ctx, {.boutique = std::move(shop), .form = ctx.form().values(), .error = saved.message});
    return settings_page(ctx, {.boutique = std::move(*saved.object), .success = saved.message});
}

Response download_test_ticket(RequestContext& ctx)
{
    const records::Boutique shop = shop_or_404(ctx);
    // Built from the stored shop, so unsaved edits on the page do not appear in the downloaded
    // ticket.
    return ticket_download(documents::build_test_ticket(&shop), TEST_TICKET_FILE);
}

Response print_test_ticket(RequestContext& ctx)
{
    records::Boutique shop = shop_or_404(ctx);
    const documents::PrinterConfig config = documents::config_from_boutique(&shop);
    std::string bytes = documents::build_test_ticket(&shop);
    // A "file" printer has nothing to send to, so the same bytes come back as the download
    // instead.
    if (config.kind == "file")
        return ticket_download(std::move(bytes), TEST_TICKET_FILE);
    const core::Outcome<> sent = outside::send_bytes(bytes, config);
    PrinterSettingsPage page{.boutique = std::move(shop)};
    (sent.ok ? page.success : page.error) = sent.message;
    return settings_page(ctx, std::move(page));
}

/// The test ticket as the shop's printer would print it, or a sticker model drawn for a sample repair.
Response show_preview(RequestContext& ctx)
{
    const records::Boutique shop = shop_or_404(ctx);
    // Any value other than "ticket" is taken as a sticker model and passed to modele_effectif.
    const std::string what = ctx.query("what").value_or("ticket");
    if (what == "ticket") {
        const documents::PrinterConfig config = documents::config_from_boutique(&shop);
        // The preview decodes the bytes a print would send and draws them with the shop's config,
        // so it reflects the real ticket.
        return text(documents::preview_png(documents::read_ticket(documents::build_test_ticket(&shop)), config),
            "image/png");
    }
    // A fixed sample device with the current time. The sticker gets its shop data and link base
    // from the real shop and request.
    records::Repair sample;
    sample.reference = "ORV-A1B2";
    sample.device_brand = "Samsung";
    sample.device_model = "Galaxy A14";
    sample.portal_token = "exemple";
    sample.created_at = core::now_utc();
    const documents::sticker::ChampsEtiquette fields =
        documents::sticker::champs_depuis_reparation(sample, &shop, public_base_url(ctx));
    return text(documents::sticker::apercu_png(documents::sticker::modele_effectif(what), fields), "image/png");
}

} // namespace

void register_printer_routes(Router& router)
{
    router.get("/admin/printer", show_settings, require_module("printer", "read"));
    router.post("/admin/printer", save_settings, require_module("printer", "write"));
    router.get("/admin/printer/test.bin", download_test_ticket, require_module("printer", "write"));
    router.post("/admin/printer/test", print_test_ticket, require_module("printer", "write"));
    router.get("/admin/printer/preview.png", show_preview, require_module("printer", "read"));
}

} // namespace web
