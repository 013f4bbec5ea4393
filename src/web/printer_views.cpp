/*
 * Builds the values of the printer settings page for the user's shop: the printer fields, the
 * transport kinds, the logo and width flags, and the sticker models. Each of these comes from the
 * refused form when there is one, else from the stored PrinterConfig and shop, so a failed save
 * shows what was typed. Without a shop, only the module and the messages are set.
 */
#include "web/printer_views.h"

#include <array>
#include <string_view>
#include <utility>

#include "web/money_values.h"
#include "web/values.h"

namespace web {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> KIND_LABELS{{
    {"file", "Téléchargement (fichier .bin)"},
    {"network", "Réseau (TCP, port 9100)"},
    {"windows", "Imprimante Windows"},
    {"bridge", "Agent local (ORVA Print Bridge)"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> STICKER_LABELS{{
    {"tracabilite", "Traçabilité"},
    {"mentions", "Mentions"},
    {"scelle", "Scellé"},
}};

// These are the names submitted_form echoes back; stored_fields writes the same names, so the
// template reads config.<name> the same way in both cases.
constexpr const char* FORM_FIELDS[] = {"kind", "target", "width", "codepage", "cols", "header", "footer",
    "bridge_url", "bridge_token", "etiquette_garantie", "garantie_jours"};

/// The fields as stored, named like the fields the form posts.
Values stored_fields(const records::Boutique& shop, const documents::PrinterConfig& config)
{
    // Absent options become empty texts. A missing column override is written as "0", and a
    // missing warranty day count as an empty text.
    return object_of({{"kind", config.kind}, {"target", config.target.value_or("")},
        {"width", std::to_string(config.width)}, {"codepage", std::to_string(config.codepage)},
        {"cols", std::to_string(config.cols_override.value_or(0))}, {"header", config.header.value_or("")},
        {"footer", config.footer.value_or("")}, {"bridge_url", config.bridge_url.value_or("")},
        {"bridge_token", config.bridge_token.value_or("")},
        {"etiquette_garantie", shop.etiquette_garantie.value_or("")},
        {"garantie_jours", shop.garantie_jours ? std::to_string(*shop.garantie_jours) : ""}});
}

Values kind_choices(std::string_view chosen)
{
    Values list = list_value();
    // Every kind is listed in table order; a chosen value that is not among them leaves none
    // selected.
    for (const auto& [kind, label] : KIND_LABELS) {
        Values choice = object_of({{"value", std::string(kind)}, {"label", std::string(label)}});
        choice.set("selected", kind == chosen);
        append(list, std::move(choice));
    }
    return list;
}

} // namespace

Values PrinterSettingsPage::to_data() const
{
    Values data = Values::type::object;
    data.set("active_module", "printer");
    set_page_messages(data, error, success);
    // Without a shop, the page carries only its module and its messages.
    if (!boutique)
        return data;
    Values shop = Values::type::object;
    shop.set("id", std::to_string(boutique->id));
    shop.set("nom", boutique->nom);
    shop.set("has_logo", boutique->logo_path.has_value());
    data.set("boutique", shop);
    data.set("config", form ? submitted_form(form, FORM_FIELDS) : stored_fields(*boutique, config));
    // With a form present, the selection follows the posted kind, so a form without a kind selects
    // none.
    data.set("kinds", kind_choices(form ? find_value(*form, "kind").value_or("") : config.kind));
    // A template's section takes any text for true: the check box gets a boolean.
    data.set("logo_checked", form ? find_value(*form, "logo").has_value() : boutique->printer_logo);
    // The width is compared as text with "58", taken from the form when there is one, else from
    // the stored width.
    data.set("is_58", (form ? find_value(*form, "width").value_or("") : std::to_string(config.width)) == "58");
    Values stickers = list_value();
    // The sticker models are fixed, whatever the shop or form.
    for (const auto& [modele, label] : STICKER_LABELS)
        append(stickers, object_of({{"modele", std::string(modele)}, {"label", std::string(label)}}));
    data.set("stickers", stickers);
    return data;
}

} // namespace web
