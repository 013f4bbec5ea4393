#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "core/config.h"
#include "records/user.h"
#include "support/temp_dir.h"
#include "web/context.h"
#include "web/i18n.h"
#include "web/render.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

using support::write_file;

const fs::path WEB_DIR = core::executable_dir() / "web";

web::Request request_with(std::string path = "/dashboard", std::optional<std::string> lang_cookie = std::nullopt)
{
    web::Request request;
    request.method = "GET";
    request.path = std::move(path);
    if (lang_cookie)
        request.cookies.emplace_back("orva_lang", *lang_cookie);
    return request;
}

records::User user_with(std::string role, std::string lang = "fr")
{
    records::User user;
    user.id = 3;
    user.username = "awa";
    user.prenom = "Awa";
    user.nom = "Koné";
    user.role = std::move(role);
    user.lang = std::move(lang);
    return user;
}

// Templates of a test live in their own folder; the English table is the installed one.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_dir / "templates");
        core::Config config;
        config.data_dir = m_dir.path();
        config.db_path = m_dir / "orva.db";
        config.web_dir = WEB_DIR;
        config.static_dir = WEB_DIR / "static";
        config.templates_dir = m_dir / "templates";
        config.company_name = "Atelier Test";
        config.company_city = "Bouaké";
        config.currency = "XOF";
        core::install_config(config);
    }

    void set_debug(bool debug)
    {
        core::Config config = core::config();
        config.debug = debug;
        core::install_config(config);
    }

    void add_template(const std::string& name, const std::string& text) { write_file(m_dir / "templates" / name, text); }

    std::string render(const std::string& name, const std::string& text, web::Values values = web::Values{},
        web::Request request = request_with(), std::optional<records::User> user = std::nullopt)
    {
        add_template(name, text);
        web::RequestContext ctx(std::move(request));
        ctx.set_user(std::move(user));
        return web::render_text(ctx, name, std::move(values));
    }

    support::TempDir m_dir;
    support::ScopedEnv m_no_currency{"ORVA_DEFAULT_CURRENCY", nullptr};
    support::ScopedEnv m_no_prefix{"ORVA_DEFAULT_COUNTRY_CODE", nullptr};
};

} // namespace

TEST(PageLanguage, UserThenCookieThenFrench)
{
    struct Case {
        const char* name;
        std::optional<std::string> user_lang;
        std::optional<std::string> cookie;
        const char* expected;
    };
    const Case cases[] = {
        {"nothing", std::nullopt, std::nullopt, "fr"},
        {"cookie en", std::nullopt, "en", "en"},
        {"unsupported cookie", std::nullopt, "es", "fr"},
        {"user en beats cookie fr", "en", "fr", "en"},
        {"user fr beats cookie en", "fr", "en", "fr"},
        {"unsupported user lang falls back to cookie", "de", "en", "en"},
        {"unsupported user lang and no cookie", "de", std::nullopt, "fr"},
    };
    for (const Case& c : cases) {
        std::optional<records::User> user;
        if (c.user_lang)
            user = user_with("technicien", *c.user_lang);
        EXPECT_EQ(web::page_language(request_with("/", c.cookie), user), c.expected) << c.name;
    }
}

TEST_F(RenderTest, TranslatorLooksUpWholeTexts)
{
    struct Case {
        const char* french;
        const char* lang;
        const char* expected;
    };
    const Case cases[] = {
        {"Tableau de bord", "en", "Dashboard"},
        {"Tableau de bord", "fr", "Tableau de bord"},
        {"Tableau de bord", "de", "Tableau de bord"},
        {"Nouveau client", "en", "New customer"},
        {"+ Nouveau client", "en", "+ New customer"},
        {"Tableau de  bord", "en", "Tableau de  bord"},
        {"tableau de bord", "en", "tableau de bord"},
        {"🇫🇷 FR", "en", "🇬🇧 EN"},
        {"🇬🇧 EN", "en", "🇫🇷 FR"},
        {"Clients", "en", "Clients"},
        {"Caisse", "en", "Cash Register"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(web::translate(c.french, c.lang), c.expected) << c.french << " / " << c.lang;
        EXPECT_EQ(web::make_translator(c.lang)(c.french), c.expected) << c.french << " / " << c.lang;
    }
}

TEST_F(RenderTest, StatusTextTranslatesTheLabel)
{
    struct Case {
        const char* value;
        const char* lang;
        const char* expected;
    };
    const Case cases[] = {
        {"paid", "en", "Paid"},
        {"paid", "fr", "Payée"},
        {"en_attente_pièces", "fr", "En attente de pièces"},
        {"en_attente_pièces", "en", "Waiting for parts"},
        {"open", "en", "Open"},
        {"haute", "en", "high"},
        {"inconnu", "en", "inconnu"},
        {"inconnu", "fr", "inconnu"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(web::status_text(c.value, c.lang), c.expected) << c.value << " / " << c.lang;
        EXPECT_EQ(web::make_status_text(c.lang)(c.value), c.expected) << c.value << " / " << c.lang;
    }
}

TEST_F(RenderTest, SectionsTranslateInThePageLanguage)
{
    const std::string page = "{{#_}}Tableau de bord{{/_}}|{{#status_text}}{{status}}{{/status_text}}|{{lang}}";
    web::Values values;
    values.set("status", "en_cours");
    EXPECT_EQ(render("page.html", page, values), "Tableau de bord|En cours|fr");
    EXPECT_EQ(render("page.html", page, values, request_with("/", "en")), "Dashboard|In progress|en");
    EXPECT_EQ(render("page.html", page, values, request_with("/", "fr"), user_with("admin", "en")),
        "Dashboard|In progress|en");
}

TEST_F(RenderTest, TranslatedValuesAreEscapedOnce)
{
    const std::string page = "{{#_}}{{title}}{{/_}}";
    web::Values values;
    values.set("title", "Vue d'ensemble de l'atelier");
    EXPECT_EQ(render("title.html", page, values), "Vue d&#39;ensemble de l&#39;atelier");
    EXPECT_EQ(render("title.html", page, values, request_with("/", "en")), "Workshop overview");

    values.set("title", "<b>Statut & action</b>");
    EXPECT_EQ(render("title.html", page, values), "&lt;b&gt;Statut &amp; action&lt;/b&gt;");
}

TEST_F(RenderTest, ValuesAreEscapedUnlessTripleBraced)
{
    web::Values values;
    values.set("name", "<script>alert('x')</script> & co");
    EXPECT_EQ(render("escape.html", "{{name}}", values), "&lt;script&gt;alert(&apos;x&apos;)&lt;/script&gt; &amp; co");
    values.set("markup", "<em>ok</em>");
    EXPECT_EQ(render("raw.html", "{{{markup}}}", values), "<em>ok</em>");
}

TEST_F(RenderTest, RouteValuesWinOverSharedOnes)
{
    const std::string page = "{{user}}|{{currency}}|{{company}}|{{lang}}";
    web::Values values;
    values.set("user", "utilisateur de la route");
    values.set("currency", "devise de la route");
    EXPECT_EQ(render("wins.html", page, values, request_with(), user_with("admin")),
        "utilisateur de la route|devise de la route|Atelier Test|fr");
}

TEST_F(RenderTest, SharedValuesDescribeTheRequestAndTheUser)
{
    const std::string page =
        "{{request.path}}|{{request.query.q}}|{{company}}|{{company_city}}|{{currency}}|{{default_country_code}}|"
        "{{static_v}}|{{#user}}{{display_name}} {{initials}} {{role_icon}} {{role_label}} {{role_colour}}{{/user}}";
    web::Request request = request_with("/repairs");
    request.query.emplace_back("q", "écran");
    EXPECT_EQ(render("shared.html", page, web::Values{}, request, user_with("technicien")),
        "/repairs|écran|Atelier Test|Bouaké|FCFA|+225|2.4.0|Awa Koné AK 🔧 Technicien #388e3c");
    EXPECT_EQ(render("anonymous.html", "{{^user}}anonyme{{/user}}"), "anonyme");

    records::User nameless;
    nameless.username = "éric";
    nameless.role = "inconnu";
    EXPECT_EQ(render("nameless.html", "{{#user}}{{initials}}|{{role_label}}|{{role_colour}}{{/user}}", web::Values{},
                  request_with(), nameless),
        "ÉR|inconnu|#607d8b");
}

TEST_F(RenderTest, CurrencyFollowsTheGeneralSettings)
{
    const support::ScopedEnv euro("ORVA_DEFAULT_CURRENCY", "EUR");
    EXPECT_EQ(render("currency.html", "{{currency}}"), "€");
    const support::ScopedEnv unknown("ORVA_DEFAULT_CURRENCY", "BTC");
    EXPECT_EQ(render("currency.html", "{{currency}}"), "BTC");
}

TEST_F(RenderTest, PermissionsFollowTheUsersRole)
{
    const std::string page = "{{#can.repairs.write}}W{{/can.repairs.write}}{{^can.repairs.delete}}-D{{/can.repairs.delete}}"
                             "{{#can.crm.read}}CRM{{/can.crm.read}}";
    EXPECT_EQ(render("can.html", page, web::Values{}, request_with(), user_with("technicien")), "W-D");
    EXPECT_EQ(render("can.html", page, web::Values{}, request_with(), user_with("super_admin")), "WCRM");
    EXPECT_EQ(render("can.html", page), "-D");
}

TEST_F(RenderTest, NavigationListsTheRolesModulesAndMarksTheCurrentOne)
{
    const std::string page = "{{#modules}}{{key}}{{#current}}*{{/current}}={{url}}:{{#_}}{{label}}{{/_}};{{/modules}}";
    EXPECT_EQ(render("nav.html", page, web::Values{}, request_with("/stock/12"), user_with("magasinier", "en")),
        "clients=/clients:Clients;repairs=/repairs:Repairs;components=/components:Components;"
        "stock*=/stock:Stock;sales=/sales:Sales (POS);dashboard=/dashboard:Dashboard;");
    EXPECT_EQ(render("nav.html", page), "");
}

TEST_F(RenderTest, PartialsAreIncluded)
{
    add_template("_header.html", "[{{#_}}Clients{{/_}}{{> _inner}}]");
    add_template("_inner.html", "<{{company}}>");
    EXPECT_EQ(render("with_partials.html", "{{> _header}}body{{> _header.html }}"),
        "[Clients<Atelier Test>]body[Clients<Atelier Test>]");
}

TEST_F(RenderTest, MissingOrBrokenTemplatesThrow)
{
    web::RequestContext ctx(request_with());
    EXPECT_THROW(web::render_text(ctx, "absent.html"), std::runtime_error);
    add_template("broken.html", "{{#open}}never closed");
    EXPECT_THROW(web::render_text(ctx, "broken.html"), std::runtime_error);
    add_template("missing_partial.html", "{{> _absent}}");
    EXPECT_THROW(web::render_text(ctx, "missing_partial.html"), std::runtime_error);
    EXPECT_THROW(web::render_text(ctx, "../secret.html"), std::invalid_argument);
}

TEST_F(RenderTest, DebugModeReloadsAChangedTemplate)
{
    set_debug(true);
    web::RequestContext ctx(request_with());
    add_template("live.html", "first");
    EXPECT_EQ(web::render_text(ctx, "live.html"), "first");
    add_template("live.html", "second");
    fs::last_write_time(m_dir / "templates" / "live.html", fs::file_time_type::clock::now() + std::chrono::seconds(5));
    EXPECT_EQ(web::render_text(ctx, "live.html"), "second");
}

TEST_F(RenderTest, RenderAnswersHtml)
{
    add_template("ok.html", "<p>ok</p>");
    web::RequestContext ctx(request_with());
    const web::Response answer = web::render(ctx, "ok.html");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(answer.body, "<p>ok</p>");
}

TEST(Htmx, RecognisesHtmxRequests)
{
    web::Request request;
    EXPECT_FALSE(web::is_htmx(request));
    request.headers.emplace_back("hx-request", "false");
    EXPECT_FALSE(web::is_htmx(request));
    request.headers.front().second = "true";
    EXPECT_TRUE(web::is_htmx(request));
}

TEST(EnglishTable, HoldsTheWorkshopVocabulary)
{
    const web::EnglishTable table = web::read_english_table(WEB_DIR / "i18n" / "en.json");
    EXPECT_GE(table.size(), 553u);
    const std::pair<const char*, const char*> telling_rows[] = {
        {"Tableau de bord", "Dashboard"},
        {"Réparations", "Repairs"},
        {"Factures", "Invoices"},
        {"Paiements", "Payments"},
        {"Caisse", "Cash Register"},
        {"Composants", "Components"},
        {"Utilisateurs", "Users"},
        {"Paramètres", "Settings"},
        {"Déconnexion", "Logout"},
        {"Ventes (POS)", "Sales (POS)"},
        {"CRM Éditeur", "Publisher CRM"},
        {"Imprimante", "Printer"},
        {"Rivovod", "Workshop"},
        {"Client", "Customer"},
        {"Boutique", "Branch"},
        {"Boutiques", "Branches"},
        {"Technicien", "Technician"},
        {"Devis", "Quote"},
        {"Acompte", "Deposit"},
        {"Garantie", "Warranty"},
        {"Rapport Z", "Z-Report"},
        {"Écart", "Variance"},
        {"Théorique caisse", "Theoretical balance"},
        {"Fond initial", "Opening float"},
        {"Reçu", "Received"},
        {"En attente de pièces", "Waiting for parts"},
        {"Prêt", "Ready"},
        {"Livré", "Delivered"},
        {"Annulé", "Cancelled"},
        {"Impayée", "Unpaid"},
        {"Partielle", "Partial"},
        {"Payée", "Paid"},
        {"Ouverte", "Open"},
        {"en_attente_pièces", "awaiting parts"},
        {"en_cours", "in progress"},
        {"basse", "low"},
        {"normale", "normal"},
        {"haute", "high"},
        {"urgente", "urgent"},
        {"Espèces", "Cash"},
        {"Virement", "Bank transfer"},
        {"Carte bancaire", "Bank card"},
        {"Chèque", "Cheque"},
        {"Mobile Money (générique)", "Mobile Money (generic)"},
        {"🇫🇷 FR", "🇬🇧 EN"},
        {"🇬🇧 EN", "🇫🇷 FR"},
        {"Français", "French"},
        {"Anglais", "English"},
        {"ORVA", "ORVA"},
    };
    for (const auto& [french, english] : telling_rows) {
        ASSERT_TRUE(table.contains(french)) << french;
        EXPECT_EQ(table.at(french), english) << french;
    }
    EXPECT_EQ(table.at("« Terminés » et « encaissé » portent sur les %(d)s derniers jours ; « en cours » et "
                       "« à encaisser » sont l'état du moment."),
        "“Completed” and “collected” cover the last %(d)s days; “in progress” and “to collect” are the current state.");
}

TEST(EnglishTable, RefusesDuplicatesAndNonTextValues)
{
    const support::TempDir dir;
    write_file(dir / "dup.json", R"({"Oui": "Yes", "Non": "No", "Oui": "Yeah"})");
    EXPECT_THROW(web::read_english_table(dir / "dup.json"), std::runtime_error);
    write_file(dir / "number.json", R"({"Oui": 1})");
    EXPECT_THROW(web::read_english_table(dir / "number.json"), std::runtime_error);
    write_file(dir / "list.json", R"(["Oui"])");
    EXPECT_THROW(web::read_english_table(dir / "list.json"), std::runtime_error);
    EXPECT_THROW(web::read_english_table(dir / "absent.json"), std::runtime_error);
}

// Every literal text that a template sends through the translator must have its English entry.
TEST(EnglishTable, CoversEveryTemplateText)
{
    const std::regex TRANSLATED(R"(\{\{#_\}\}([^{}]*)\{\{/_\}\})");
    const web::EnglishTable table = web::read_english_table(WEB_DIR / "i18n" / "en.json");
    for (const auto& entry : fs::directory_iterator(WEB_DIR / "templates")) {
        const std::string text = support::read_file(entry.path());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), TRANSLATED); it != std::sregex_iterator(); ++it)
            EXPECT_TRUE(table.contains((*it)[1].str())) << entry.path().filename() << ": " << (*it)[1].str();
    }
}

TEST_F(RenderTest, SignInPageRendersThroughTheLayoutInBothLanguages)
{
    core::Config config = core::config();
    config.templates_dir = WEB_DIR / "templates";
    core::install_config(config);
    web::Values values;
    values.set("title", "Connexion");
    values.set("next", "/repairs?status=prêt");
    values.set("error", "Identifiants incorrects");

    web::RequestContext french(request_with("/login"));
    const std::string fr = web::render_text(french, "login.html", values);
    EXPECT_THAT(fr, HasSubstr("<html lang=\"fr\""));
    EXPECT_THAT(fr, HasSubstr("<title>Connexion · Atelier Test</title>"));
    EXPECT_THAT(fr, HasSubstr("action=\"/set-lang/en\""));
    EXPECT_THAT(fr, HasSubstr("name=\"next\" value=\"/repairs?status=prêt\""));
    EXPECT_THAT(fr, HasSubstr("class=\"alert alert-error\" role=\"alert\">Identifiants incorrects<"));
    EXPECT_THAT(fr, Not(HasSubstr("{{")));

    web::RequestContext english(request_with("/login", "en"));
    const std::string en = web::render_text(english, "login.html", values);
    EXPECT_THAT(en, HasSubstr("<html lang=\"en\""));
    EXPECT_THAT(en, HasSubstr("<title>Sign in · Atelier Test</title>"));
    EXPECT_THAT(en, HasSubstr("action=\"/set-lang/fr\""));
    EXPECT_THAT(en, HasSubstr("Incorrect username or password"));
    EXPECT_THAT(en, HasSubstr("🇫🇷 FR"));
}

TEST_F(RenderTest, LayoutShowsTheSignedInUsersNavigation)
{
    core::Config config = core::config();
    config.templates_dir = WEB_DIR / "templates";
    core::install_config(config);
    web::RequestContext ctx(request_with("/repairs", "en"));
    ctx.set_user(user_with("caissier", "fr"));
    // The login page is the one page of this folder so far; signed in, it shows the application shell.
    const std::string page = web::render_text(ctx, "login.html", web::Values{});
    EXPECT_THAT(page, HasSubstr("<html lang=\"fr\""));
    EXPECT_THAT(page, HasSubstr("href=\"/repairs\" aria-current=\"page\""));
    EXPECT_THAT(page, HasSubstr(">Caisse<"));
    EXPECT_THAT(page, Not(HasSubstr(">Composants<")));
    EXPECT_THAT(page, HasSubstr("Awa Koné"));
    EXPECT_THAT(page, HasSubstr("id=\"palette\""));
}
