/*
 * Drives the shop administration pages through a running admin test server and checks the result
 * in the stored records, in the logo store and in the rendered HTML. Each test adds its shops
 * through the support helpers, signs in with a role and posts forms or multipart uploads as a
 * browser would. The tests cover four areas in turn: the sign-in and permission guards, creation
 * with its value normalisation, edition, and the logo lifecycle. The certification fixture starts
 * the same server with tax certification variables in its environment, so the form's certification
 * fields can be checked in both states.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/app_settings.h"
#include "db/session.h"
#include "http/admin_test_server.h"
#include "services/boutique_service.h"
#include "services/logo_store.h"
#include "support/images.h"

using admin_test::AdminServer;
using support::add_boutique;
using support::HttpClient;
using support::HttpResponse;

namespace {

// Keeps the shared admin fixture unchanged, so these tests run with no certification variables and
// the certification fields depend only on the shop's country.
class BoutiquePages : public AdminServer {};

/// The same pages while tax certification is configured and active.
class BoutiquePagesWithCertification : public AdminServer {
protected:
    // Passes three certification variables into the server's environment so the forms render with
    // certification active.
    BoutiquePagesWithCertification()
        : AdminServer(admin_test::application,
              {.environment = {{"FNE_MODE", "test"}, {"FNE_API_KEY", "cle-test"}, {"FNE_NCC", "5102344M"}}})
    {
    }
};

// Builds the edit URL from the shop's numeric id; the logo and logo-deletion routes append their
// own suffix to it.
std::string path_of(const records::Boutique& boutique)
{
    return "/admin/boutiques/" + std::to_string(boutique.id);
}

// Names the part "logo", the field the upload route reads, and defaults the file name so that most
// tests only vary content and declared type.
web::UploadedFile logo_file(std::string content, std::string content_type, std::string filename = "logo.png")
{
    return web::UploadedFile{.field = "logo", .filename = std::move(filename), .content_type = std::move(content_type),
        .content = std::move(content)};
}

} // namespace

// ---- Guards.

TEST_F(BoutiquePages, AnonymousVisitorIsSentToSignIn)
{
    const records::Boutique boutique = add_boutique("Plateau");
    HttpClient anonymous = m_server->client();
    // Only the new-shop form and the edit page are looped over, because only those answer both GET
    // and POST.
    for (const std::string& path : {std::string("/admin/boutiques/new"), path_of(boutique)}) {
        SCOPED_TRACE(path);
        // A refused GET is redirected with the original path percent-encoded into next, so the
        // user can come back to it after signing in.
        EXPECT_EQ(anonymous.get(path).location(), "/login?next=" + web::percent_encode(path));
        // A refused POST goes to the bare sign-in page with no next, since the posted form cannot
        // be replayed.
        EXPECT_EQ(anonymous.post_form(path, {{"nom", "x"}}).location(), "/login");
    }
    EXPECT_EQ(anonymous.post_form(path_of(boutique) + "/logo/delete", {}).location(), "/login");
    // The stored name proves the anonymous posts did not reach the update.
    EXPECT_EQ(stored_boutique(boutique.id)->nom, "Plateau");
}

TEST_F(BoutiquePages, RolesWithoutTheSettingsPermissionAreRefused)
{
    const records::Boutique boutique = add_boutique("Plateau");
    // Each of these four roles must be refused on all five routes, both for reading and for the
    // three kinds of write.
    for (const char* role : {"technicien", "secretariat", "magasinier", "caissier"}) {
        SCOPED_TRACE(role);
        HttpClient client = sign_in(role);
        EXPECT_EQ(client.get("/admin/boutiques/new").status, 403);
        EXPECT_EQ(client.get(path_of(boutique)).status, 403);
        EXPECT_EQ(client.post_form(path_of(boutique), {{"nom", "Pris"}}).status, 403);
        EXPECT_EQ(client.post_multipart(path_of(boutique) + "/logo", {}, {logo_file("PNG", "image/png")}).status, 403);
        EXPECT_EQ(client.post_form(path_of(boutique) + "/logo/delete", {}).status, 403);
    }
    EXPECT_EQ(stored_boutique(boutique.id)->nom, "Plateau");
    // Besides the unchanged name, the refused upload must leave no file in the logo store.
    EXPECT_EQ(logo_store::logo_path_for(boutique.id), std::nullopt);
}

// ---- Creation.

TEST_F(BoutiquePages, NewFormStartsFromTheDefaultCountry)
{
    // Saves SN as the default country, leaving the other two settings unset, so the new form
    // should preselect that country's phone prefix and currency.
    ASSERT_TRUE(core::save_settings(std::nullopt, std::nullopt, std::string("SN")).ok);
    HttpClient admin = sign_in("admin");
    const HttpResponse answer = admin.get("/admin/boutiques/new");
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(has_markup(answer.body, "<option value=\"SN\" data-phone=\"+221\" data-currency=\"XOF\" selected>"));
    EXPECT_TRUE(has_markup(answer.body, "name=\"code_pays\" type=\"text\" inputmode=\"tel\" maxlength=\"8\" "
                                        "placeholder=\"+225\" value=\"+221\""));
    EXPECT_TRUE(has_markup(answer.body, "<option value=\"XOF\" selected>"));
    EXPECT_FALSE(has_markup(answer.body, "name=\"fne_etablissement\""));  // not Côte d'Ivoire, no certification
}

TEST_F(BoutiquePages, CreatesAShopWithNormalisedValues)
{
    HttpClient admin = sign_in("admin");
    // Normalisation example: the currency goes from "eur" to "EUR", the prefix "00 221" has its
    // leading 00 turned into a + and its space removed to give "+221", the country goes from "ci"
    // to "CI", and the padded label is trimmed.
    const HttpResponse answer = admin.post_form("/admin/boutiques/new",
        {{"nom", "Atelier Cocody"}, {"currency", "eur"}, {"code_pays", "00 221"}, {"pays", "ci"}, {"slogan", ""},
            {"fne_etablissement", "  ATELIER Cocody  "}});
    EXPECT_EQ(answer.status, 303);
    EXPECT_EQ(answer.location(), "/admin/settings");
    db::Session session;
    const auto shops = boutique_service::list_boutiques(session);
    ASSERT_EQ(shops.size(), 1U);
    EXPECT_EQ(shops[0].currency, "EUR");
    EXPECT_EQ(shops[0].code_pays, "+221");
    EXPECT_EQ(shops[0].pays, "CI");
    // An empty optional field is stored as no value rather than as an empty string.
    EXPECT_EQ(shops[0].slogan, std::nullopt);
    EXPECT_EQ(shops[0].fne_etablissement, "ATELIER Cocody");
    EXPECT_TRUE(shops[0].actif);
}

// An invalid prefix re-renders the form with status 200 instead of redirecting, so what the user
// typed survives in the value attributes.
TEST_F(BoutiquePages, AnInvalidPrefixIsRefusedKeepingWhatWasTyped)
{
    HttpClient admin = sign_in("admin");
    const HttpResponse answer = admin.post_form(
        "/admin/boutiques/new", {{"nom", "Atelier Marcory"}, {"code_pays", "+22x"}, {"ville", "Abidjan"}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(shows(answer.body, "Code pays invalide : '+22x'. Format attendu : '+225'."));
    EXPECT_TRUE(has_markup(answer.body, "value=\"Atelier Marcory\""));
    EXPECT_TRUE(has_markup(answer.body, "value=\"Abidjan\""));
    EXPECT_EQ(shops().size(), 0U);
}

TEST_F(BoutiquePages, ANameIsRequired)
{
    HttpClient admin = sign_in("admin");
    const HttpResponse answer = admin.post_form("/admin/boutiques/new", {{"nom", ""}, {"email", "pas-un-email"}});
    ASSERT_EQ(answer.status, 200);
    // Both field errors are joined into one message with "; ", in the order of the fields.
    EXPECT_TRUE(shows(answer.body, "nom : champ obligatoire; email : Email invalide"));
    EXPECT_EQ(shops().size(), 0U);
}

// ---- Edition.

TEST_F(BoutiquePages, UnknownShopSendsBackToTheSettings)
{
    HttpClient admin = sign_in("admin");
    // An unknown id redirects to the settings page on read, on update and on upload, and the
    // refused upload writes no logo.
    EXPECT_EQ(admin.get("/admin/boutiques/999").location(), "/admin/settings");
    EXPECT_EQ(admin.post_form("/admin/boutiques/999", {{"nom", "x"}}).location(), "/admin/settings");
    EXPECT_EQ(admin.post_multipart("/admin/boutiques/999/logo", {}, {logo_file("PNG", "image/png")}).location(),
        "/admin/settings");
    EXPECT_EQ(logo_store::logo_path_for(999), std::nullopt);
}

TEST_F(BoutiquePages, EditFormShowsTheStoredValues)
{
    boutique_service::BoutiqueCreate input;
    input.nom = "Atelier Treichville";
    input.slogan = "Réparé vite, réparé bien";
    input.pays = "CI";
    const records::Boutique boutique = add_boutique(input);
    HttpClient admin = sign_in("admin");
    const HttpResponse answer = admin.get(path_of(boutique));
    ASSERT_EQ(answer.status, 200);
    // The accented slogan must come back exactly as stored in the value attribute.
    EXPECT_TRUE(has_markup(answer.body, "name=\"slogan\" type=\"text\" maxlength=\"200\" value=\"Réparé vite, réparé bien\""));
    EXPECT_TRUE(has_markup(answer.body, "name=\"actif\" value=\"on\" checked"));
    EXPECT_TRUE(has_markup(answer.body, "name=\"fne_etablissement\""));  // Côte d'Ivoire: the labels matter
}

TEST_F(BoutiquePages, AnEmptyFieldKeepsItsValueAndAnUntickedBoxDeactivates)
{
    boutique_service::BoutiqueCreate input;
    input.nom = "Atelier Adjamé";
    input.slogan = "Toujours là";
    const records::Boutique boutique = add_boutique(input);
    HttpClient admin = sign_in("admin");
    // The form omits actif, which is what a browser sends for an unticked box.
    const HttpResponse answer = admin.post_form(path_of(boutique),
        {{"nom", "Atelier Adjamé 2"}, {"slogan", ""}, {"currency", "usd"}, {"fne_point_vente", " PV Adjamé "}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(shows(answer.body, "Boutique mise à jour"));
    const records::Boutique stored = *stored_boutique(boutique.id);
    EXPECT_EQ(stored.nom, "Atelier Adjamé 2");
    // Here an empty slogan keeps the stored value, unlike creation where it means no value.
    EXPECT_EQ(stored.slogan, "Toujours là");
    EXPECT_EQ(stored.currency, "USD");
    EXPECT_EQ(stored.fne_point_vente, "PV Adjamé");
    // The missing actif field is read as unticked, so the shop is deactivated.
    EXPECT_FALSE(stored.actif);

    // A post with only actif=on reactivates the shop; the stored name and other values are not
    // asserted here.
    admin.post_form(path_of(boutique), {{"actif", "on"}});
    EXPECT_TRUE(stored_boutique(boutique.id)->actif);
}

TEST_F(BoutiquePages, ARefusedEditChangesNothing)
{
    const records::Boutique boutique = add_boutique("Atelier Abobo");
    HttpClient admin = sign_in("admin");
    const HttpResponse answer =
        admin.post_form(path_of(boutique), {{"nom", "Autre nom"}, {"email", "faux"}, {"actif", "on"}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(shows(answer.body, "email : Email invalide"));
    EXPECT_TRUE(has_markup(answer.body, "value=\"Autre nom\""));
    EXPECT_EQ(stored_boutique(boutique.id)->nom, "Atelier Abobo");
}

TEST_F(BoutiquePagesWithCertification, ActiveCertificationShowsTheLabelsAndTheIssuer)
{
    // With certification active, the certification field shows even though the default country is
    // SN.
    ASSERT_TRUE(core::save_settings(std::nullopt, std::nullopt, std::string("SN")).ok);
    HttpClient admin = sign_in("admin");
    const HttpResponse answer = admin.get("/admin/boutiques/new");
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(has_markup(answer.body, "name=\"fne_etablissement\""));
    EXPECT_TRUE(has_markup(answer.body, "<code>5102344M</code>"));
    EXPECT_TRUE(shows(answer.body, "Certification active"));
}

// ---- Logo.

TEST_F(BoutiquePages, UploadsServesReplacesAndDeletesTheLogo)
{
    const records::Boutique boutique = add_boutique("Atelier Bingerville");
    HttpClient admin = sign_in("admin");
    const std::string png_logo = support::sample_image("png");
    // Uploads a JPEG first and then a PNG, so the second upload has to replace the first.
    HttpResponse answer =
        admin.post_multipart(path_of(boutique) + "/logo", {}, {logo_file(support::sample_image("jpeg"), "image/jpeg")});
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(shows(answer.body, "Logo enregistré."));
    answer = admin.post_multipart(path_of(boutique) + "/logo", {}, {logo_file(png_logo, "image/png")});
    EXPECT_TRUE(shows(answer.body, "Logo enregistré."));
    const std::filesystem::path png = m_server->data_dir() / "logos" / (std::to_string(boutique.id) + ".png");
    EXPECT_EQ(stored_boutique(boutique.id)->logo_path, png.string());
    // The replaced .jpg file must be removed, not left next to the new .png.
    EXPECT_FALSE(std::filesystem::exists(m_server->data_dir() / "logos" / (std::to_string(boutique.id) + ".jpg")));

    // The logo route answers a client that has not signed in.
    HttpClient anonymous = m_server->client();
    answer = anonymous.get("/boutique-logo/" + std::to_string(boutique.id));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, png_logo);
    EXPECT_EQ(answer.header("content-type"), "image/png");
    // The logo may be cached publicly for 86400 seconds, which is one day.
    EXPECT_EQ(answer.header("cache-control"), "public, max-age=86400");

    answer = admin.post_form(path_of(boutique) + "/logo/delete", {});
    EXPECT_TRUE(shows(answer.body, "Logo supprimé."));
    EXPECT_EQ(stored_boutique(boutique.id)->logo_path, std::nullopt);
    answer = anonymous.get("/boutique-logo/" + std::to_string(boutique.id));
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, "");
}

TEST_F(BoutiquePages, AJpegLogoIsServedAsJpeg)
{
    const records::Boutique boutique = add_boutique("Atelier Anyama");
    HttpClient admin = sign_in("admin");
    // The upload declares the type as image/jpg, yet the route serves the file as image/jpeg.
    admin.post_multipart(path_of(boutique) + "/logo", {}, {logo_file(support::sample_image("jpeg"), "image/jpg", "logo.jpg")});
    EXPECT_EQ(m_server->client().get("/boutique-logo/" + std::to_string(boutique.id)).header("content-type"),
        "image/jpeg");
}

TEST_F(BoutiquePages, LogoRefusalsAreShownOnTheForm)
{
    const records::Boutique boutique = add_boutique("Atelier Songon");
    HttpClient admin = sign_in("admin");
    const std::string target = path_of(boutique) + "/logo";
    // Both a request with no file part and a part with empty content and an empty name count as
    // "no file".
    EXPECT_TRUE(shows(admin.post_multipart(target, {}, {}).body, "Aucun fichier sélectionné."));
    EXPECT_TRUE(shows(admin.post_multipart(target, {}, {logo_file("", "application/octet-stream", "")}).body,
        "Aucun fichier sélectionné."));
    EXPECT_TRUE(shows(admin.post_multipart(target, {}, {logo_file("GIF89a", "image/gif", "logo.gif")}).body,
        "Format non supporté (image/gif). Utilisez PNG ou JPEG."));
    // Content that declares itself as PNG but is not PNG data is refused, so the check looks at
    // the bytes and not only at the declared type.
    EXPECT_TRUE(shows(admin.post_multipart(target, {}, {logo_file("<svg onload=alert(1)>", "image/png")}).body,
        "Le fichier n'est pas une image PNG valide."));
    // 2097153 bytes is one byte over 2 × 1024 × 1024; 2097153 / 1024 is just above 2048, so the
    // message shows 2048 Ko.
    EXPECT_TRUE(shows(admin.post_multipart(target, {}, {logo_file(std::string(2097153, 'x'), "image/png")}).body,
        "Fichier trop lourd (2048 Ko). Maximum : 2 Mo."));
    // None of the five refused uploads may leave a path in the record or a file in the store.
    EXPECT_EQ(stored_boutique(boutique.id)->logo_path, std::nullopt);
    EXPECT_EQ(logo_store::logo_path_for(boutique.id), std::nullopt);
}

TEST_F(BoutiquePages, AShopWithoutLogoAnswersNotFoundWithAnEmptyBody)
{
    const records::Boutique boutique = add_boutique("Atelier Dabou");
    // A shop without a logo answers 404 with an empty body.
    const HttpResponse answer = m_server->client().get("/boutique-logo/" + std::to_string(boutique.id));
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, "");
}
