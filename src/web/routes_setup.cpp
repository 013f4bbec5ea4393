/*
 * Runs the first-run wizard in three steps: the shop, the administrator account, then a closing
 * summary. The handlers of steps 1 and 2 first ask user_service::is_first_run and send to the
 * login page once it is over, so the wizard shuts itself after the first account exists. The shop
 * step creates the first shop. The admin step attaches the new account to that shop and signs it
 * in with a session cookie, and the done page reads the shop back through that signed-in user.
 * step_values builds the stepper that every step page shares, and password_problem is the password
 * rule the admin step applies.
 */
#include "web/routes_setup.h"

#include <algorithm>

#include "core/logging.h"
#include "core/text.h"
#include "services/boutique_service.h"
#include "services/user_service.h"
#include "web/context.h"
#include "web/render.h"
#include "web/router.h"
#include "web/session_cookie.h"
#include "web/values.h"

namespace web {

namespace {

constexpr const char* LOGGER = "orva.web.setup";
// Must equal the number of STEP_LABELS, since step_values reads STEP_LABELS[number - 1] for every
// number from 1 to TOTAL_STEPS.
constexpr int TOTAL_STEPS = 3;
constexpr const char* STEP_LABELS[] = {"Votre boutique", "Votre compte", "C'est prêt"};

Response to_login()
{
    return see_other("/login");
}

/// The wizard's progress: each step with its state, for the stepper at the top of every step.
Values step_values(int step, const char* title)
{
    Values values;
    values.set("title", title);
    values.set("step", std::to_string(step));
    values.set("total_steps", std::to_string(TOTAL_STEPS));
    Values steps = list_value();
    // For step 2, step 1 comes out done, step 2 current, and step 3 neither.
    for (int number = 1; number <= TOTAL_STEPS; ++number) {
        Values item;
        item.set("number", std::to_string(number));
        item.set("label", STEP_LABELS[number - 1]);
        item.set("done", number < step);
        item.set("current", number == step);
        append(steps, std::move(item));
    }
    values["steps"] = std::move(steps);
    return values;
}

// ---- Step 1: the shop.

struct ShopForm {
    // Holds the posted text as typed; trimming and uppercasing happen later, in shop_fields and
    // welcome_values.
    std::string nom_boutique, ville, adresse, telephone, pays, currency;
};

// A field the form must carry is refused when absent (a malformed request, 422); present but blank is the
// wizard's to judge.
ShopForm posted_shop(const Form& form)
{
    // An absent country or currency falls back to "CI" and "XOF", the same choices a fresh page
    // preselects.
    return ShopForm{.nom_boutique = form.required("nom_boutique", BlankField::Accepted),
        .ville = form.text("ville").value_or(""),
        .adresse = form.text("adresse").value_or(""),
        .telephone = form.text("telephone").value_or(""),
        .pays = form.text("pays").value_or("CI"),
        .currency = form.text("currency").value_or("XOF")};
}

Values welcome_values(const std::optional<ShopForm>& form, const std::optional<std::string>& error)
{
    Values values = step_values(1, "Bienvenue");
    // Normalised only to pick the selected option, so " ci " preselects CI; the form echo below
    // keeps the raw text.
    const std::string chosen_country = form ? core::to_upper_ascii(core::trim(form->pays)) : "CI";
    const std::string chosen_currency = form ? core::to_upper_ascii(core::trim(form->currency)) : "XOF";
    values.set("countries", country_choices(chosen_country));
    values.set("currencies", currency_choices(chosen_currency));
    if (form) {
        Values posted_values;
        posted_values.set("nom_boutique", form->nom_boutique);
        posted_values.set("ville", form->ville);
        posted_values.set("adresse", form->adresse);
        posted_values.set("telephone", form->telephone);
        posted_values.set("pays", form->pays);
        posted_values.set("currency", form->currency);
        values.set("form", posted_values);
    }
    if (error)
        values.set("error", *error);
    return values;
}

// Turns a blank optional field into none, so nothing stores an empty string for it.
std::optional<std::string> trimmed_or_none(std::string_view text)
{
    std::string value = core::trim(text);
    if (value.empty())
        return std::nullopt;
    return value;
}

std::optional<std::string> upper_or_none(std::string_view text)
{
    // Uppercases with the UTF-8 routine, after trimming.
    std::optional<std::string> value = trimmed_or_none(text);
    if (value)
        value = core::to_upper_utf8(*value);
    return value;
}

Response show_welcome(RequestContext& ctx)
{
    // Once an account exists, the wizard is closed and the page sends to login.
    if (!user_service::is_first_run(ctx.db()))
        return to_login();
    return render(ctx, "setup_welcome.html", welcome_values(std::nullopt, std::nullopt));
}

boutique_service::BoutiqueFields shop_fields(const ShopForm& form)
{
    boutique_service::BoutiqueFields fields;
    fields.nom = core::trim(form.nom_boutique);
    fields.ville = trimmed_or_none(form.ville);
    fields.adresse = trimmed_or_none(form.adresse);
    fields.telephone = trimmed_or_none(form.telephone);
    fields.pays = upper_or_none(form.pays);
    fields.currency = upper_or_none(form.currency);
    return fields;
}

Response submit_shop(RequestContext& ctx)
{
    if (!user_service::is_first_run(ctx.db()))
        return to_login();
    const ShopForm form = posted_shop(ctx.form());
    // The name is judged after trimming, so "   " is refused, and the page comes back with
    // everything that was posted.
    if (core::trim(form.nom_boutique).empty())
        return render(ctx, "setup_welcome.html", welcome_values(form, "Le nom de la boutique est obligatoire"));

    // A shop made already (the form posted twice) is the one the next step attaches the administrator to.
    if (const auto created = boutique_service::create_first_boutique(ctx.db(), shop_fields(form)))
        core::logger(LOGGER)->info("First-run : boutique créée ({}, pays={})", created->nom, form.pays);
    // Moves on to the admin step whether the shop was just made or already existed; only a fresh
    // creation is logged.
    return see_other("/setup/admin");
}

// ---- Step 2: the administrator.

struct AdminForm {
    std::string username, nom, prenom, email, lang;
};

Values admin_values(const std::optional<AdminForm>& form, const std::optional<std::string>& error)
{
    Values values = step_values(2, "Compte administrateur");
    // The language defaults to "fr"; lang_en lets the template mark English as selected.
    const std::string lang = form ? form->lang : "fr";
    Values shown;
    // "fields" always carries values, blank on a first visit, while "form" is set only when a
    // refused post comes back.
    shown.set("username", form ? form->username : "");
    shown.set("nom", form ? form->nom : "");
    shown.set("prenom", form ? form->prenom : "");
    shown.set("email", form ? form->email : "");
    shown.set("lang", lang);
    shown.set("lang_en", lang == "en");
    values.set("fields", shown);
    if (form)
        values.set("form", shown);
    if (error)
        values.set("error", *error);
    return values;
}

bool is_valid_username(const std::string& username)
{
    // Counts UTF-8 characters, not bytes. The username reaches here already trimmed and
    // lowercased, so "  Ab " becomes "ab", has 2 characters and is refused.
    return core::utf8_length(username) >= 3 && std::none_of(username.begin(), username.end(), core::is_space);
}

std::optional<std::string> admin_refusal(const std::string& username, const std::string& password,
    const std::string& confirmation)
{
    // The checks run in order (username, then the two passwords agreeing, then strength), and only
    // the first problem found is shown.
    if (!is_valid_username(username))
        return "Identifiant invalide (3+ caractères, sans espace)";
    if (password != confirmation)
        return "Les deux mots de passe ne correspondent pas";
    return password_problem(password);
}

Response show_admin(RequestContext& ctx)
{
    if (!user_service::is_first_run(ctx.db()))
        return to_login();
    // Without a first shop there is nothing to attach the administrator to, so the user goes back
    // to step 1.
    if (!boutique_service::first_boutique(ctx.db()))
        return see_other("/setup");
    return render(ctx, "setup_admin.html", admin_values(std::nullopt, std::nullopt));
}

std::optional<std::string> none_when_empty(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

AdminForm posted_admin(const Form& form)
{
    return AdminForm{.username = core::to_lower_utf8(core::trim(form.required("username", BlankField::Accepted))),
        .nom = form.text("nom").value_or(""),
        .prenom = form.text("prenom").value_or(""),
        .email = form.text("email").value_or(""),
        .lang = form.text("lang").value_or("fr")};
}

Response submit_admin(RequestContext& ctx)
{
    if (!user_service::is_first_run(ctx.db()))
        return to_login();
    const AdminForm form = posted_admin(ctx.form());
    // Passwords are taken as posted, without trimming, so spaces around them count.
    const std::string password = ctx.form().required("password", BlankField::Accepted);
    const std::string confirmation = ctx.form().required("password_confirm", BlankField::Accepted);
    if (const std::optional<std::string> refusal = admin_refusal(form.username, password, confirmation))
        return render(ctx, "setup_admin.html", admin_values(form, refusal));

    // With no first shop, the account is created with no boutique_id.
    const std::optional<records::Boutique> boutique = boutique_service::first_boutique(ctx.db());
    const std::optional<records::User> created = user_service::create_first_account(ctx.db(),
        {.username = form.username, .password = password, .role = "admin", .nom = none_when_empty(form.nom),
            .prenom = none_when_empty(form.prenom), .email = none_when_empty(form.email),
            .boutique_id = boutique ? std::optional(boutique->id) : std::nullopt},
        form.lang);
    if (!created)
        return to_login();  // another wizard created the first account a moment earlier: this one is closed
    core::logger(LOGGER)->info(
        "First-run : admin créé (id={}, username={}, lang={})", created->id, created->username, form.lang);
    Response answer = see_other("/setup/done");
    // Signs the new administrator in; step 3 needs a signed-in user and would otherwise send to
    // login.
    answer.set_cookie(session_cookie(created->id));
    return answer;
}

// ---- Step 3: done.

Response show_done(RequestContext& ctx)
{
    // Checks for a signed-in user rather than for the first run, because step 2 has already ended
    // the first run.
    if (!ctx.user())
        return to_login();
    Values values = step_values(3, "Installation terminée");
    const std::optional<std::int64_t> boutique_id = ctx.user()->boutique_id;
    const std::optional<records::Boutique> boutique =
        boutique_id ? boutique_service::find_boutique(ctx.db(), *boutique_id) : std::nullopt;
    if (boutique) {
        Values shop;
        shop.set("id", std::to_string(boutique->id));
        shop.set("nom", boutique->nom);
        // Sends false for a missing town so the template can test for it.
        shop.set("ville", boutique->ville ? Values{*boutique->ville} : Values{false});
        shop.set("currency", boutique_service::effective_currency(*boutique));
        shop.set("country_code", boutique_service::effective_country_code(*boutique));
        values.set("boutique", shop);
    }
    return render(ctx, "setup_done.html", values);
}

} // namespace

std::optional<std::string> password_problem(std::string_view password)
{
    // Length counts UTF-8 characters, but the letter and digit checks accept only ASCII.
    // "abc12345" passes. "motdepasse" fails for lack of a digit, and eight accented letters plus a
    // digit fail for lack of an ASCII letter.
    if (core::utf8_length(password) < 8)
        return "Le mot de passe doit contenir au moins 8 caractères";
    const auto is_ascii_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (std::none_of(password.begin(), password.end(), is_ascii_letter))
        return "Le mot de passe doit contenir au moins une lettre";
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    if (std::none_of(password.begin(), password.end(), is_digit))
        return "Le mot de passe doit contenir au moins un chiffre";
    return std::nullopt;
}

void register_setup_routes(Router& router)
{
    // Every setup route is public because no account exists yet; the handlers themselves turn
    // visitors away once the first run is over.
    router.get("/setup", show_welcome, public_access());
    router.post("/setup", submit_shop, public_access());
    router.get("/setup/admin", show_admin, public_access());
    router.post("/setup/admin", submit_admin, public_access());
    router.get("/setup/done", show_done, public_access());
}

} // namespace web
