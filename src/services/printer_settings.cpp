/*
 * Validates a shop's receipt-printer form and stores it. validate turns a PrinterForm into
 * StoredSettings: it refuses bad values, turns blanks into nothing, strips trailing slashes from
 * the agent address and fills defaults for codepage and column count. save runs validate, then
 * inside one transaction it confirms the shop exists, writes the row with write and logs an audit
 * entry whose details_of compares against the row read before the write. It then commits and
 * returns the shop read again. The two warranty fields are nested optionals: an absent outer value
 * means the form did not send the field, and write leaves that column unchanged.
 */
#include "services/printer_settings.h"

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "db/session.h"
#include "db/values.h"
#include "services/audit.h"
#include "services/boutique_service.h"
#include "services/storage_errors.h"

namespace printer_settings {

namespace {

// Compared after trimming and lower-casing, so " Network " is accepted as "network".
constexpr std::array<std::string_view, 4> KINDS = {"file", "network", "windows", "bridge"};
// The warranty label is cut to this many UTF-8 characters, not bytes.
constexpr std::size_t WARRANTY_TEXT_LENGTH = 40;
// Upper bound, inclusive, for the default warranty in days.
constexpr long long LONGEST_WARRANTY_DAYS = 3650;

/// What a shop stores of a valid form.
struct StoredSettings {
    std::string kind;
    std::optional<std::string> target;
    int width = 80;
    int codepage = 19;
    // Nothing means the count follows the paper width. The form sends 0 for this.
    std::optional<int> cols;
    std::optional<std::string> header;
    std::optional<std::string> footer;
    std::optional<std::string> bridge_url;
    std::optional<std::string> bridge_token;
    bool logo = false;
    /// Present when the form sent the field; an empty inner value clears the stored one.
    std::optional<std::optional<std::string>> etiquette_garantie;
    // Same three states as etiquette_garantie: field absent leaves the column untouched, inner
    // nothing clears it, a number replaces it.
    std::optional<std::optional<std::int64_t>> garantie_jours;
};

std::optional<std::string> unless_blank(std::string_view text)
{
    // Text made only of whitespace becomes nothing, so a blank header or footer is stored as
    // absent rather than as spaces.
    std::string trimmed = core::trim(text);
    return trimmed.empty() ? std::nullopt : std::optional(std::move(trimmed));
}

/// The agent's address as typed, without blanks around nor trailing slashes.
std::string agent_address(std::string_view typed)
{
    std::string address = core::trim(typed);
    // Every trailing slash is removed, so an address typed with "//" at its end loses both.
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    return address;
}

/// Why a browser could not call the agent at that address; nothing when it can (or no agent is set).
std::optional<std::string> agent_problem(const std::string& address)
{
    // An empty address means no agent is configured, and that is accepted.
    if (address.empty())
        return std::nullopt;
    if (!core::starts_with(address, "http://") && !core::starts_with(address, "https://"))
        return "L'adresse de l'agent doit commencer par https://";
    // A page served over https may call a plain-http agent only on the computer it runs on.
    if (core::starts_with(address, "http://") && !core::starts_with(address, "http://127.0.0.1")
        && !core::starts_with(address, "http://localhost"))
        return "Adresse en http:// refusée : une page servie en https ne peut pas l'appeler. "
               "Publiez l'agent en https (tunnel).";
    return std::nullopt;
}

core::Outcome<StoredSettings> validate(const PrinterForm& form)
{
    StoredSettings stored;
    stored.kind = core::to_lower_ascii(core::trim(form.kind));
    if (std::find(KINDS.begin(), KINDS.end(), stored.kind) == KINDS.end())
        return core::refuse<StoredSettings>("Type d'imprimante invalide");
    if (form.width != 58 && form.width != 80)
        return core::refuse<StoredSettings>("La largeur doit être 58 ou 80 (mm)");
    stored.target = unless_blank(form.target);
    // Only the network kind requires a target; the other kinds may leave it empty.
    if (stored.kind == "network" && !stored.target)
        return core::refuse<StoredSettings>(
            "Adresse IP imprimante requise pour le mode réseau (ex: 192.168.1.50:9100)");
    // The agent address is checked whatever the kind, so a bad address is refused even when the
    // printer is not a bridge.
    const std::string agent = agent_address(form.bridge_url);
    if (const std::optional<std::string> problem = agent_problem(agent))
        return core::refuse<StoredSettings>(*problem);
    // 0 is allowed and means the width's standard. Otherwise the range is 24 to 96 inclusive: 20
    // is refused, 32 is accepted.
    if (form.cols != 0 && (form.cols < 24 || form.cols > 96))
        return core::refuse<StoredSettings>("Le nombre de colonnes doit être compris entre 24 et 96, ou 0 pour "
                                            "utiliser le standard de la largeur.");
    if (form.garantie_jours) {
        const std::string days = core::trim(*form.garantie_jours);
        const bool digits = !days.empty() && std::all_of(days.begin(), days.end(), [](char c) { return c >= '0' && c <= '9'; });
        // Because of short-circuit order, stoll only runs on text that is all digits and at most
        // four long, so it cannot overflow. For example, "4000" is refused as over 3650, "-5"
        // fails the digit test, and "00090" is refused for its five characters even though it
        // means 90.
        if (!days.empty() && (!digits || days.size() > 4 || std::stoll(days) > LONGEST_WARRANTY_DAYS))
            return core::refuse<StoredSettings>(
                "La garantie par défaut doit être un nombre de jours entre 0 et 3650 (vide = 90).");
        // Blank gives an inner nothing, which clears the stored value; "90" is stored as 90.
        stored.garantie_jours = days.empty() ? std::nullopt : std::optional<std::int64_t>(std::stoll(days));
    }
    if (form.etiquette_garantie) {
        const std::optional<std::string> text = unless_blank(*form.etiquette_garantie);
        // A blank label clears the stored one; a longer text is cut to its first 40 characters.
        stored.etiquette_garantie = text ? std::optional(core::utf8_prefix(*text, WARRANTY_TEXT_LENGTH)) : std::nullopt;
    }
    stored.width = form.width;
    // 0 from the form selects 19; any other value is stored as given.
    stored.codepage = form.codepage == 0 ? 19 : form.codepage;
    stored.cols = form.cols == 0 ? std::nullopt : std::optional(form.cols);
    stored.header = unless_blank(form.header);
    stored.footer = unless_blank(form.footer);
    // The normalised address is the one already checked by agent_problem, with no trailing
    // slashes.
    stored.bridge_url = agent.empty() ? std::nullopt : std::optional(agent);
    stored.bridge_token = unless_blank(form.bridge_token);
    stored.logo = form.logo;
    return core::accept(std::move(stored));
}

void write(db::Session& session, std::int64_t boutique_id, const StoredSettings& stored)
{
    // These columns are written on every save, so a field left blank in the form replaces whatever
    // was stored.
    std::string sql = "UPDATE boutiques SET printer_kind = :kind, printer_target = :target, printer_width = :width, "
                      "printer_codepage = :codepage, printer_cols = :cols, printer_header = :header, "
                      "printer_footer = :footer, printer_bridge_url = :bridge_url, printer_bridge_token = :bridge_token, "
                      "printer_logo = :logo";
    // The warranty columns join the statement only when the form sent them. They are bound below
    // under the same conditions, so each placeholder in the text gets a value.
    if (stored.etiquette_garantie)
        sql += ", etiquette_garantie = :etiquette_garantie";
    if (stored.garantie_jours)
        sql += ", garantie_jours = :garantie_jours";
    SQLite::Statement update = session.prepare(sql + " WHERE id = :id");
    db::bind(update, ":kind", stored.kind);
    db::bind(update, ":target", stored.target);
    db::bind(update, ":width", stored.width);
    db::bind(update, ":codepage", stored.codepage);
    db::bind(update, ":cols", stored.cols);
    db::bind(update, ":header", stored.header);
    db::bind(update, ":footer", stored.footer);
    db::bind(update, ":bridge_url", stored.bridge_url);
    db::bind(update, ":bridge_token", stored.bridge_token);
    db::bind(update, ":logo", stored.logo);
    if (stored.etiquette_garantie)
        db::bind(update, ":etiquette_garantie", *stored.etiquette_garantie);
    if (stored.garantie_jours)
        db::bind(update, ":garantie_jours", *stored.garantie_jours);
    db::bind(update, ":id", boutique_id);
    update.exec();
}

/// The journal's details: what was typed and stored, and what was cleared with its previous value.
nlohmann::ordered_json details_of(const PrinterForm& form, const StoredSettings& stored, const records::Boutique& before)
{
    // Turns an optional into its value, or into JSON null when it is empty.
    const auto or_null = [](const auto& value) { return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(); };
    // The target is logged as typed (form.target), not as the trimmed value that is stored.
    nlohmann::ordered_json details = {{"kind", stored.kind}, {"target", form.target}, {"width", stored.width},
        {"cols", or_null(stored.cols)}, {"header", or_null(stored.header)}, {"footer", or_null(stored.footer)},
        {"logo", stored.logo}};
    nlohmann::ordered_json cleared = nlohmann::ordered_json::array();
    nlohmann::ordered_json previous = nlohmann::ordered_json::object();
    // A field is recorded only when it had a value before and has none now. For example, a header
    // that was set and is now blank gives "efface":["header"] and "avant":{"header": the old
    // text}.
    const auto note_cleared = [&](const char* name, bool had, bool has, nlohmann::ordered_json old) {
        if (had && !has) {
            cleared.push_back(name);
            previous[name] = std::move(old);
        }
    };
    note_cleared("header", before.printer_header.has_value(), stored.header.has_value(), or_null(before.printer_header));
    note_cleared("footer", before.printer_footer.has_value(), stored.footer.has_value(), or_null(before.printer_footer));
    note_cleared("cols", before.printer_cols.has_value(), stored.cols.has_value(), or_null(before.printer_cols));
    // For the logo, going from true to false counts as cleared, with true recorded as its previous
    // value.
    note_cleared("logo", before.printer_logo, stored.logo, before.printer_logo);
    // The "efface" and "avant" keys appear only when at least one field was cleared.
    if (!cleared.empty()) {
        details["efface"] = std::move(cleared);
        details["avant"] = std::move(previous);
    }
    return details;
}

} // namespace

std::optional<records::Boutique> shop_of_user(db::Session& session, const records::User& user)
{
    // A user tied to a shop gets that shop, or nothing if it is not found. A user without a shop
    // gets the first active shop in list_boutiques order.
    if (user.boutique_id)
        return boutique_service::find_boutique(session, *user.boutique_id);
    for (records::Boutique& shop : boutique_service::list_boutiques(session))
        if (shop.actif)
            return std::move(shop);
    return std::nullopt;
}

core::Outcome<records::Boutique> save(db::Session& session, std::int64_t boutique_id, const PrinterForm& form,
    std::optional<std::int64_t> author_id, std::optional<std::string> ip_address)
{
    const core::Outcome<StoredSettings> valid = validate(form);
    // Validation refusals return before any transaction is opened, so nothing is read or written.
    if (!valid.ok)
        return core::refuse<records::Boutique>(valid.message);
    return storage_errors::write_or_refuse<records::Boutique>("Erreur enregistrement : ", [&] {
        db::Transaction transaction(session);
        // The shop is read inside the transaction, so a missing shop is refused before any write.
        // This same row is the "before" state the audit compares against.
        const std::optional<records::Boutique> before = boutique_service::find_boutique(session, boutique_id);
        if (!before)
            return core::refuse<records::Boutique>("Boutique introuvable");
        write(session, boutique_id, *valid.object);
        // The audit entry is written through the same session before commit, so it commits
        // together with the settings.
        audit::log({.action = "printer.configured", .user_id = author_id, .entity = "boutique",
                       .entity_id = boutique_id, .details = details_of(form, *valid.object, *before),
                       .ip_address = std::move(ip_address)},
            &session);
        transaction.commit();
        // The shop is read again after the write so the returned record shows the stored,
        // normalised values.
        return core::accept(*boutique_service::find_boutique(session, boutique_id), "Configuration enregistrée");
    });
}

} // namespace printer_settings
