/*
 * Builds the data of the repair's public tracking page and of the staff's portal card.
 * PortalPage::to_data works only from portal_service::PublicRepair and puts together its steps,
 * photo lists, shop contact and quote through the helpers above. RepairPortalPart::to_data works
 * from the stored repair and shows its quote fields only while the status is "devis". Absent or
 * blank values become false so that templates can test them as sections, and moments, days and
 * amounts go through core formatting.
 */
#include "web/portal_views.h"

#include <algorithm>

#include "core/formatting.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "services/message_texts.h"
#include "services/repair_device.h"
#include "web/values.h"

namespace web {

namespace {

Values optional_moment(const std::optional<core::DateTime>& moment)
{
    // Gives false when there is no moment, so a section on it renders nothing.
    return moment ? Values{core::format_moment(*moment)} : Values{false};
}

/// A stored "YYYY-MM-DD" as the page writes days; a text stored otherwise is shown as it is.
Values shown_day(const std::optional<std::string>& stored)
{
    // Absent or whitespace-only text gives false. A trimmed text that parses as a day is written
    // in the page's day format, and any other text is shown untouched, spaces included.
    if (!stored || core::trim(*stored).empty())
        return Values{false};
    const std::optional<std::chrono::sys_days> day = core::parse_day(core::trim(*stored));
    return Values{day ? core::format_day(core::DateTime(*day)) : *stored};
}

Values photo_list(const portal_service::PublicRepair& repair, const std::string& token, std::string_view kind)
{
    Values list = list_value();
    int number = 0;
    // Only photos of the given kind are kept, in the order repair.photos holds them. Each photo's
    // address carries the portal token and its id.
    for (const records::RepairPhoto& photo : repair.photos) {
        if (photo.kind != kind)
            continue;
        Values item;
        item.set("url", "/r/" + token + "/photo/" + std::to_string(photo.id));
        // The number counts only kept photos: with photos of kind before, after, before, the two
        // "before" photos get 1 and 2.
        item.set("number", std::to_string(++number));
        append(list, std::move(item));
    }
    return list;
}

/// One line per step the repair went through: history rows that repeat the status before them (a note added
/// without a change) add nothing the client can read.
Values history_steps(const portal_service::PublicRepair& repair)
{
    Values steps = list_value();
    // previous starts empty and then views the status of the last row kept, which lives in
    // repair.history for the whole loop.
    std::string_view previous;
    for (const records::RepairHistory& row : repair.history) {
        // Only consecutive repeats are dropped: the statuses a, a, b, a give three steps.
        if (row.status == previous)
            continue;
        previous = row.status;
        Values step;
        step.set("status", row.status);
        step.set("status_label", std::string(core::label_of(row.status, core::PUBLIC_STATUS_LABELS)));
        step.set("status_emoji", std::string(portal_service::status_emoji(row.status)));
        step.set("created_at", core::format_moment(row.created_at));
        append(steps, std::move(step));
    }
    return steps;
}

/// "tel:" and the number as dialled: "+" and digits, or digits.
Values phone_link(const std::optional<std::string>& phone)
{
    // A number that is absent or blank gives false, so no link is drawn.
    if (!phone || core::trim(*phone).empty())
        return Values{false};
    const std::string digits = message_texts::digits_of(*phone);
    // The "+" is put back only when the trimmed number began with one; otherwise the link carries
    // the digits that digits_of gives.
    return Values{"tel:" + (core::starts_with(core::trim(*phone), "+") ? "+" + digits : digits)};
}

void set_quote(Values& data, const portal_service::PublicRepair& repair)
{
    // The valid-until day shows only when show_estimate is true. The amount, notes and acceptance
    // moment are set either way and are left to the template.
    data.set("show_estimate", repair.show_estimate);
    data.set("estimated_cost", repair.estimated_cost ? Values{core::format_amount(*repair.estimated_cost)}
                                                     : Values{false});
    data.set("devis_notes", non_empty_text(repair.devis_notes));
    data.set("devis_valid_until", repair.show_estimate ? shown_day(repair.devis_valid_until) : Values{false});
    data.set("devis_accepted_at", optional_moment(repair.devis_accepted_at));
}

void set_shop(Values& data, const portal_service::PublicRepair& repair)
{
    data.set("boutique_nom", repair.boutique_nom);
    data.set("boutique_tel", non_empty_text(repair.boutique_tel));
    // The same stored phone feeds both the number shown and its tel: link.
    data.set("boutique_tel_href", phone_link(repair.boutique_tel));
    data.set("currency", repair.currency);
}

Values signature_value(std::string_view kind, const char* title, const char* alt,
    const std::optional<std::string>& image)
{
    // title and alt are fixed texts given by the caller; image is false when no signature is
    // stored.
    Values value;
    value.set("kind", std::string(kind));
    value.set("title", title);
    value.set("alt", alt);
    value.set("image", non_empty_text(image));
    return value;
}

} // namespace

Values PortalPage::to_data() const
{
    Values data;
    data.set("title", "Suivi de réparation");
    data.set("token", token);
    data.set("reference", repair.reference);
    data.set("status", repair.status);
    data.set("status_label", repair.status_label);
    data.set("status_emoji", repair.status_emoji);
    // The device text comes from repair_service::device_text, given a Repair that carries only the
    // brand and model.
    data.set("device", optional_text(repair_service::device_text(
        records::Repair{.device_brand = repair.device_brand, .device_model = repair.device_model})));
    data.set("created_at", core::format_moment(repair.created_at));
    data.set("completed_at", optional_moment(repair.completed_at));
    data["history"] = history_steps(repair);
    // has_kind scans the whole photo list. has_photos is true as soon as any photo exists,
    // whatever its kind.
    const auto has_kind = [&](std::string_view kind) {
        return std::any_of(repair.photos.begin(), repair.photos.end(),
            [&](const records::RepairPhoto& photo) { return photo.kind == kind; });
    };
    data["before_photos"] = photo_list(repair, token, "before");
    data["after_photos"] = photo_list(repair, token, "after");
    data.set("has_before_photos", has_kind("before"));
    data.set("has_after_photos", has_kind("after"));
    data.set("has_photos", !repair.photos.empty());
    set_shop(data, repair);
    set_quote(data, repair);
    // The expiry flag comes from the page's own field, not from the repair.
    data.set("devis_expired", devis_expired);
    data.set("signature_depot", non_empty_text(repair.signature_depot));
    data.set("is_done", repair.is_done);
    data.set("is_cancelled", repair.is_cancelled);
    data.set("suivi_wa_lien", non_empty_text(suivi_wa_lien));
    data.set("suivi_wa_numero", non_empty_text(suivi_wa_numero));
    // Each message flag is true only for its exact word, so any other msg sets all three to false.
    data.set("msg_accepted", msg == "accepted");
    data.set("msg_refused", msg == "refused");
    data.set("msg_expired", msg == "expired");
    return data;
}

Values RepairPortalPart::to_data() const
{
    Values data;
    data.set("repair_id", std::to_string(repair.id));
    // The link shows only when the repair has a portal token; url is passed on as it was given.
    data.set("url", repair.portal_token ? Values{url} : Values{false});
    // Every quote field except the acceptance moment is false outside the devis status, so a
    // repair past its quote still shows when the quote was accepted.
    const bool quote = repair.status == "devis";
    data.set("is_quote", quote);
    data.set("estimated_cost", quote && repair.estimated_cost ? Values{core::format_amount(*repair.estimated_cost)}
                                                              : Values{false});
    data.set("devis_notes", quote ? non_empty_text(repair.devis_notes) : Values{false});
    data.set("devis_valid_until", quote ? shown_day(repair.devis_valid_until) : Values{false});
    data.set("devis_expired", quote && devis_expired);
    data.set("devis_accepted_at", optional_moment(repair.devis_accepted_at));
    // Both signature slots are always listed, drop-off first and then pickup; a slot with no
    // stored image carries false.
    Values signatures = list_value();
    append(signatures, signature_value(portal_service::SIGNATURE_DEPOT, "Signature dépôt",
                           "Signature du client au dépôt", repair.signature_depot));
    append(signatures, signature_value(portal_service::SIGNATURE_RETRAIT, "Signature retrait",
                           "Signature du client au retrait", repair.signature_retrait));
    data["signatures"] = std::move(signatures);
    return data;
}

} // namespace web
