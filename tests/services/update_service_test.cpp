/*
 * Exercises the update service end to end: version comparison, installer file naming, HTTPS
 * address parsing, the manifest check that writes state.json, the choice of this system's
 * installer, the verified download and the daily scheduled check. UpdateServiceTest starts a local
 * HTTPS fake, points the update URL and CA file variables at it and prepares the update folder. A
 * test then publishes a manifest, runs check_remote, and only then calls download_update, which
 * works from the manifest the check recorded. Assertions read back state.json and the sorted
 * folder listing to see what the service kept or left behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/sha256.h"
#include "core/text.h"
#include "core/version.h"
#include "server/app.h"
#include "server/scheduler.h"
#include "services/update_service.h"
#include "services/update_settings.h"
#include "support/database.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"
#include "support/values.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using ::testing::HasSubstr;
using support::FakeHttpServer;
using support::FakeResponse;

namespace {

// Default installer path on the fake server. installer_requests counts requests to this path only,
// and its last segment is the name the download is saved under (orva-setup-2.5.0.exe).
constexpr const char* INSTALLER_PATH = "/files/orva-setup-2.5.0.exe";

// Hex SHA-256 of the given bytes, as manifests carry it; one test upper-cases it to show the
// comparison ignores letter case.
std::string sha256_of(std::string_view bytes)
{
    core::Sha256 digest;
    digest.update(bytes);
    return digest.hex();
}

/// Bytes that no two offsets share in a short span: a transfer that drops or repeats a block changes the hash.
std::string installer_bytes(std::size_t size)
{
    std::string bytes(size, '\0');
    // Byte i is (7·i + i/251) mod 256, so i = 1 gives 7 and i = 251 gives (1757 + 1) mod 256 =
    // 222; the integer i/251 term shifts the pattern by one every 251 bytes.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
    return bytes;
}

/// A fresh data directory, and the publisher's update server on a local HTTPS fake whose self-signed certificate
/// only this test trusts.
class UpdateServiceTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so m_server exists before m_url and m_ca read its
    // address and certificate file; moving those fields above m_server would use it before it is
    // built. prepare_update_dir runs in the body, after both variables are set.
    UpdateServiceTest()
        : m_url(update_settings::URL_VARIABLE, m_server.base_url().c_str()),
          m_ca(update_settings::CA_FILE_VARIABLE, m_server.certificate_file().c_str())
    {
        update_service::prepare_update_dir();
    }

    void publish(const json& manifest) { publish_text(manifest.dump()); }
    // Serves any body with any status, so failure cases can publish text that is not JSON, or an
    // HTTP error.
    void publish_text(std::string body, int status = 200)
    {
        // A new answer for the same path replaces the old one: tests publish several manifests in
        // turn and each check sees the latest.
        m_server.answer("GET", update_service::MANIFEST_PATH, FakeResponse{.status = status, .body = std::move(body)});
    }

    /// The installer at that path, and a manifest of version 2.5.0 that announces it with its hash and size.
    void offer(const std::string& bytes, const std::string& path = INSTALLER_PATH)
    {
        // The manifest's url is absolute, built from the fake's base URL, so the download is
        // fetched from the same fake.
        m_server.answer("GET", path, FakeResponse{.body = bytes, .content_type = "application/octet-stream"});
        publish(json{{"version", "2.5.0"}, {"url", m_server.base_url() + path}, {"sha256", sha256_of(bytes)},
            {"size", bytes.size()}});
    }

    /// Publishes the manifest and checks it, as the daily job does.
    void check(const json& manifest)
    {
        publish(manifest);
        // A failed ASSERT here returns only from this helper; the calling test carries on with the
        // failure already recorded.
        ASSERT_TRUE(update_service::check_remote().ok);
    }

    // Parsed with nlohmann::json, so a state file that is not JSON throws and fails the test
    // instead of reading as empty, unlike the service's own reading.
    static json state() { return json::parse(support::read_file(update_service::update_dir() / "state.json")); }

    /// The names in the update folder, sorted.
    static std::vector<std::string> update_files()
    {
        // directory_iterator gives no fixed order, hence the sort before comparing with fixed
        // lists.
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(update_service::update_dir()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Tests take the difference of this count around a call to see whether the installer itself
    // was fetched; requests to other paths are not counted.
    std::size_t installer_requests() const { return m_server.requests_to(INSTALLER_PATH).size(); }

    // Declared first, so the database is up before the server and the variables, and is destroyed
    // last.
    support::TestDatabase m_database;
    FakeHttpServer m_server{support::Transport::Https};
    // Points the service at the fake's HTTPS address; a test can override it with its own
    // ScopedEnv, or unset it with nullptr.
    support::ScopedEnv m_url;
    // The fake's self-signed certificate as the trusted authority file; unsetting it leaves the
    // system authorities, which refuse the fake.
    support::ScopedEnv m_ca;
};

} // namespace

// ---- Versions.

TEST(UpdateVersions, CompareNumberByNumberAndAnyFaultyPartCountsAsZero)
{
    struct Case {
        const char* left;
        const char* right;
        bool greater;
        bool equal;
    };
    // Parts compare as numbers, so 2.10.0 is above 2.9.9, and a missing part is zero, so "2.4"
    // equals "2.4.0". Surrounding spaces are trimmed and a fourth part is ignored. A version with
    // any part that is not a plain number compares as 0.0.0 as a whole: "2..1" and "2.5.0-beta"
    // both equal "0.0.0", not 2.0.1 or 2.5.0.
    const Case cases[] = {
        {"2.4.1", "2.4.0", true, false},
        {"2.4", "2.4.0", false, true},
        {" 2.4.0 ", "2.4.0", false, true},
        {"2.10.0", "2.9.9", true, false},
        {"3", "2.99.99", true, false},
        {"2.4.0.9", "2.4.0", false, true},
        {"2.5.0-beta", "0.0.0", false, true},
        {"v2.5.0", "0.0.0", false, true},
        {"2..1", "0.0.0", false, true},
        {"", "0.0.0", false, true},
        {"2.3.9", "2.4.0", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        EXPECT_EQ(update_service::version_gt(c.left, c.right), c.greater);
        EXPECT_EQ(update_service::version_eq(c.left, c.right), c.equal);
    }
    // Because "2.5.0-beta" reads as 0.0.0, a suffixed release can never be offered as an update.
    EXPECT_FALSE(update_service::version_gt("2.5.0-beta", core::VERSION)) << "a suffixed version is never newer";
}

TEST(UpdateFileNames, KeepOnlySafeCharactersOfTheLastSegment)
{
    struct Case {
        const char* url;
        const char* version;
        const char* name;
    };
    // The last path segment keeps only ASCII letters, digits, '-', '_' and '.': spaces, '%', '*'
    // and 'à' are dropped, and %2E%2E%2F is not decoded, so it cannot become "../". An empty
    // result, "..", or the name state.json falls back to orva-<version>.bin, with the version
    // filtered the same way ("2.5.0 rc/1" gives 2.5.0rc1), so an installer never takes the name of
    // the state file beside it.
    const Case cases[] = {
        {"https://maj.example/v2/ORVA-Setup_2.5.0.exe", "2.5.0", "ORVA-Setup_2.5.0.exe"},
        {"https://maj.example/v2/ORVA Setup.exe", "2.5.0", "ORVASetup.exe"},
        {"https://maj.example/v2/%2E%2E%2Fsecret", "2.5.0", "2E2E2Fsecret"},
        {"https://maj.example/v2/Mise-à-jour.exe", "2.5.0", "Mise--jour.exe"},
        {"https://maj.example/v2/", "2.5.0", "orva-2.5.0.bin"},
        {"https://maj.example/v2/..", "2.5.0", "orva-2.5.0.bin"},
        {"https://maj.example/v2/state.json", "2.5.0", "orva-2.5.0.bin"},
        {"https://maj.example/v2/***", "2.5.0 rc/1", "orva-2.5.0rc1.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(update_service::download_file_name(c.url, c.version), c.name);
    }
}

TEST(UpdateSettings, OnlyHttpsAddressesWithAHostAreTaken)
{
    // Surrounding spaces and the trailing slash are removed, while the scheme's letter case is
    // kept as given.
    EXPECT_EQ(update_settings::https_address(" https://maj.example.ci/orva/ "), "https://maj.example.ci/orva");
    EXPECT_EQ(update_settings::https_address("HTTPS://maj.example.ci"), "HTTPS://maj.example.ci");
    for (const char* refused : {"http://maj.example.ci", "https://", "https:///x", "ftp://maj", "maj.example.ci",
             "https://maj example.ci", ""}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(update_settings::https_address(refused));
    }
}

// ---- The check.

TEST_F(UpdateServiceTest, CheckRecordsTheManifestAndOnlyANewerVersionIsAvailable)
{
    struct Case {
        const char* version;
        bool available;
    };
    // Availability follows version_gt against core::VERSION, so these cases hold only while the
    // running version is at least 2.4.0 and below 2.5.0; the check itself succeeds for older
    // versions too.
    for (const Case c : {Case{"2.5.0", true}, Case{"2.4.0", false}, Case{"2.4", false}, Case{"2.3.9", false},
             Case{"2.10.0", true}}) {
        SCOPED_TRACE(c.version);
        // The check does not verify sha256, so "ab" is enough; the notes array comes back joined
        // by newlines.
        const json manifest = {{"version", c.version}, {"url", "https://maj.example/orva.exe"}, {"sha256", "ab"},
            {"notes", json::array({"Caisse plus rapide", "Corrections"})}, {"mandatory", true}};
        publish(manifest);

        const core::Outcome<update_service::UpdateInfo> checked = update_service::check_remote();
        ASSERT_TRUE(checked.ok) << checked.message;
        EXPECT_EQ(checked.object->version, c.version);

        const json recorded = state();
        // last_check is stored as a "YYYY-MM-DD HH:MM:SS" string.
        EXPECT_TRUE(std::regex_match(recorded["last_check"].get<std::string>(),
            std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
        EXPECT_EQ(recorded["last_check_ok"], true);
        EXPECT_EQ(recorded["last_remote"], manifest) << "the manifest is kept as received";

        const std::optional<update_service::UpdateInfo> update = update_service::update_available();
        EXPECT_EQ(update.has_value(), c.available);
        // get_state reports the remote version whether or not it is newer; its update member is
        // set only when it is.
        const update_service::UpdateState page = update_service::get_state();
        EXPECT_EQ(page.remote_version, c.version);
        EXPECT_EQ(page.update.has_value(), c.available);
        if (update) {
            EXPECT_EQ(update->notes, "Caisse plus rapide\nCorrections");
            EXPECT_TRUE(update->mandatory);
        }
    }
    // The first recorded manifest request shows the method and the user agent, which is the
    // product name followed by core::VERSION.
    const support::RecordedRequest asked = m_server.requests_to(update_service::MANIFEST_PATH).at(0);
    EXPECT_EQ(asked.method, "GET");
    EXPECT_EQ(asked.header("user-agent"), std::string("ORVA-Rivovod/") + core::VERSION);
}

TEST_F(UpdateServiceTest, FailedCheckIsRecordedAndTheLastManifestStays)
{
    // A good manifest first, so there is a last_remote for the failures below to leave untouched.
    check({{"version", "2.5.0"}, {"url", "https://maj.example/orva.exe"}, {"sha256", "ab"}});

    struct Case {
        const char* name;
        std::function<void()> publish_fault;
        const char* error_part;
    };
    // An empty error_part matches any message: a timeout must fail, but its wording is not pinned.
    const Case cases[] = {
        {"not JSON", [this] { publish_text("<html>maintenance</html>"); }, "JSON"},
        {"not an object", [this] { publish_text(R"(["2.5.0"])"); }, "objet JSON"},
        {"server error", [this] { publish_text("{}", 503); }, "HTTP 503"},
        {"too slow", [this] {
             m_server.answer("GET", update_service::MANIFEST_PATH,
                 FakeResponse{.body = R"({"version": "9.9.9"})", .delay = std::chrono::milliseconds(2000)});
         }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.publish_fault();
        // The 300 ms limit is far below the 2000 ms delay of the slow case, so that case must time
        // out.
        const core::Outcome<update_service::UpdateInfo> checked =
            update_service::check_remote(std::chrono::milliseconds(300));
        EXPECT_FALSE(checked.ok);
        EXPECT_THAT(checked.message, HasSubstr(c.error_part));

        const json recorded = state();
        EXPECT_EQ(recorded["last_check_ok"], false);
        // The recorded error equals the returned message, and its length in UTF-8 characters stays
        // within 200.
        EXPECT_EQ(recorded["last_check_err"], checked.message);
        EXPECT_LE(core::utf8_length(recorded["last_check_err"].get<std::string>()), 200u);
        EXPECT_EQ(recorded["last_remote"]["version"], "2.5.0") << "the last good manifest stays";
        // update_available reads the kept manifest, so the 2.5.0 offer survives each failed check.
        EXPECT_TRUE(update_service::update_available());
    }

    // A manifest with no url or hash still passes the check; only the download needs them.
    check({{"version", "2.4.0"}});
    // Readers must go by last_check_ok, not by whether last_check_err is present.
    EXPECT_EQ(state()["last_check_ok"], true);
    EXPECT_TRUE(state().contains("last_check_err")) << "the last error is left in place after a success";
    EXPECT_FALSE(update_service::update_available());
}

TEST_F(UpdateServiceTest, ServerWhoseCertificateIsNotTrustedFailsTheCheck)
{
    // Unsetting the CA variable leaves only the system authorities, which do not trust the fake's
    // self-signed certificate.
    const support::ScopedEnv system_authorities(update_settings::CA_FILE_VARIABLE, nullptr);
    publish({{"version", "2.5.0"}});
    const core::Outcome<update_service::UpdateInfo> checked = update_service::check_remote();
    EXPECT_FALSE(checked.ok);
    EXPECT_EQ(state()["last_check_ok"], false);
    EXPECT_TRUE(m_server.requests().empty()) << "nothing is asked of a server whose certificate fails";
}

TEST_F(UpdateServiceTest, WithoutAnUpdateServerNothingIsCalledNorRecorded)
{
    // With no server address, check_remote and download_update answer UPDATES_OFF, run_check_job
    // returns without throwing, nothing is contacted and no state file is written.
    const support::ScopedEnv no_server(update_settings::URL_VARIABLE, nullptr);
    publish({{"version", "2.5.0"}});

    const core::Outcome<update_service::UpdateInfo> checked = update_service::check_remote();
    EXPECT_FALSE(checked.ok);
    EXPECT_EQ(checked.message, update_service::UPDATES_OFF);
    update_service::run_check_job();
    EXPECT_EQ(update_service::download_update().message, update_service::UPDATES_OFF);
    EXPECT_TRUE(m_server.requests().empty());
    EXPECT_FALSE(fs::exists(update_service::update_dir() / "state.json"));
}

TEST_F(UpdateServiceTest, PlainHttpIsRefusedWithoutACall)
{
    // A FakeHttpServer built without a transport argument serves the plain HTTP addresses these
    // cases need.
    FakeHttpServer plain;
    plain.answer("GET", update_service::MANIFEST_PATH, FakeResponse{.body = R"({"version": "2.5.0"})"});
    plain.answer("GET", INSTALLER_PATH, FakeResponse{.body = "MZ"});
    {
        const support::ScopedEnv plain_server(update_settings::URL_VARIABLE, plain.base_url().c_str());
        const core::Outcome<update_service::UpdateInfo> checked = update_service::check_remote();
        EXPECT_EQ(checked.message, update_settings::HTTPS_ONLY);
        EXPECT_EQ(state()["last_check_err"], update_settings::HTTPS_ONLY);
    }

    // A manifest fetched over HTTPS that points to a plain HTTP installer.
    check({{"version", "2.5.0"}, {"url", plain.base_url() + INSTALLER_PATH}, {"sha256", sha256_of("MZ")}});
    // The installer url is checked too: an HTTPS manifest cannot lead to a plain HTTP download.
    const core::Outcome<fs::path> downloaded = update_service::download_update();
    EXPECT_FALSE(downloaded.ok);
    EXPECT_EQ(downloaded.message, update_settings::HTTPS_ONLY);

    // Or an HTTPS address that sends the download on to plain HTTP.
    m_server.answer("GET", "/moved.exe",
        FakeResponse{.status = 302, .headers = {{"Location", plain.base_url() + INSTALLER_PATH}}});
    check({{"version", "2.5.0"}, {"url", m_server.base_url() + "/moved.exe"}, {"sha256", sha256_of("MZ")}});
    // A 302 to plain HTTP fails while following the redirect; only the generic failure prefix is
    // pinned, and the plain server receives nothing.
    EXPECT_THAT(update_service::download_update().message, HasSubstr("Téléchargement échoué : "));
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_EQ(update_files(), std::vector<std::string>{"state.json"});
}

// ---- This system's installer.

TEST_F(UpdateServiceTest, PlatformEntryReplacesTheTopLevelInstaller)
{
    // The downloads member, keyed by platform_name, can replace the top-level url, sha256 and
    // size.
    const std::string system(update_service::platform_name());
    const json top_level = {{"version", "2.5.0"}, {"url", "https://maj.example/win/orva.exe"}, {"sha256", "aa11"},
        {"size", 100}};
    struct Case {
        const char* name;
        json downloads;
        const char* url;
        const char* sha256;
        std::optional<std::uint64_t> size;
    };
    // An entry applies only if it has a url; null members keep the top-level values, but a size
    // that is present and not a number leaves no size at all rather than the top-level 100.
    // Entries for other systems, and a downloads member that is not an object, change nothing.
    const Case cases[] = {
        {"entry for this system",
            {{system, {{"url", "https://maj.example/this/orva.bin"}, {"sha256", "bb22"}, {"size", 200}}}},
            "https://maj.example/this/orva.bin", "bb22", 200},
        {"another system only", {{"Plan9", {{"url", "https://maj.example/p9"}, {"sha256", "cc"}}}},
            "https://maj.example/win/orva.exe", "aa11", 100},
        {"entry without url", {{system, {{"sha256", "dd"}, {"size", 5}}}}, "https://maj.example/win/orva.exe", "aa11",
            100},
        {"null members keep the top level",
            {{system, {{"url", "https://maj.example/this/orva.bin"}, {"sha256", nullptr}, {"size", nullptr}}}},
            "https://maj.example/this/orva.bin", "aa11", 100},
        {"size that is no number", {{system, {{"url", "https://maj.example/this/orva.bin"}, {"size", "grand"}}}},
            "https://maj.example/this/orva.bin", "aa11", std::nullopt},
        {"downloads not an object", json::array({"x"}), "https://maj.example/win/orva.exe", "aa11", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json manifest = top_level;
        manifest["downloads"] = c.downloads;
        check(manifest);
        const std::optional<update_service::UpdateInfo> update = update_service::update_available();
        ASSERT_TRUE(update);
        EXPECT_EQ(update->url, c.url);
        EXPECT_EQ(update->sha256, c.sha256);
        EXPECT_EQ(update->size, c.size);
        EXPECT_EQ(state()["last_remote"], manifest) << "the state keeps the manifest unflattened";
    }
}

// ---- The download.

TEST_F(UpdateServiceTest, DownloadIsVerifiedRecordedReportedAndCleared)
{
    // 600 KiB is 614400 bytes; 614400 / 1048576 = 0.586, shown with one decimal as "0.6 MB".
    const std::string bytes = installer_bytes(600 * 1024);
    offer(bytes);
    // The manifest writes its hash in capitals: letter case does not matter.
    check(json{{"version", "2.5.0"}, {"url", m_server.base_url() + INSTALLER_PATH},
        {"sha256", core::to_upper_ascii(sha256_of(bytes))}, {"size", bytes.size()}});

    std::vector<std::uint64_t> done;
    std::optional<std::uint64_t> announced;
    // The callback receives the bytes done so far and the expected total; its calls never go
    // backwards and the last one reports the full size.
    const core::Outcome<fs::path> downloaded =
        update_service::download_update(std::nullopt, [&](std::uint64_t bytes_done, std::optional<std::uint64_t> total) {
            done.push_back(bytes_done);
            announced = total;
        });
    ASSERT_TRUE(downloaded.ok) << downloaded.message;
    EXPECT_EQ(downloaded.message, "Téléchargé : orva-setup-2.5.0.exe (0.6 MB)");
    // Saved under the URL's last segment inside the update folder, with no other file left beside
    // it.
    EXPECT_EQ(*downloaded.object, update_service::update_dir() / "orva-setup-2.5.0.exe");
    EXPECT_EQ(support::read_file(*downloaded.object), bytes);
    EXPECT_EQ(update_files(), (std::vector<std::string>{"orva-setup-2.5.0.exe", "state.json"}));

    ASSERT_FALSE(done.empty());
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), bytes.size());
    EXPECT_EQ(announced, bytes.size());

    const json recorded = state()["downloaded"];
    EXPECT_EQ(recorded["filename"], "orva-setup-2.5.0.exe");
    EXPECT_EQ(recorded["version"], "2.5.0");
    EXPECT_EQ(recorded["sha256"], sha256_of(bytes)) << "the computed hash";
    EXPECT_EQ(recorded["size_bytes"], bytes.size());
    EXPECT_EQ(recorded["url"], m_server.base_url() + INSTALLER_PATH);
    EXPECT_TRUE(std::regex_match(recorded["downloaded_at"].get<std::string>(),
        std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
    // get_downloaded_path resolves the recorded filename inside the update folder.
    EXPECT_EQ(update_service::get_downloaded_path(), downloaded.object);
    EXPECT_EQ(update_service::get_state().downloaded->sha256, sha256_of(bytes));

    // Clearing removes both the installer file and the downloaded entry of the state.
    update_service::clear_downloaded();
    EXPECT_FALSE(state().contains("downloaded"));
    EXPECT_EQ(update_files(), std::vector<std::string>{"state.json"});
    EXPECT_FALSE(update_service::get_downloaded_path());
    update_service::clear_downloaded();  // nothing left to clear is no error
}

TEST_F(UpdateServiceTest, RefusedDownloadsLeaveNothingBehind)
{
    const std::string bytes = installer_bytes(200 * 1024);
    const std::string url = m_server.base_url() + INSTALLER_PATH;
    m_server.answer("GET", INSTALLER_PATH, FakeResponse{.body = bytes, .content_type = "application/octet-stream"});
    const std::string wrong_hash = sha256_of("another installer");
    struct Case {
        const char* name;
        json manifest;
        std::string message;
        bool transferred;
    };
    // The served body is 204800 bytes, above the announced 102400; 2ULL << 30 is 2147483648 bytes,
    // 2048.0 MB against a bound of 1024 MB. The hash message shows the first 12 hex digits of each
    // hash, and a blank sha256 counts as none.
    const Case cases[] = {
        {"hash of another file", {{"version", "2.5.0"}, {"url", url}, {"sha256", wrong_hash}},
            "Empreinte SHA-256 invalide. Attendu : " + wrong_hash.substr(0, 12) + "…, obtenu : " +
                sha256_of(bytes).substr(0, 12) + "…. Téléchargement rejeté pour sécurité.",
            true},
        {"more bytes than announced",
            {{"version", "2.5.0"}, {"url", url}, {"sha256", sha256_of(bytes)}, {"size", 100 * 1024}},
            "Téléchargement échoué : le fichier dépasse la taille annoncée par le manifeste (102400 octets)", true},
        {"announced above the bound",
            {{"version", "2.5.0"}, {"url", url}, {"sha256", sha256_of(bytes)}, {"size", 2ULL << 30}},
            "Installateur trop volumineux : 2048.0 MB annoncés, 1024 MB au plus.", false},
        {"no hash", {{"version", "2.5.0"}, {"url", url}, {"sha256", " "}},
            "Manifeste sans empreinte SHA-256 — refus par sécurité", false},
        {"no url", {{"version", "2.5.0"}, {"sha256", sha256_of(bytes)}}, "Manifeste sans URL de téléchargement", false},
        {"not newer", {{"version", "2.4.0"}, {"url", url}, {"sha256", sha256_of(bytes)}}, update_service::NO_UPDATE,
            false},
        {"installer missing", {{"version", "2.5.0"}, {"url", m_server.base_url() + "/absent.exe"}, {"sha256", "ab"}},
            "Téléchargement échoué : HTTP 404", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case checks its own manifest first, replacing the one before, since download_update
        // works from the recorded manifest.
        check(c.manifest);
        const std::size_t before = installer_requests();
        const core::Outcome<fs::path> downloaded = update_service::download_update();
        EXPECT_FALSE(downloaded.ok);
        EXPECT_EQ(downloaded.message, c.message);
        // Only a hash mismatch and an oversized body are found after the installer is fetched; the
        // other refusals come before any request, and the 404 case fetches /absent.exe, which
        // installer_requests does not count.
        EXPECT_EQ(installer_requests() - before, c.transferred ? 1u : 0u);
        EXPECT_EQ(update_files(), std::vector<std::string>{"state.json"}) << "no partial file, under any name";
        EXPECT_FALSE(state().contains("downloaded"));
    }
}

TEST_F(UpdateServiceTest, GivenHashWinsOverTheManifestsAndAStopEndsTheTransfer)
{
    const std::string bytes = installer_bytes(300 * 1024);
    offer(bytes);
    // The manifest's "00" would fail; the hash passed to download_update replaces it.
    check(json{{"version", "2.5.0"}, {"url", m_server.base_url() + INSTALLER_PATH}, {"sha256", "00"}});
    EXPECT_TRUE(update_service::download_update(sha256_of(bytes)).ok);

    // A stop requested before the call ends the transfer with the interrupted message and keeps
    // the file already downloaded.
    std::stop_source stop;
    stop.request_stop();
    const core::Outcome<fs::path> stopped = update_service::download_update(sha256_of(bytes), {}, stop.get_token());
    EXPECT_EQ(stopped.message, "Téléchargement échoué : transfert interrompu par le destinataire");
    EXPECT_EQ(update_files(), (std::vector<std::string>{"orva-setup-2.5.0.exe", "state.json"}))
        << "the installer of the earlier download stays";
}

TEST_F(UpdateServiceTest, FailingProgressCallbackDoesNotStopTheDownload)
{
    offer(installer_bytes(100 * 1024));
    ASSERT_TRUE(update_service::check_remote().ok);
    // An exception thrown by the progress callback is caught inside the download; the transfer and
    // its verification go on.
    const core::Outcome<fs::path> downloaded = update_service::download_update(
        std::nullopt, [](std::uint64_t, std::optional<std::uint64_t>) { throw std::runtime_error("page fermée"); });
    EXPECT_TRUE(downloaded.ok) << downloaded.message;
}

TEST_F(UpdateServiceTest, NewerInstallerReplacesTheOneItSupersedes)
{
    // Each version is served at its own path; after 2.6.0 is downloaded the 2.5.0 installer is
    // gone, so only the newer one stays.
    offer(installer_bytes(1000), "/files/orva-2.5.0.exe");
    ASSERT_TRUE(update_service::check_remote().ok);
    ASSERT_TRUE(update_service::download_update().ok);

    const std::string newer = installer_bytes(2000);
    m_server.answer("GET", "/files/orva-2.6.0.exe", FakeResponse{.body = newer});
    check(json{{"version", "2.6.0"}, {"url", m_server.base_url() + "/files/orva-2.6.0.exe"},
        {"sha256", sha256_of(newer)}});
    ASSERT_TRUE(update_service::download_update().ok);
    EXPECT_EQ(update_files(), (std::vector<std::string>{"orva-2.6.0.exe", "state.json"}));
}

TEST_F(UpdateServiceTest, StateNamingAFileOutsideTheFolderIsNeitherServedNorDeleted)
{
    const support::TempDir elsewhere;
    support::write_file(elsewhere / "precious.txt", "keep me");
    // A hand-written state whose filename climbs out of the update folder to a file elsewhere.
    support::write_file(update_service::update_dir() / "state.json",
        json{{"downloaded", {{"filename", "../" + (elsewhere / "precious.txt").string()}}}}.dump());
    // Such a name is rejected: no path is returned and clear_downloaded deletes nothing outside
    // the folder.
    EXPECT_FALSE(update_service::get_downloaded_path());
    update_service::clear_downloaded();
    EXPECT_EQ(support::read_file(elsewhere / "precious.txt"), "keep me");

    support::write_file(update_service::update_dir() / "state.json", "{broken");
    EXPECT_EQ(update_service::get_state().last_check, std::nullopt) << "an unreadable state counts as empty";
    EXPECT_FALSE(update_service::update_available());
}

// ---- The daily job.

TEST_F(UpdateServiceTest, DailyJobChecksAtEightOClockAbidjanTime)
{
    publish({{"version", "2.5.0"}, {"url", "https://maj.example/orva.exe"}, {"sha256", "ab"}});
    // Only the update_check job is kept, so no other job runs against this fixture.
    std::vector<server::ScheduledJob> jobs = server::scheduled_jobs();
    std::erase_if(jobs, [](const server::ScheduledJob& job) { return job.id != "update_check"; });
    ASSERT_EQ(jobs.size(), 1u);
    // The clock fixes "now" at 07:00 for computing the first run; run_due_jobs takes the time to
    // run at as its argument.
    server::Scheduler scheduler(std::move(jobs), [] { return support::at("2026-12-15 07:00:00"); });
    EXPECT_EQ(scheduler.next_run("update_check"), support::at("2026-12-15 08:00:00"));

    // One second early nothing is due; at 08:00 exactly the check runs once and the next run moves
    // a day on.
    scheduler.run_due_jobs(support::at("2026-12-15 07:59:59"));
    EXPECT_TRUE(m_server.requests().empty());
    scheduler.run_due_jobs(support::at("2026-12-15 08:00:00"));
    EXPECT_EQ(m_server.requests_to(update_service::MANIFEST_PATH).size(), 1u);
    EXPECT_EQ(state()["last_check_ok"], true);
    EXPECT_EQ(update_service::update_available()->version, "2.5.0");
    EXPECT_EQ(scheduler.next_run("update_check"), support::at("2026-12-16 08:00:00"));

    // A failing check stays within the job: the scheduler goes on.
    publish_text("pas du JSON");
    // The failing check is recorded in the state and run_due_jobs returns normally.
    scheduler.run_due_jobs(support::at("2026-12-16 08:00:30"));
    EXPECT_EQ(state()["last_check_ok"], false);
}
