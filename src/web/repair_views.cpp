/*
 * Turns repair records and the services' lookups into the Values trees that the repair templates
 * read. Each page struct's to_data builds one root object from the helpers in the anonymous
 * namespace: table rows, choice lists, the workflow, components, photo groups and history. A
 * choice list marks its selected item by comparing each entry with the chosen value, so a chosen
 * value outside the list selects nothing. A client's name and phone pass through only when
 * can_see_pii is set and the client record is loaded. Absent optional values are set to false so
 * the template's sections skip them.
 */
#include "web/repair_views.h"

#include <algorithm>

#include "core/formatting.h"
#include "core/vocabulary.h"
#include "services/client_service.h"
#include "services/invoice_service.h"
#include "services/photo_service.h"
#include "services/repair_device.h"
#include "web/form.h"
#include "web/values.h"

namespace web {

namespace {

using repair_service::RepairDetails;

// Scans REPAIR_PRIORITY_LABELS for an exact code match. A code that is not in the table comes back
// unchanged, so a stored priority such as "foo" shows as "foo" rather than as an empty label.
std::string priority_label(std::string_view priority)
{
    for (const auto& [code, label] : core::REPAIR_PRIORITY_LABELS)
        if (code == priority)
            return std::string(label);
    return std::string(priority);
}

// The real display name needs both the permission and a loaded client record. An allowed user
// whose client was not found still gets the masked name built from the id.
std::string client_name(std::int64_t client_id, const records::Client* client, bool can_see_pii)
{
    return can_see_pii && client ? client->display_name() : client_service::masked_name(client_id);
}

// Returns false rather than an empty string, so a template section on this key is skipped when
// there is no amount. A present amount is formatted for display.
Values optional_amount(const std::optional<double>& amount)
{
    return amount ? Values{core::format_amount(*amount)} : Values{false};
}

// The value for a form field's input: an empty string when there is no amount, so the field shows
// blank, and otherwise the number in input_number's form.
Values optional_input(const std::optional<double>& amount)
{
    return amount ? Values{input_number(*amount)} : Values{""};
}

void set_status_and_priority(Values& value, const records::Repair& repair)
{
    value.set("status", repair.status);
    value.set("priority", repair.priority);
    value.set("priority_label", priority_label(repair.priority));
    // Only "high" and "urgent" set the flag; every other priority, including one not in the
    // vocabulary, leaves it false.
    value.set("pressing", repair.priority == "high" || repair.priority == "urgent");
}

// One row of the repair table. The client and the technician are looked up in the preloaded people
// maps rather than loaded per row.
Values list_row(const records::Repair& repair, const repair_service::RepairPeople& people, bool can_see_pii)
{
    Values row;
    row.set("id", std::to_string(repair.id));
    row.set("reference", repair.reference);
    const auto client = people.clients.find(repair.client_id);
    row.set("client_name",
        client_name(repair.client_id, client == people.clients.end() ? nullptr : &client->second, can_see_pii));
    row.set("device", optional_text(repair_service::device_text(repair)));
    set_status_and_priority(row, repair);
    // With no technician_id the end iterator is used, so an unassigned repair and an id missing
    // from the map both give false.
    const auto technician =
        repair.technician_id ? people.technicians.find(*repair.technician_id) : people.technicians.end();
    row.set("technician", technician == people.technicians.end() ? Values{false}
                                                                  : Values{technician->second.display_name()});
    row.set("created_at", core::format_day(repair.created_at));
    return row;
}

// One item per status, in vocabulary order. An empty or unknown filter marks none as selected.
Values status_choices(const std::string& chosen)
{
    Values list = list_value();
    for (const std::string_view status : core::REPAIR_STATUSES) {
        Values item;
        item.set("code", std::string(status));
        item.set("selected", status == chosen);
        append(list, std::move(item));
    }
    return list;
}

// A nullopt choice compares unequal to every id, so no technician is selected.
Values technician_choices(const std::vector<records::User>& technicians, std::optional<std::int64_t> chosen)
{
    Values list = list_value();
    for (const records::User& user : technicians) {
        Values item;
        item.set("id", std::to_string(user.id));
        item.set("name", user.display_name());
        item.set("selected", chosen == user.id);
        append(list, std::move(item));
    }
    return list;
}

// Items follow the order of REPAIR_PRIORITY_LABELS. Each item carries both the code, as the
// submitted value, and the label, as the shown text.
Values priority_choices(std::string_view chosen)
{
    Values list = list_value();
    for (const auto& [code, label] : core::REPAIR_PRIORITY_LABELS) {
        Values item;
        item.set("code", std::string(code));
        item.set("label", std::string(label));
        item.set("selected", code == chosen);
        append(list, std::move(item));
    }
    return list;
}

// ---- The detail page's parts.

Values repair_client_value(const RepairDetails& details, bool can_see_pii)
{
    // The phone is false unless the user may see personal data and the client record is present.
    // The id is always given, for links.
    Values value;
    value.set("id", std::to_string(details.repair.client_id));
    value.set("name", client_name(details.repair.client_id, details.client ? &*details.client : nullptr, can_see_pii));
    value.set("phone", can_see_pii && details.client ? Values{details.client->phone} : Values{false});
    return value;
}

// Each amount appears twice: as a display text, or false when unset, and as an input value for the
// edit form. The deposit is not optional, so both of its forms are always filled.
Values repair_value(const RepairDetails& details, bool can_see_pii)
{
    const records::Repair& repair = details.repair;
    Values value;
    value.set("id", std::to_string(repair.id));
    value.set("reference", repair.reference);
    set_status_and_priority(value, repair);
    value.set("device", optional_text(repair_service::device_text(repair)));
    value.set("device_brand", repair.device_brand.value_or(""));
    value.set("device_model", repair.device_model.value_or(""));
    value.set("serial_number", repair.serial_number.value_or(""));
    value.set("problem_desc", repair.problem_desc.value_or(""));
    value.set("diagnostic", repair.diagnostic.value_or(""));
    value.set("travaux", repair.travaux.value_or(""));
    value.set("estimated_cost", optional_amount(repair.estimated_cost));
    value.set("estimated_cost_input", optional_input(repair.estimated_cost));
    value.set("final_cost", optional_amount(repair.final_cost));
    value.set("final_cost_input", optional_input(repair.final_cost));
    value.set("deposit_amount", core::format_amount(repair.deposit_amount));
    value.set("deposit_amount_input", input_number(repair.deposit_amount));
    value.set("warranty_days", std::to_string(repair.warranty_days));
    value.set("created_at", core::format_moment(repair.created_at));
    // false when the repair has no completion time, so the template can omit the line.
    value.set("completed_at", repair.completed_at ? Values{core::format_moment(*repair.completed_at)} : Values{false});
    value.set("technician", details.technician ? Values{details.technician->display_name()} : Values{false});
    value["client"] = repair_client_value(details, can_see_pii);
    return value;
}

/// The next statuses of the transition table, which the status form offers as its buttons, then the whole workflow
/// in vocabulary order with the current step marked.
void set_workflow(Values& data, const records::Repair& repair)
{
    // Only the statuses that next_statuses allows from the current one become buttons. "annulé" is
    // flagged with "cancels" so the template can set that button apart.
    Values next = list_value();
    for (const std::string_view status : repair_service::next_statuses(repair.status)) {
        Values item;
        item.set("code", std::string(status));
        item.set("cancels", status == "annulé");
        append(next, std::move(item));
    }
    data["next_statuses"] = std::move(next);
    Values statuses = list_value();
    for (const std::string_view status : core::REPAIR_STATUSES) {
        Values item;
        item.set("code", std::string(status));
        item.set("current", status == repair.status);
        append(statuses, std::move(item));
    }
    data["statuses"] = std::move(statuses);
}

// Adds each line's subtotal into the caller's total, which this function never resets. The caller
// must start it at zero. Example: 2 units at 12.5 add 25 to the total and show 25 as the line's
// subtotal.
Values components_value(const RepairDetails& details, double& total)
{
    Values rows = list_value();
    for (const repair_service::UsedComponent& used : details.components) {
        const double subtotal = static_cast<double>(used.row.quantity) * used.row.unit_price_at_use;
        total += subtotal;
        Values row;
        row.set("component_id", std::to_string(used.row.component_id));
        row.set("reference", used.reference);
        row.set("name", used.name);
        row.set("quantity", std::to_string(used.row.quantity));
        row.set("unit_price", core::format_amount(used.row.unit_price_at_use));
        row.set("subtotal", core::format_amount(subtotal));
        append(rows, std::move(row));
    }
    return rows;
}

// out_of_stock is true for zero and for negative quantities alike.
Values available_value(const std::vector<records::Component>& components)
{
    Values list = list_value();
    for (const records::Component& component : components) {
        Values item;
        item.set("id", std::to_string(component.id));
        item.set("reference", component.reference);
        item.set("name", component.name);
        item.set("quantity", std::to_string(component.quantity));
        item.set("unit_price", core::format_amount(component.unit_price));
        item.set("out_of_stock", component.quantity <= 0);
        append(list, std::move(item));
    }
    return list;
}

/// The texts of one kind of photo on the page: its group's title, what each picture and its button are called, and
/// the line shown when there is none.
struct PhotoKind {
    std::string_view kind;
    std::string_view title;
    std::string_view picture;
    std::string_view delete_label;
    std::string_view none;
};

// The order of this array is the order of the photo groups on the page. Each kind is matched
// exactly against a photo's stored kind.
constexpr PhotoKind PHOTO_KINDS[] = {
    {"before", "Au dépôt", "Photo avant", "Supprimer la photo avant", "Aucune photo « avant »."},
    {"after", "Au retrait", "Photo après", "Supprimer la photo après", "Aucune photo « après »."},
};

// Keeps only the photos of one kind, numbering them from 1 within the group. Example: photos
// stored as before, after, before give the "before" group numbers 1 and 2, and the "after" group
// number 1. "empty" holds when no photo of that kind was found.
Values photo_group(const RepairDetails& details, const PhotoKind& kind)
{
    Values photos = list_value();
    int number = 0;
    for (const records::RepairPhoto& photo : details.photos) {
        if (photo.kind != kind.kind)
            continue;
        Values item;
        item.set("number", std::to_string(++number));
        // The URL is built from the photo's own repair_id, not from the page's repair.
        item.set("url", "/repairs/" + std::to_string(photo.repair_id) + "/photos/" + std::to_string(photo.id));
        item.set("note", non_empty_text(photo.note));
        item.set("created_at", core::format_moment(photo.created_at));
        append(photos, std::move(item));
    }
    Values group;
    group.set("title", std::string(kind.title));
    group.set("picture", std::string(kind.picture));
    group.set("delete_label", std::string(kind.delete_label));
    group.set("none", std::string(kind.none));
    group.set("empty", number == 0);
    group["photos"] = std::move(photos);
    return group;
}

// The count and the limit cover the photos of every kind together. When the count reaches the
// limit, can_add_photo turns false.
void set_photos(Values& data, const RepairDetails& details)
{
    Values groups = list_value();
    for (const PhotoKind& kind : PHOTO_KINDS)
        append(groups, photo_group(details, kind));
    data["photo_groups"] = std::move(groups);
    const auto count = static_cast<std::int64_t>(details.photos.size());
    data.set("photo_count", std::to_string(count));
    data.set("photo_limit", std::to_string(photo_service::MAX_PHOTOS_PER_REPAIR));
    data.set("can_add_photo", count < photo_service::MAX_PHOTOS_PER_REPAIR);
    // Once the device is ready, the photos taken are those of its handing back.
    const std::string_view status = details.repair.status;
    data.set("after_by_default", status == "prêt" || status == "livré");
}

// Each history entry's author is resolved through staff_names. A missing author_id, or an id that
// has no name there, gives false.
Values history_value(const RepairDetails& details, const StaffNames& staff_names)
{
    Values rows = list_value();
    for (const records::RepairHistory& entry : details.history) {
        Values row;
        row.set("created_at", core::format_moment(entry.created_at));
        row.set("status", entry.status);
        row.set("note", non_empty_text(entry.note));
        const auto author = entry.author_id ? staff_names.find(*entry.author_id) : staff_names.end();
        row.set("author", author == staff_names.end() ? Values{false} : Values{author->second});
        append(rows, std::move(row));
    }
    return rows;
}

// Each key is set only when its message is present. An absent key renders as empty and its section
// is skipped.
void set_messages(Values& data, const std::optional<std::string>& error, const std::optional<std::string>& success)
{
    if (error)
        data.set("error", *error);
    if (success)
        data.set("success", *success);
}

} // namespace

// Keeps the order of the given repairs. It is shared with other pages that show repair tables.
Values repair_rows(const std::vector<records::Repair>& repairs, const repair_service::RepairPeople& people,
    bool can_see_pii)
{
    Values rows = list_value();
    for (const records::Repair& repair : repairs)
        append(rows, list_row(repair, people, can_see_pii));
    return rows;
}

// status_filter is echoed as received, both as its own value and to select the matching status
// choice. count is the number of rows given.
Values RepairListPage::to_data() const
{
    Values data;
    data.set("title", "Réparations");
    data["repairs"] = repair_rows(repairs, people, can_see_pii);
    data.set("count", std::to_string(repairs.size()));
    data.set("search", non_empty_text(search));
    data.set("status_filter", status_filter);
    data["statuses"] = status_choices(status_filter);
    return data;
}

/// The intake fields typed by hand; the client, the shop, the selects and the warranty are set again apart.
constexpr const char* INTAKE_FORM_FIELDS[] = {
    "device_brand", "device_model", "serial_number", "problem_desc", "estimated_cost", "deposit_amount"};

// The submitted values choose the selections, and each falls back to its default when absent.
// Example: on a first visit the DEFAULT_PRIORITY and DEFAULT_STATUS entries are selected and
// warranty_days shows garantie_defaut.
Values RepairNewPage::to_data() const
{
    Values data;
    data.set("title", "Nouvelle réparation");
    if (picked_client) {
        Values client;
        client.set("id", std::to_string(picked_client->id));
        client.set("name", picked_client->name);
        client.set("phone", picked_client->phone);
        data["picked_client"] = std::move(client);
    } else {
        data["picked_client"] = Values{false};
    }
    // An absent form is read as an empty one, so every lookup below falls through to its default.
    const Form submitted(form.value_or(NameValues{}));
    data["technicians"] = technician_choices(technicians, submitted.integer("technician_id"));
    // The shop is selected by its id as text. With no boutique_id an empty string is passed, so no
    // shop is selected.
    data["boutiques"] = shop_choices(boutiques, boutique_id ? std::to_string(*boutique_id) : std::string());
    data.set("can_choose_boutique", can_choose_boutique);
    data["priorities"] =
        priority_choices(submitted.text("priority").value_or(std::string(repair_service::DEFAULT_PRIORITY)));
    data["statuses"] = status_choices(submitted.text("status").value_or(std::string(repair_service::DEFAULT_STATUS)));
    // garantie_defaut is given on its own as well as serving as the fallback for the warranty
    // field.
    data.set("garantie_defaut", std::to_string(garantie_defaut));
    data.set("warranty_days", std::to_string(submitted.integer("warranty_days").value_or(garantie_defaut)));
    data["form"] = submitted_form(form, INTAKE_FORM_FIELDS);
    // This page has no success message; only a refused submission's error is shown.
    set_messages(data, error, std::nullopt);
    return data;
}

// Builds the whole detail page from the details, which are already loaded. The helpers only read
// the details and their sub-lists.
Values RepairDetailPage::to_data() const
{
    Values data;
    data.set("title", details.repair.reference);
    data["repair"] = repair_value(details, can_see_pii);
    set_workflow(data, details.repair);
    data["technicians"] = technician_choices(technicians, details.repair.technician_id);
    data["priorities"] = priority_choices(details.repair.priority);
    // Starts at zero because components_value only adds to it.
    double total = 0.0;
    data["components"] = components_value(details, total);
    data.set("has_components", !details.components.empty());
    data.set("components_total", core::format_amount(total));
    if (available_components)
        data["available_components"] = available_value(*available_components);
    // False both when the list was not loaded and when it is empty.
    data.set("has_available_components", available_components && !available_components->empty());
    // A small object with the invoice's id, reference and status, or false when the repair has
    // none.
    data["invoice"] = details.invoice ? object_of({{"id", std::to_string(details.invoice->id)},
                                            {"reference", details.invoice->reference},
                                            {"status", details.invoice->status}})
                                      : Values{false};
    data.set("invoiceable", invoice_service::is_invoiceable(details.repair.status));
    set_photos(data, details);
    data["history"] = history_value(details, staff_names);
    data["diagnosis"] = diagnosis.to_data();
    // The messages and portal parts become false when absent, so their sections are skipped. The
    // diagnosis panel is always rendered.
    data["messages"] = messages ? messages->to_data() : Values{false};
    data["portal"] = portal ? portal->to_data() : Values{false};
    set_messages(data, error, success);
    // Photo errors use their own key, apart from the page's general error.
    if (photo_error)
        data.set("photo_error", *photo_error);
    return data;
}

} // namespace web
