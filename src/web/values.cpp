/*
 * Helpers for the view models that turn records and form values into template Values. Lists are
 * created with list_value and filled with append. Optional fields become text or false. Choice
 * lists mark their selected entry. staff_names and set_role_badge draw on the user and permission
 * services.
 */
#include "web/values.h"

#include <array>
#include <cassert>
#include <charconv>
#include <string_view>
#include <utility>

#include "core/countries.h"
#include "services/permissions.h"
#include "services/user_service.h"

namespace web {

Values list_value()
{
    return Values{Values::type::list};
}

void append(Values& list, Values item)
{
    assert(list.is_list());  // a programming error: only a list takes items
    // The engine's data gives its list out as const only, but owns it on the heap and never makes it const itself:
    // moving the item in is safe, and saves a deep copy of every row of a page.
    const_cast<ValueList&>(list.list_value()).push_back(std::move(item));
}

std::string input_number(double value)
{
    std::array<char, 32> text{};
    // Without a format, to_chars writes the shortest text that reads back as the same double; a
    // conversion error gives an empty string.
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() ? std::string(text.data(), end) : std::string();
}

StaffNames staff_names(db::Session& session)
{
    StaffNames names;
    for (const records::User& user : user_service::list_users(session))
        names.emplace(user.id, user.display_name());
    return names;
}

Values optional_text(const std::optional<std::string>& text)
{
    return text ? Values{*text} : Values{false};
}

Values non_empty_text(const std::optional<std::string>& text)
{
    return text && !text->empty() ? Values{*text} : Values{false};
}

Values optional_id(const std::optional<std::int64_t>& id)
{
    return id ? Values{std::to_string(*id)} : Values{false};
}

Values object_of(const NameValues& pairs)
{
    Values object;
    // The get check keeps the first value of a repeated name: the pairs ("a","1") and ("a","2")
    // give a = "1".
    for (const auto& [name, value] : pairs)
        if (!object.get(name))
            object.set(name, value);
    return object;
}

Values submitted_form(const std::optional<NameValues>& submitted, std::span<const char* const> fields)
{
    if (!submitted)
        return Values{false};
    Values value;
    for (const char* field : fields)
        value.set(field, find_value(*submitted, field).value_or(""));
    return value;
}

void set_role_badge(Values& value, const std::string& role)
{
    const std::optional<permissions::RoleLabel> badge = permissions::role_label(role);
    value.set("role", role);
    // For an unknown role the code itself is the label, the icon is empty and the colour is the
    // grey "#607d8b".
    value.set("role_label", std::string(badge ? badge->label : std::string_view(role)));
    value.set("role_icon", std::string(badge ? badge->icon : ""));
    value.set("role_colour", std::string(badge ? badge->colour : "#607d8b"));
}

Values shop_choices(const std::vector<records::Boutique>& boutiques, const std::string& chosen)
{
    Values list = list_value();
    for (const records::Boutique& boutique : boutiques) {
        Values item;
        item.set("id", std::to_string(boutique.id));
        item.set("nom", boutique.nom);
        // The comparison is on the id's text: chosen "7" selects shop 7, while "07" selects
        // nothing.
        item.set("selected", std::to_string(boutique.id) == chosen);
        append(list, std::move(item));
    }
    return list;
}

Values country_choices(std::string_view chosen)
{
    Values list = list_value();
    for (const core::Country& country : core::COUNTRIES) {
        Values item;
        item.set("code", std::string(country.code));
        item.set("name", std::string(country.name));
        item.set("phone_prefix", std::string(country.phone_prefix));
        item.set("currency", std::string(country.currency));
        item.set("selected", country.code == chosen);
        append(list, std::move(item));
    }
    return list;
}

Values currency_choices(const std::string& chosen)
{
    Values list = list_value();
    // An empty choice counts as listed, so nothing is added for it; a non-empty code outside the
    // list is appended once, selected, with the code as its own label.
    bool listed = chosen.empty();
    for (const auto& [code, label] : core::currency_choices()) {
        Values item;
        item.set("code", code);
        item.set("label", label);
        item.set("selected", code == chosen);
        listed = listed || code == chosen;
        append(list, std::move(item));
    }
    if (!listed) {
        Values item;
        item.set("code", chosen);
        item.set("label", chosen);
        item.set("selected", true);
        append(list, std::move(item));
    }
    return list;
}

} // namespace web
