/*
 * Handles the staff's repair pages: the list and its HTMX fragment, intake, a repair's page with
 * its edits, status changes, components, diagnosis, deletion and photos. Every handler that works
 * on an existing repair first goes through visible_repair. When the user may not see the repair,
 * it redirects to /repairs or answers 404 before anything is changed. Services make the changes
 * with the signed-in user's id. On success the handler redirects to the repair's page, and on a
 * refusal it renders that page again through show_repair_after_action with the message.
 * detail_page builds the page from the diagnosis card, the messages, the portal link and the
 * technician and staff lists. Whether client details are shown depends on the user's role, through
 * sees_pii.
 */
#include "web/routes_repairs.h"

#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <system_error>

#include "core/text.h"
#include "services/boutique_service.h"
#include "services/client_service.h"
#include "services/component_service.h"
#include "services/diagnostic_service.h"
#include "services/permissions.h"
#include "services/photo_service.h"
#include "services/portal_service.h"
#include "services/ready_notices.h"
#include "services/repair_service.h"
#include "services/scoping.h"
#include "web/client_ip.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/messaging_views.h"
#include "web/printing.h"
#include "web/render.h"
#include "web/repair_access.h"
#include "web/repair_views.h"
#include "web/router.h"

namespace web {

namespace {

using repair_service::RepairDetails;

/// The refusal of an upload travels to the repair's page in its address, cut to this many characters.
constexpr std::size_t MAX_PHOTO_ERROR_CHARACTERS = 200;

// Decides from the role alone whether client names and phones are shown. Both list and detail
// pages pass the answer on to their views.
bool sees_pii(const RequestContext& ctx)
{
    return permissions::can_see_client_pii(ctx.signed_in_user().role);
}

// ---- The list and its fragment.

RepairListPage list_page(RequestContext& ctx)
{
    // An empty status filter is turned into nullopt below, so "" lists every status rather than
    // the repairs whose status is blank.
    RepairListPage page{.search = ctx.search_text("search"), .status_filter = ctx.query("status_filter").value_or(""),
        .can_see_pii = sees_pii(ctx)};
    // A user of no shop sees every shop's repairs; staff of a shop see that shop's only.
    page.repairs = repair_service::list_repairs(ctx.db(),
        repair_service::RepairFilter{.boutique_id = ctx.signed_in_user().boutique_id,
            .status = page.status_filter.empty() ? std::nullopt : std::optional(page.status_filter),
            .search = page.search});
    // The people are loaded for exactly the repairs found, after the filtered search.
    page.people = repair_service::people_of(ctx.db(), page.repairs);
    return page;
}

Response show_list(RequestContext& ctx)
{
    return render(ctx, "repairs_list.html", list_page(ctx).to_data());
}

Response show_list_fragment(RequestContext& ctx)
{
    return render(ctx, "_repairs_list.html", list_page(ctx).to_data());
}

// ---- Intake.

/// The client of the form when the user may see it, named as the user's role may see it.
std::optional<PickedClient> picked_client(RequestContext& ctx, std::optional<std::int64_t> client_id)
{
    // Without a client id, or when the client is unknown or not visible to the user, the form
    // opens with no client picked.
    if (!client_id)
        return std::nullopt;
    const std::optional<records::Client> client =
        scoping::visible(ctx.signed_in_user(), client_service::get_client(ctx.db(), *client_id));
    if (!client)
        return std::nullopt;
    // A user without PII rights gets the masked name and no phone. Other users get the display
    // name and the phone.
    if (!sees_pii(ctx))
        return PickedClient{.id = client->id, .name = client_service::masked_name(client->id)};
    return PickedClient{.id = client->id, .name = client->display_name(), .phone = client->phone};
}

/// The shop's warranty length when the shop is active and has one; 90 days otherwise.
std::int64_t warranty_of(const std::vector<records::Boutique>& active, std::optional<std::int64_t> boutique_id)
{
    // Only the active shops passed in are searched. An empty boutique_id never matches, and
    // neither does a matching shop with no garantie_jours, so both fall back to the default. For
    // example, boutique_id 3 with shop 3 at 180 days gives 180, and no shop gives
    // DEFAULT_WARRANTY_DAYS.
    for (const records::Boutique& boutique : active)
        if (boutique_id == boutique.id && boutique.garantie_jours)
            return *boutique.garantie_jours;
    return repair_service::DEFAULT_WARRANTY_DAYS;
}

/// The shop of a new repair: staff of a shop take devices in for their own shop only, whatever the form says; the
/// owner (no shop) and the publisher choose, and a choice left empty means no shop.
std::optional<std::int64_t> intake_boutique(const RequestContext& ctx, std::optional<std::int64_t> chosen)
{
    return scoping::effective_boutique(ctx.signed_in_user(), chosen);
}

RepairNewPage new_page(RequestContext& ctx, std::optional<std::int64_t> client_id,
    std::optional<std::int64_t> boutique_id)
{
    RepairNewPage page{.picked_client = picked_client(ctx, client_id),
        .technicians = repair_service::list_technicians(ctx.db()),
        .boutiques = boutique_service::list_active_boutiques(ctx.db()), .boutique_id = boutique_id};
    // Only a user whose own shop does not impose itself picks the shop.
    page.can_choose_boutique = !intake_boutique(ctx, std::nullopt).has_value();
    // The default warranty follows the shop asked for. On first opening that is the user's own
    // shop; after a refused creation it is the shop from the form.
    page.garantie_defaut = warranty_of(page.boutiques, boutique_id);
    return page;
}

Response new_repair_form(RequestContext& ctx)
{
    const std::optional<std::int64_t> client_id = ctx.query_int("client_id");
    // The form opens preselected with the user's own shop and with the client given in the query
    // string, if any.
    return render(ctx, "repair_new.html", new_page(ctx, client_id, ctx.signed_in_user().boutique_id).to_data());
}

repair_service::RepairCreate intake_input(const RequestContext& ctx)
{
    const Form& form = ctx.form();
    // Every field stays optional here, and the service judges what is missing. The posted shop
    // goes through the intake rule at once, and take_in_repair applies the same rule again.
    return repair_service::RepairCreate{.client_id = form.integer("client_id"),
        .device_brand = form.text("device_brand"), .device_model = form.text("device_model"),
        .serial_number = form.text("serial_number"), .problem_desc = form.long_text("problem_desc"),
        .priority = form.text("priority"), .status = form.text("status"),
        .estimated_cost = form.number("estimated_cost"), .deposit_amount = form.number("deposit_amount"),
        .warranty_days = form.integer("warranty_days"), .technician_id = form.integer("technician_id"),
        .boutique_id = intake_boutique(ctx, form.integer("boutique_id"))};
}

Response create_repair(RequestContext& ctx)
{
    repair_service::RepairCreate input = intake_input(ctx);
    // Copied before the move, because the form has to be rebuilt with these values when the
    // creation is refused.
    const std::optional<std::int64_t> client_id = input.client_id;
    const std::optional<std::int64_t> boutique_id = input.boutique_id;
    const core::Outcome<records::Repair> created = take_in_repair(ctx, std::move(input));
    if (created.ok)
        return see_other(repair_path(created.object->id));
    // A refusal renders the form again with the posted values and the service's message, rather
    // than redirecting, so the user's input is not lost.
    RepairNewPage page = new_page(ctx, client_id, boutique_id);
    page.form = ctx.form().values();
    page.error = created.message;
    return render(ctx, "repair_new.html", page.to_data());
}

// ---- A repair's page.

/// The diagnosis card as the repair's page opens it: the problem as the client described it, the domain of the
/// repair's last diagnosis (else the first the fault base knows) and the repair's model.
DiagnosisPanel diagnosis_panel(RequestContext& ctx, const records::Repair& repair)
{
    DiagnosisPanel panel{.repair_id = repair.id, .symptom = repair.problem_desc.value_or(""),
        .device_model = repair.device_model.value_or(""), .domains = diagnostic_service::known_domains(ctx.db()),
        .past = diagnostic_service::events_of_repair(ctx.db(), repair.id)};
    // The domain comes from the first stored event when there is one, otherwise from the first
    // known domain. With neither, it stays unset.
    if (!panel.past.empty())
        panel.domaine = panel.past.front().domaine;
    else if (!panel.domains.empty())
        panel.domaine = panel.domains.front();
    return panel;
}

RepairDetailPage detail_page(RequestContext& ctx, RepairDetails details)
{
    DiagnosisPanel diagnosis = diagnosis_panel(ctx, details.repair);
    // The messages part is told whether to show client details, as the rest of the page is.
    RepairMessagesPart messages = repair_messages_part(ctx.db(), details, sees_pii(ctx));
    // The portal link is built from the request's public base URL, and the expiry flag is computed
    // for the repair as read.
    RepairPortalPart portal{.repair = details.repair,
        .url = portal_service::portal_url(details.repair, public_base_url(ctx)),
        .devis_expired = portal_service::devis_is_expired(details.repair)};
    return RepairDetailPage{.details = std::move(details), .technicians = repair_service::list_technicians(ctx.db()),
        .staff_names = staff_names(ctx.db()), .can_see_pii = sees_pii(ctx), .diagnosis = std::move(diagnosis),
        .messages = std::move(messages), .portal = std::move(portal)};
}

/// A message that another page sent here through the query string; nothing when absent or empty.
std::optional<std::string> message_of_query(const RequestContext& ctx, std::string_view name)
{
    std::optional<std::string> message = ctx.query(name);
    // An empty value counts as absent, so "?success=" shows no banner.
    if (message && message->empty())
        return std::nullopt;
    return message;
}

Response show_repair(RequestContext& ctx)
{
    std::optional<RepairDetails> details = visible_repair(ctx);
    if (!details)
        return see_other("/repairs");
    // Every repair that has been opened has its public tracking link from then on.
    details->repair.portal_token = repair_service::get_or_create_token(ctx.db(), details->repair);
    RepairDetailPage page = detail_page(ctx, std::move(*details));
    // Every active component, however long the catalogue: the form offers the whole stock.
    page.available_components = component_service::list_components(
        ctx.db(), component_service::ComponentFilter{.limit = std::numeric_limits<int>::max()});
    // Banners that other handlers send through the redirect: success from the confirm_cause
    // handler, and photo_error from photo_error_location.
    page.success = message_of_query(ctx, "success");
    page.photo_error = message_of_query(ctx, "photo_error");
    return render(ctx, "repair_detail.html", page.to_data());
}

// Wraps the service's message in a refused outcome, so the repair's page is rendered with the
// error rather than redirected.
Response refused_action(RequestContext& ctx, std::int64_t repair_id, std::string error)
{
    return show_repair_after_action(ctx, repair_id, core::refuse(std::move(error)));
}

repair_service::RepairUpdate posted_changes(const Form& form)
{
    return repair_service::RepairUpdate{.device_brand = form.text("device_brand"),
        .device_model = form.text("device_model"), .serial_number = form.text("serial_number"),
        .problem_desc = form.long_text("problem_desc"), .diagnostic = form.long_text("diagnostic"),
        .travaux = form.long_text("travaux"), .status = form.text("status"), .priority = form.text("priority"),
        .estimated_cost = form.number("estimated_cost"), .final_cost = form.number("final_cost"),
        .deposit_amount = form.number("deposit_amount"), .technician_id = form.integer("technician_id")};
}

Response update_repair(RequestContext& ctx)
{
    const std::optional<RepairDetails> details = visible_repair(ctx);
    if (!details)
        return see_other("/repairs");
    const std::int64_t repair_id = details->repair.id;
    // The changes go to the repair id as checked above, not to the raw path id.
    const core::Outcome<records::Repair> updated =
        repair_service::update_repair(ctx.db(), repair_id, posted_changes(ctx.form()), ctx.signed_in_user().id);
    if (!updated.ok)
        return refused_action(ctx, repair_id, updated.message);
    // Gets the status read before the update together with the updated repair, so the call has
    // both the old and the new status.
    ready_notices::after_status_change(ctx.db(), details->repair.status, *updated.object);
    return see_other(repair_path(repair_id));
}

Response change_status(RequestContext& ctx)
{
    const std::string status = ctx.form().required("status");
    const std::string note = ctx.form().long_text("note").value_or("");
    const std::optional<RepairDetails> details = visible_repair(ctx);
    if (!details)
        return see_other("/repairs");
    const std::int64_t repair_id = details->repair.id;
    const core::Outcome<records::Repair> changed =
        repair_service::change_status(ctx.db(), repair_id, status, note, ctx.signed_in_user().id);
    if (!changed.ok)
        return refused_action(ctx, repair_id, changed.message);
    // As in update_repair, the status before the change comes from details, which were read before
    // the service ran.
    ready_notices::after_status_change(ctx.db(), details->repair.status, *changed.object);
    return see_other(repair_path(repair_id));
}

// ---- Components.

Response add_component(RequestContext& ctx)
{
    const Form& form = ctx.form();
    const std::int64_t component_id = form.required_integer("component_id");
    // The quantity defaults to 1 and the unit price to 0.0 when they are not sent.
    const std::int64_t quantity = form.integer("quantity", Unparsable::Refused).value_or(1);
    const double unit_price = form.number("unit_price", Unparsable::Refused).value_or(0.0);
    const std::optional<RepairDetails> details = visible_repair(ctx);
    if (!details)
        return see_other("/repairs");
    const std::int64_t repair_id = details->repair.id;
    const core::Outcome<> used = repair_service::use_component_from_page(
        ctx.db(), repair_id, component_id, quantity, unit_price, ctx.signed_in_user().id);
    if (!used.ok)
        return refused_action(ctx, repair_id, used.message);
    return see_other(repair_path(repair_id));
}

Response remove_component(RequestContext& ctx)
{
    const std::optional<RepairDetails> details = visible_repair(ctx);
    if (!details)
        return see_other("/repairs");
    // The result of the removal is not examined; the repair's page is reloaded in every case.
    repair_service::remove_component(
        ctx.db(), details->repair.id, ctx.path_id("component_id"), ctx.signed_in_user().id);
    return see_other(repair_path(details->repair.id));
}

// ---- Diagnosis.

/// Diagnoses the posted symptom and records it on the repair; the causes come back in the diagnosis card alone to
/// HTMX, else on the whole page.
Response diagnose(RequestContext& ctx)
{
    std::optional<RepairDetails> details = visible_repair(ctx);
    if (!details)
        return see_other("/repairs");
    const records::Repair& repair = details->repair;
    // The card starts from the repair's defaults, and the posted symptom, domain and model then
    // replace them. Validation takes the brand from the repair, but the model from the form, where
    // it may be absent.
    DiagnosisPanel panel = diagnosis_panel(ctx, repair);
    const Form& form = ctx.form();
    panel.symptom = core::trim(form.long_text("symptom").value_or(""));
    panel.domaine = core::trim(form.text("domaine").value_or(""));
    panel.device_model = form.text("device_model").value_or("");
    const core::Outcome<diagnostic_service::DiagnoseRequest> request = diagnostic_service::validate({
        .symptom = panel.symptom, .domaine = panel.domaine, .device_brand = repair.device_brand,
        .device_model = form.text("device_model"), .repair_id = repair.id});
    // On success the past events are read again, so the diagnosis just recorded shows up in the
    // card. On a refusal only the error is set.
    if (request.ok) {
        panel.result = diagnostic_service::diagnose(ctx.db(), *request.object);
        panel.past = diagnostic_service::events_of_repair(ctx.db(), repair.id);
    } else {
        panel.error = request.message;
    }
    // HTMX requests get just the card. Others get the whole page, with this card in place of the
    // default one.
    if (is_htmx(ctx.request())) {
        Values data;
        data["diagnosis"] = panel.to_data();
        return render(ctx, "_repair_diagnosis.html", std::move(data));
    }
    RepairDetailPage page = detail_page(ctx, std::move(*details));
    page.diagnosis = std::move(panel);
    return render(ctx, "repair_detail.html", page.to_data());
}

/// The technician's feedback: the cause that was right, on a diagnosis of this repair.
Response confirm_cause(RequestContext& ctx)
{
    const std::string cause = ctx.form().required("chosen_cause");
    const std::optional<RepairDetails> details = visible_repair(ctx);
    if (!details)
        return see_other("/repairs");
    const std::int64_t event_id = ctx.path_id("event_id");
    const std::optional<records::DiagnosticEvent> event = diagnostic_service::find_event(ctx.db(), event_id);
    // An event that exists but belongs to another repair is answered like a missing one, so the
    // URL cannot reach another repair's diagnosis.
    if (!event || event->repair_id != details->repair.id)
        throw HttpError(404, "Diagnostic introuvable");
    diagnostic_service::confirm_outcome(ctx.db(), event_id, core::trim(cause), true);
    return see_other(repair_path(details->repair.id) + "?success=" + percent_encode("Cause retenue enregistrée."));
}

// ---- Deletion.

Response delete_repair(RequestContext& ctx)
{
    const std::optional<RepairDetails> details = visible_repair(ctx);
    // A repair the user cannot see is left untouched, and the answer is the same redirect.
    if (details)
        repair_service::delete_repair(ctx.db(), details->repair.id, ctx.signed_in_user().id, client_ip(ctx.request()));
    return see_other("/repairs");
}

// ---- Photos.

/// The photo of the URL when it belongs to the repair of the URL and that repair is visible to the user.
std::optional<records::RepairPhoto> visible_photo(RequestContext& ctx)
{
    std::optional<records::RepairPhoto> photo = photo_service::get_photo(ctx.db(), ctx.path_id("photo_id"));
    // An unknown photo, a photo of another repair, and a repair the user cannot see all get the
    // same 404.
    if (!photo || photo->repair_id != ctx.path_id("repair_id") || !visible_repair(ctx))
        throw HttpError(404, "Photo introuvable");
    return photo;
}

std::string photo_error_location(std::int64_t repair_id, const std::string& message)
{
    // The message is cut to 200 characters by utf8_prefix before encoding, so a multi-byte
    // character is not split and the address stays short. A 500-character refusal arrives as its
    // first 200.
    return repair_path(repair_id) + "?photo_error=" +
           percent_encode(core::utf8_prefix(message, MAX_PHOTO_ERROR_CHARACTERS));
}

Response upload_photo(RequestContext& ctx)
{
    const UploadedFile* file = ctx.request().file("file");
    if (!file)
        refuse_input({"body", "file"}, "field required", "value_error.missing");
    const std::string kind = ctx.form().required("kind");
    const std::optional<RepairDetails> details = visible_repair(ctx);
    if (!details)
        throw HttpError(404, "Réparation introuvable");
    const std::int64_t repair_id = details->repair.id;
    // The uploaded content is wrapped in a stream for add_photo. The MIME type is lowercased so
    // the stored type has a single case.
    std::istringstream content(file->content);
    const core::Outcome<records::RepairPhoto> added = photo_service::add_photo(ctx.db(),
        photo_service::PhotoUpload{.repair_id = repair_id, .kind = kind,
            .mime_type = core::to_lower_ascii(file->content_type), .uploaded_by = ctx.signed_in_user().id,
            .note = ctx.form().long_text("note")},
        content);
    // A refusal goes back to the repair's page through the photo_error query rather than rendering
    // a page here.
    if (!added.ok)
        return see_other(photo_error_location(repair_id, added.message));
    return see_other(repair_path(repair_id));
}

Response serve_photo(RequestContext& ctx)
{
    const std::optional<records::RepairPhoto> photo = visible_photo(ctx);
    const std::optional<std::filesystem::path> path = photo_service::photo_path(*photo);
    std::error_code error;
    // A photo whose record exists but whose file is missing gets 410, unlike the 404 for a photo
    // that is unknown or hidden.
    if (!path || !std::filesystem::is_regular_file(*path, error))
        throw HttpError(410, "Fichier introuvable sur disque");
    Response answer = file(*path, photo->mime_type);
    // Marked inline so the browser shows the image rather than saving it, under the stored file
    // name.
    answer.set_header("Content-Disposition", "inline; filename=\"" + photo->filename + "\"");
    return answer;
}

Response delete_photo(RequestContext& ctx)
{
    const std::optional<records::RepairPhoto> photo = visible_photo(ctx);
    photo_service::delete_photo(ctx.db(), photo->id);
    // Redirects with the photo's own repair id, which visible_photo has already checked against
    // the URL.
    return see_other(repair_path(photo->repair_id));
}

} // namespace

core::Outcome<records::Repair> take_in_repair(RequestContext& ctx, repair_service::RepairCreate input)
{
    const records::User& user = ctx.signed_in_user();
    // The intake rule is applied again here, so every caller gets the staff's own shop whatever
    // the input says.
    input.boutique_id = intake_boutique(ctx, input.boutique_id);
    // A client that is unknown or not visible to the user gives the same "Client introuvable"
    // refusal, and nothing is created.
    if (input.client_id && !scoping::visible(user, client_service::get_client(ctx.db(), *input.client_id)))
        return core::refuse<records::Repair>("Client introuvable");
    return repair_service::create_repair(ctx.db(), std::move(input), user.id);
}

Response show_repair_after_action(RequestContext& ctx, std::int64_t repair_id, const core::Outcome<>& outcome)
{
    // The repair is read again after the action, so the page shows it as it now is; a repair that
    // has disappeared leads back to the list.
    std::optional<RepairDetails> details = repair_service::get_repair(ctx.db(), repair_id);
    if (!details)
        return see_other("/repairs");
    RepairDetailPage page = detail_page(ctx, std::move(*details));
    (outcome.ok ? page.success : page.error) = outcome.message;
    return render(ctx, "repair_detail.html", page.to_data());
}

void register_repair_routes(Router& router)
{
    router.get("/repairs", show_list, require_module("repairs", "read"));
    // The same data as the full list, rendered with the partial template for in-page refreshes.
    router.get("/repairs/list", show_list_fragment, require_module("repairs", "read"));
    router.get("/repairs/new", new_repair_form, require_module("repairs", "write"));
    router.post("/repairs/new", create_repair, require_module("repairs", "write"));
    router.get("/repairs/{repair_id:int}", show_repair, require_module("repairs", "read"));
    router.post("/repairs/{repair_id:int}/update", update_repair, require_module("repairs", "write"));
    router.post("/repairs/{repair_id:int}/status", change_status, require_module("repairs", "write"));
    router.post("/repairs/{repair_id:int}/components/add", add_component, require_module("repairs", "write"));
    router.post("/repairs/{repair_id:int}/components/{component_id:int}/remove", remove_component,
        require_module("repairs", "write"));
    router.post("/repairs/{repair_id:int}/diagnose", diagnose, require_module("repairs", "write"));
    router.post("/repairs/{repair_id:int}/diagnoses/{event_id:int}/outcome", confirm_cause,
        require_module("repairs", "write"));
    // Deletion alone needs the "delete" permission; the other changes need "write".
    router.post("/repairs/{repair_id:int}/delete", delete_repair, require_module("repairs", "delete"));
}

void register_photo_routes(Router& router)
{
    // Only the upload route takes Body::Upload, which supplies the file that upload_photo reads.
    router.post("/repairs/{repair_id:int}/photos", upload_photo, require_module("repairs", "write"), Body::Upload);
    router.get("/repairs/{repair_id:int}/photos/{photo_id:int}", serve_photo, require_module("repairs", "read"));
    router.post("/repairs/{repair_id:int}/photos/{photo_id:int}/delete", delete_photo,
        require_module("repairs", "write"));
}

} // namespace web
