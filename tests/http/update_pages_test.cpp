#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_settings.h"
#include "core/sha256.h"
#include "core/text.h"
#include "http/admin_test_server.h"
#include "services/update_downloads.h"
#include "services/update_service.h"
#include "services/update_settings.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"
#include "web/http.h"
#include "web/routes_dashboard.h"
#include "web/routes_updates.h"

using admin_test::AdminServer;
using support::FakeHttpServer;
using support::FakeResponse;
using support::HttpClient;
using support::HttpResponse;
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

constexpr const char* HOME = "/admin/updates";
constexpr const char* INSTALLER_PATH = "/files/orva-setup-2.5.0.exe";

std::string sha256_of(std::string_view bytes)
{
    core::Sha256 digest;
    digest.update(bytes);
    return digest.hex();
}

server::Application update_application()
{
    return admin_test::application_with({web::register_auth_routes, web::register_dashboard_routes,
        web::register_admin_routes, web::register_update_routes});
}

std::string notice(const char* parameter, const std::string& message)
{
    return std::string(HOME) + "?" + parameter + "=" + web::percent_encode(message);
}

/// The publisher's update server on a local HTTPS fake, made before the server that is told its address.
struct Publisher {
    FakeHttpServer publisher{support::Transport::Https};
};

support::TestServerOptions trusting(const FakeHttpServer& publisher)
{
    return {.environment = {{update_settings::URL_VARIABLE, publisher.base_url()},
                {update_settings::CA_FILE_VARIABLE, publisher.certificate_file().string()}}};
}

/// The update pages on the real server, with the publisher's self-signed certificate trusted through the update
/// settings' authority file.
class UpdatePages : protected Publisher, public AdminServer {
protected:
    UpdatePages() : AdminServer(update_application, trusting(publisher)) { update_service::prepare_update_dir(); }

    ~UpdatePages() override
    {
        // The download runs on a thread of its own: none may outlive the test's data directory.
        update_downloads::wait();
        update_downloads::take_finished();
    }

    void publish(const json& manifest)
    {
        publisher.answer("GET", update_service::MANIFEST_PATH, FakeResponse{.body = manifest.dump()});
    }

    /// An installer, and a manifest of 2.5.0 that announces it.
    std::string offer_installer()
    {
        std::string bytes(300 * 1024, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i % 253);
        publisher.answer("GET", INSTALLER_PATH, FakeResponse{.body = bytes, .content_type = "application/octet-stream"});
        publish(json{{"version", "2.5.0"}, {"url", publisher.base_url() + INSTALLER_PATH},
            {"sha256", sha256_of(bytes)}, {"size", bytes.size()}, {"notes", "Caisse plus rapide"}});
        return bytes;
    }

    /// Posts the download, waits for it, and shows the page.
    static HttpResponse download_and_wait(HttpClient& client)
    {
        const HttpResponse answer = client.post_form("/admin/updates/download", {});
        EXPECT_EQ(answer.location(), HOME);
        update_downloads::wait();
        return client.get(HOME);
    }
};

} // namespace

TEST_F(UpdatePages, CheckSaysWhetherANewerVersionExists)
{
    HttpClient admin = sign_in("admin");
    struct Case {
        const char* version;
        std::string location;
    };
    const Case cases[] = {
        {"2.5.0", notice("ok", "Nouvelle version v2.5.0 disponible")},
        {"2.4.0", notice("ok", "Vous êtes à jour")},
        {"2.3.1", notice("ok", "Vous êtes à jour")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        publish({{"version", c.version}, {"url", "https://maj.example/orva.exe"}, {"sha256", "ab"}});
        const HttpResponse answer = admin.post_form("/admin/updates/check", {});
        EXPECT_EQ(answer.status, 303);
        EXPECT_EQ(answer.location(), c.location);
        const HttpResponse page = admin.get(answer.location());
        EXPECT_TRUE(shows(page.body, "v" + std::string(c.version)));
        EXPECT_EQ(shows(page.body, "Nouvelle version disponible :"), std::string(c.version) == "2.5.0");
    }

    publisher.answer("GET", update_service::MANIFEST_PATH, FakeResponse{.body = "<html>panne</html>"});
    const HttpResponse failed = admin.post_form("/admin/updates/check", {});
    EXPECT_EQ(failed.location(), notice("err", "Vérification échouée — vérifiez la connexion Internet"));
    const HttpResponse page = admin.get(failed.location());
    EXPECT_TRUE(shows(page.body, "Échouée"));
    EXPECT_TRUE(shows(page.body, "manifeste illisible : le serveur n"));  // the rest holds an apostrophe
}

TEST_F(UpdatePages, DownloadRunsOffTheRequestThenTheInstallerIsHandedOverAndCleared)
{
    HttpClient admin = sign_in("admin");
    const std::string bytes = offer_installer();
    ASSERT_EQ(admin.post_form("/admin/updates/check", {}).status, 303);

    const HttpResponse page = download_and_wait(admin);
    EXPECT_TRUE(shows(page.body, "Téléchargé : orva-setup-2.5.0.exe (0.3 MB)"));
    EXPECT_TRUE(shows(page.body, "Installateur téléchargé"));
    EXPECT_TRUE(shows(page.body, sha256_of(bytes)));
    EXPECT_FALSE(shows(admin.get(HOME).body, "Téléchargé : ")) << "the outcome is shown once";

    const HttpResponse installer = admin.get("/admin/updates/installer");
    ASSERT_EQ(installer.status, 200);
    EXPECT_EQ(installer.header("content-type"), "application/octet-stream");
    EXPECT_EQ(installer.header("content-disposition"), "attachment; filename=\"orva-setup-2.5.0.exe\"");
    EXPECT_EQ(installer.body, bytes);

    EXPECT_EQ(admin.post_form("/admin/updates/clear", {}).location(), HOME);
    EXPECT_EQ(admin.get("/admin/updates/installer").location(), HOME);
    EXPECT_FALSE(fs::exists(update_service::update_dir() / "orva-setup-2.5.0.exe"));
    EXPECT_FALSE(shows(admin.get(HOME).body, "Installateur téléchargé"));
}

TEST_F(UpdatePages, InstallerDeletedByHandSendsBackToThePage)
{
    HttpClient admin = sign_in("admin");
    offer_installer();
    admin.post_form("/admin/updates/check", {});
    download_and_wait(admin);
    fs::remove(update_service::update_dir() / "orva-setup-2.5.0.exe");
    EXPECT_EQ(admin.get("/admin/updates/installer").location(), HOME);
    EXPECT_TRUE(shows(admin.get(HOME).body, "Le fichier n'est plus dans le dossier des mises à jour."));
}

TEST_F(UpdatePages, ProgressIsShownWhileTheInstallerComesAndASecondDownloadWaits)
{
    HttpClient admin = sign_in("admin");
    const std::string bytes = offer_installer();
    admin.post_form("/admin/updates/check", {});
    std::promise<void> asked;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    publisher.answer("GET", INSTALLER_PATH, [&asked, released, bytes](const support::RecordedRequest&) {
        asked.set_value();
        released.wait();
        return FakeResponse{.body = bytes, .content_type = "application/octet-stream"};
    });

    EXPECT_EQ(admin.post_form("/admin/updates/download", {}).location(), HOME);
    asked.get_future().wait();
    const HttpResponse progress = admin.get("/admin/updates/progress", {{"HX-Request", "true"}});
    EXPECT_EQ(progress.status, 200);
    EXPECT_TRUE(shows(progress.body, "Téléchargement de l'installateur"));
    EXPECT_TRUE(shows(progress.body, "0.0 Mo sur 0.3 Mo · 0 %"));
    EXPECT_TRUE(has_markup(admin.get(HOME).body, "hx-get=\"/admin/updates/progress\""));
    EXPECT_EQ(admin.post_form("/admin/updates/download", {}).location(),
        notice("err", "Un téléchargement est déjà en cours : attendez qu'il se termine."));

    release.set_value();
    update_downloads::wait();
    EXPECT_EQ(admin.get("/admin/updates/progress", {{"HX-Request", "true"}}).header("HX-Redirect"), HOME);
    EXPECT_TRUE(shows(admin.get(HOME).body, "Téléchargé : orva-setup-2.5.0.exe (0.3 MB)"));
    EXPECT_EQ(publisher.requests_to(INSTALLER_PATH).size(), 1u);
}

TEST_F(UpdatePages, RefusedDownloadIsToldAtOnce)
{
    HttpClient admin = sign_in("admin");
    publish({{"version", "2.5.0"}, {"url", "https://maj.example/orva.exe"}});
    admin.post_form("/admin/updates/check", {});
    EXPECT_EQ(admin.post_form("/admin/updates/download", {}).location(),
        notice("err", "Manifeste sans empreinte SHA-256 — refus par sécurité"));
    EXPECT_FALSE(update_downloads::current().running);
}

TEST_F(UpdatePages, UpdateServerAddressMustBeHttps)
{
    HttpClient admin = sign_in("admin");
    const support::ScopedEnv no_server(update_settings::URL_VARIABLE, nullptr);
    EXPECT_TRUE(shows(admin.get(HOME).body,
        "Les mises à jour sont désactivées : aucun serveur de mises à jour n'est configuré."));
    EXPECT_EQ(admin.post_form("/admin/updates/check", {}).location(),
        notice("err", update_service::UPDATES_OFF));

    const HttpResponse refused = admin.post_form("/admin/updates/server", {{"update_url", "http://maj.example.ci"}});
    EXPECT_EQ(refused.location(), notice("err", update_settings::HTTPS_ONLY));
    EXPECT_FALSE(update_settings::update_server().enabled());

    const HttpResponse saved =
        admin.post_form("/admin/updates/server", {{"update_url", "https://maj.example.ci/orva/"}});
    EXPECT_EQ(saved.location(), notice("ok", "Serveur de mises à jour enregistré"));
    EXPECT_EQ(json::parse(support::read_file(core::settings_file()))["update_url"], "https://maj.example.ci/orva");
    EXPECT_TRUE(has_markup(admin.get(HOME).body, "name=\"update_url\" type=\"url\" value=\"https://maj.example.ci/orva\""));

    EXPECT_EQ(admin.post_form("/admin/updates/server", {{"update_url", ""}}).location(),
        notice("ok", "Mises à jour désactivées"));
    EXPECT_FALSE(update_settings::update_server().enabled());
    EXPECT_TRUE(publisher.requests().empty());
}

TEST_F(UpdatePages, DashboardAnnouncesANewerVersionToAdministrators)
{
    HttpClient admin = sign_in("admin");
    HttpClient technician = sign_in("technicien");
    publish({{"version", "2.4.0"}});
    admin.post_form("/admin/updates/check", {});
    EXPECT_FALSE(shows(admin.get("/dashboard").body, "Nouvelle version disponible :"));

    publish({{"version", "2.5.0"}, {"url", "https://maj.example/orva.exe"}, {"sha256", "ab"}, {"mandatory", true}});
    admin.post_form("/admin/updates/check", {});
    const HttpResponse dashboard = admin.get("/dashboard");
    EXPECT_TRUE(shows(dashboard.body, "Nouvelle version disponible :"));
    EXPECT_TRUE(shows(dashboard.body, "v2.5.0"));
    EXPECT_TRUE(shows(dashboard.body, "Mise à jour obligatoire : installez-la dès que possible."));
    EXPECT_TRUE(has_markup(dashboard.body, "href=\"/admin/updates\""));
    EXPECT_FALSE(shows(technician.get("/dashboard").body, "Nouvelle version disponible :"));
}

// The whole application: the start-up sequence checks once, before the first request.
TEST(UpdateStartUp, StartUpChecksOnceAndRecordsTheState)
{
    FakeHttpServer publisher(support::Transport::Https);
    publisher.answer("GET", update_service::MANIFEST_PATH, FakeResponse{.body = R"({"version": "2.5.0"})"});
    support::TestServerOptions options = support::installed_shop();
    options.environment.emplace_back(update_settings::URL_VARIABLE, publisher.base_url());
    options.environment.emplace_back(update_settings::CA_FILE_VARIABLE, publisher.certificate_file().string());
    const support::TestServer server(options);

    EXPECT_EQ(publisher.requests_to(update_service::MANIFEST_PATH).size(), 1u);
    EXPECT_TRUE(fs::is_directory(server.data_dir() / "updates"));
    const json state = json::parse(support::read_file(server.data_dir() / "updates" / "state.json"));
    EXPECT_EQ(state["last_check_ok"], true);
    EXPECT_EQ(state["last_remote"]["version"], "2.5.0");
}

TEST(UpdateStartUp, UnreachableServerDoesNotStopStartUp)
{
    support::TestServerOptions options = support::installed_shop();
    options.environment.emplace_back(update_settings::URL_VARIABLE, "https://127.0.0.1:9");
    const support::TestServer server(options);
    HttpClient client = server.client();
    EXPECT_EQ(client.get("/api/health").status, 200);
    const json state = json::parse(support::read_file(server.data_dir() / "updates" / "state.json"));
    EXPECT_EQ(state["last_check_ok"], false);
}
