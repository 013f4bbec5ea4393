#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/forward.h"
#include "records/boutique.h"
#include "web/http.h"
#include "web/render.h"

// Small conversions of record fields into template values, shared by the view models.
namespace web {

/// An empty list value, to fill with `append`.
Values list_value();
/// Appends the item to a list value, moved: the engine's own push_back copies it.
void append(Values& list, Values item);

/// The text, or false when absent, so that a template section tests it.
Values optional_text(const std::optional<std::string>& text);
/// The same, but an empty text is false too.
Values non_empty_text(const std::optional<std::string>& text);
/// The id as text, or false when absent.
Values optional_id(const std::optional<std::int64_t>& id);

/// The shortest text that reads back as the same number ("15000", "7499.5"): what a number field is filled with.
std::string input_number(double value);

/// Who was behind a payment, a movement or a history entry: the staff's display names by id.
using StaffNames = std::map<std::int64_t, std::string>;
/// Every account's display name (the staff of a workshop is a few dozen people).
StaffNames staff_names(db::Session& session);

/// An object of the pairs; the first of two equal names wins.
Values object_of(const NameValues& pairs);
/// A refused form's fields, each as submitted or empty, so that a template never falls back to a value of an outer
/// context; false when there is no submitted form.
Values submitted_form(const std::optional<NameValues>& submitted, std::span<const char* const> fields);

/// Sets role, role_label, role_icon and role_colour; an unknown role shows its code on a grey badge.
void set_role_badge(Values& value, const std::string& role);

/// The shops of a <select>: id, nom and selected (the shop whose id is `chosen`).
Values shop_choices(const std::vector<records::Boutique>& boutiques, const std::string& chosen);

/// The countries of a <select>: code, name, phone_prefix, currency and selected.
Values country_choices(std::string_view chosen);
/// The currencies of a <select>: code, label and selected, with the chosen value added when it is one of the free
/// texts the forms also accept.
Values currency_choices(const std::string& chosen);

} // namespace web
