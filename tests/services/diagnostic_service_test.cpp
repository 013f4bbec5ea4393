/*
 * Exercises the diagnostic service against a test database: rows stored with store_faults feed
 * search, best and diagnose, and confirm_outcome, synchronise and run_sync_job act on the
 * diagnostic_events, diagnostic_sync_state and local_faults tables. Diagnose asks the central
 * service through the process-wide core client when it is configured and enrolled, and falls back
 * to the local trigram search otherwise. Unless told not to, each diagnosis writes an unsynced
 * event that a later synchronisation pushes. The CentralService guard points the configuration at
 * a fake server and resets the client afterwards, so calls meant to reach the fake must run while
 * a guard is alive.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config.h"
#include "db/session.h"
#include "db/values.h"
#include "outside/core_client.h"
#include "server/app.h"
#include "server/scheduler.h"
#include "services/diagnostic_service.h"
#include "support/captured_log.h"
#include "support/database.h"
#include "support/fake_core_service.h"
#include "support/values.h"
#include "support/workshop_rows.h"

using json = nlohmann::ordered_json;
using diagnostic_service::DiagnoseRequest;
using diagnostic_service::DiagnoseResult;
using diagnostic_service::FaultQuery;
using diagnostic_service::ProbableCause;
using diagnostic_service::Recording;
using records::LocalFault;

namespace {

// Test-side description of one local fault; the causes stay JSON here and are serialised into the
// stored text column by fault_of.
struct FaultRow {
    std::string id;
    std::string symptom;
    json causes = json::array();
    std::optional<std::string> device_model;
    // Defaults to the domain every query below uses, so a row is searchable unless a test moves it
    // to another domain.
    std::string domaine = "smartphone";
};

// Every stored row gets the same updated_at, so no test here can depend on timestamps to order
// local faults.
LocalFault fault_of(const FaultRow& row)
{
    return LocalFault{.id = row.id, .domaine = row.domaine, .device_model = row.device_model, .symptom = row.symptom,
        .probable_causes = row.causes.dump(), .updated_at = support::at("2026-01-10 09:00:00")};
}

// Stores the whole batch in one store_faults call on a fresh session; as the order and replacement
// tests show, storing an id that already exists updates that row in place.
void add_faults(const std::vector<FaultRow>& rows)
{
    std::vector<LocalFault> faults;
    for (const FaultRow& row : rows)
        faults.push_back(fault_of(row));
    db::Session session;
    diagnostic_service::store_faults(session, faults);
}

// One probable-cause entry in the shape the service reads: a cause text, a weight and a procedure.
json cause(const char* text, double weight, const char* procedure)
{
    return json{{"cause", text}, {"weight", weight}, {"procedure", procedure}};
}

// Keeps only the fault ids, in the order returned, so tests compare the ranking directly.
std::vector<std::string> ids(const std::vector<diagnostic_service::LocalMatch>& matches)
{
    std::vector<std::string> out;
    for (const auto& match : matches)
        out.push_back(match.fault.id);
    return out;
}

std::vector<std::string> searched(const FaultQuery& query)
{
    db::Session session;
    return ids(diagnostic_service::search(session, query));
}

DiagnoseResult diagnosed(const DiagnoseRequest& request)
{
    db::Session session;
    return diagnostic_service::diagnose(session, request);
}

// Column-for-column copy of one diagnostic_events row; the optional members are read as null-aware
// values so an unconfirmed outcome stays empty rather than zero.
struct EventRow {
    std::string client_event_id;
    std::string symptom;
    std::optional<std::string> chosen_cause;
    std::optional<std::int64_t> resolved;
    std::optional<std::int64_t> repair_id;
    bool synced = false;
};

EventRow event_row(std::int64_t event_id)
{
    db::Session session;
    SQLite::Statement query = session.prepare("SELECT client_event_id, symptom, chosen_cause, resolved, repair_id, "
                                              "synced FROM diagnostic_events WHERE id = :id");
    db::bind(query, ":id", event_id);
    // A missing id throws instead of returning defaults, so a test asking for an event that was
    // never written fails loudly.
    if (!query.executeStep())
        throw std::runtime_error("no event " + std::to_string(event_id));
    return EventRow{db::read_text(query.getColumn(0)), db::read_text(query.getColumn(1)),
        db::read_optional_text(query.getColumn(2)), db::read_optional_int(query.getColumn(3)),
        db::read_optional_int(query.getColumn(4)), db::read_bool(query.getColumn(5))};
}

std::int64_t count(std::string_view sql)
{
    db::Session session;
    return support::query_int(session, sql);
}

// Relies on diagnose recording an event even when nothing matches, which the empty-result test
// shows, so dereferencing event_id is valid here.
std::int64_t new_event(const std::string& symptom)
{
    return *diagnosed({.symptom = symptom, .domaine = "smartphone"}).event_id;
}

// Each test holds its own support::TestDatabase for its whole run, so stored faults and events
// never leak between tests.
class DiagnosticServiceTest : public ::testing::Test {
protected:
    support::TestDatabase m_database;
};

/// The central service, reachable through the process-wide client, the station enrolled or not; switched off again
/// when the guard ends.
class CentralService {
public:
    // Starts from the installed configuration and changes only the central-service fields, so the
    // rest of the test setup stays as it was.
    explicit CentralService(bool enrolled = true)
    {
        core::Config config = core::config();
        config.core_url = fake.base_url();
        config.core_enabled = true;
        config.core_http_timeout = 5;
        // The enrolment identity is kept inside the configured data directory rather than at a
        // shared location.
        config.core_identity_file = config.data_dir / ".core_identity.json";
        core::install_config(config);
        // Enrolment goes through the process-wide client, which is therefore created here from the
        // configuration just installed.
        if (enrolled)
            outside::get_core_client()->enroll(outside::CORE_PRODUIT, "standard", "poste-test");
    }

    ~CentralService()
    {
        // Shutting the client down first means the next get_core_client call builds a new one from
        // whatever configuration is then installed; without it, a later test would keep talking to
        // this guard's fake.
        outside::shut_down_core_client();
        core::Config config = core::config();
        config.core_url.clear();
        config.core_enabled = false;
        core::install_config(config);
    }

    support::FakeCoreService fake;
};

/// The diagnostic synchronisation among the installation's daily jobs, if it is one.
std::optional<server::ScheduledJob> scheduled_sync()
{
    // Looks the job up by its id; returning nullopt is how tests see that no sync job was
    // scheduled under the current configuration.
    for (server::ScheduledJob& job : server::scheduled_jobs())
        if (job.id == "diagnostic_sync")
            return std::move(job);
    return std::nullopt;
}

} // namespace

TEST_F(DiagnosticServiceTest, SearchKeepsScoresFromTheThresholdBestFirst)
{
    // With query "ab cd" (6 trigrams), "ab cd efghijklmnopq" adds 14 trigrams for a score of 6/20
    // = 0.30, while one more letter gives 6/21, about 0.286; the ids name these two scores.
    add_faults({
        {.id = "at-0.30", .symptom = "ab cd efghijklmnopq"},
        {.id = "at-0.29", .symptom = "ab cd efghijklmnopqr"},
        {.id = "exact", .symptom = "AB  cd"},
        {.id = "other-domain", .symptom = "ab cd", .domaine = "ordinateur"},
    });

    // The default threshold keeps the 0.30 row and drops the 0.286 one; the exact match, whose
    // case and doubled space vanish in normalisation, ranks first, and the other-domain row never
    // appears.
    EXPECT_EQ(searched({.domaine = "smartphone", .symptom = "ab cd"}), (std::vector<std::string>{"exact", "at-0.30"}));
    EXPECT_EQ(searched({.domaine = "smartphone", .symptom = "ab cd", .limit = 1}), std::vector<std::string>{"exact"});
    EXPECT_TRUE(searched({.domaine = "smartphone", .symptom = "ab cd", .limit = 0}).empty());
    // A zero threshold keeps every smartphone row, including the 0.286 one, but still none from
    // another domain.
    EXPECT_EQ(searched({.domaine = "smartphone", .symptom = "ab cd", .threshold = 0.0}).size(), 3u);
    EXPECT_TRUE(searched({.domaine = "tablette", .symptom = "ab cd"}).empty());

    db::Session session;
    // best returns the single top match with its score; an identical symptom scores exactly 1.0,
    // and a query with no match above the threshold gives nothing.
    const auto found = diagnostic_service::best(session, {.domaine = "smartphone", .symptom = "ab cd efghijklmnopq"});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->fault.id, "at-0.30");
    EXPECT_DOUBLE_EQ(found->score, 1.0);
    EXPECT_FALSE(diagnostic_service::best(session, {.domaine = "smartphone", .symptom = "zz"}));
}

TEST_F(DiagnosticServiceTest, ModelFilterKeepsThatModelOnly)
{
    // The row without a model shows that a model filter drops model-less faults rather than
    // treating them as wildcards.
    add_faults({
        {.id = "a52", .symptom = "ne charge plus", .device_model = "Galaxy A52"},
        {.id = "a53", .symptom = "ne charge plus", .device_model = "Galaxy A53"},
        {.id = "any", .symptom = "ne charge plus"},
    });

    EXPECT_EQ(searched({.domaine = "smartphone", .symptom = "ne charge plus", .device_model = "Galaxy A52"}),
        std::vector<std::string>{"a52"});
    // Model comparison is exact, so a different case finds nothing.
    EXPECT_TRUE(searched({.domaine = "smartphone", .symptom = "ne charge plus", .device_model = "galaxy a52"}).empty());
    // An empty model string acts as no filter, returning all three rows.
    EXPECT_EQ(searched({.domaine = "smartphone", .symptom = "ne charge plus", .device_model = ""}).size(), 3u);
}

TEST_F(DiagnosticServiceTest, EqualScoresKeepTheDatabaseOrder)
{
    // Ids are chosen out of alphabetical order, so a passing test proves ties follow insertion
    // order, not id order.
    add_faults({{.id = "zz-first", .symptom = "écran noir"}, {.id = "aa-second", .symptom = "écran noir"}});
    add_faults({{.id = "mm-third", .symptom = "écran noir"}});
    // Re-storing zz-first with new causes updates it without moving it behind mm-third.
    add_faults({{.id = "zz-first", .symptom = "écran noir", .causes = json::array({cause("Nappe", 1, "")})}});

    // The capital É in the query shows case folding also applies to accented letters.
    EXPECT_EQ(searched({.domaine = "smartphone", .symptom = "Écran noir"}),
        (std::vector<std::string>{"zz-first", "aa-second", "mm-third"}));
}

TEST_F(DiagnosticServiceTest, StoredFaultsReachTheNextSearch)
{
    EXPECT_TRUE(searched({.domaine = "smartphone", .symptom = "haut-parleur muet"}).empty());
    // A stored fault is found by the very next search, with nothing to rebuild or refresh in
    // between.
    add_faults({{.id = "hp", .symptom = "haut-parleur muet"}});
    EXPECT_EQ(searched({.domaine = "smartphone", .symptom = "haut-parleur muet"}), std::vector<std::string>{"hp"});
    // Storing the same id with another symptom replaces the old symptom, so the earlier query no
    // longer matches.
    add_faults({{.id = "hp", .symptom = "micro muet"}});
    EXPECT_TRUE(searched({.domaine = "smartphone", .symptom = "haut-parleur muet"}).empty());
}

// ---- Local diagnosis.

TEST_F(DiagnosticServiceTest, LocalCausesAreWeightedByScoreAndScaled)
{
    // Against "abc xyz", these symptoms score 0.8 and 0.4; the last two causes, one empty and one
    // missing its text, must be ignored.
    add_faults({
        {.id = "f-0.8", .symptom = "abc xyz q", .causes = json::array({cause("Batterie", 1, "Remplacer la batterie")})},
        {.id = "f-0.4", .symptom = "abc q",
            .causes = json::array({cause("Batterie", 1, "Autre procédure"), cause("Connecteur", 0.5, "Nettoyer"),
                json{{"cause", ""}, {"weight", 9}}, json{{"weight", 9}}})},
    });

    // Batterie sums 0.8·1 + 0.4·1 = 1.2 and Connecteur 0.4·0.5 = 0.2; dividing by the largest
    // total gives 1.0 and 0.2/1.2 ≈ 0.1667, expected rounded to 0.167.
    const DiagnoseResult result = diagnosed({.symptom = "abc xyz", .domaine = "smartphone"});

    EXPECT_EQ(result.source, "local");
    EXPECT_EQ(result.fault_id, "f-0.8");
    // Batterie keeps the procedure of the better-scoring fault, and fault_id names that fault.
    EXPECT_EQ(result.causes, (std::vector<ProbableCause>{
                                 {.cause = "Batterie", .weight = 1.0, .procedure = "Remplacer la batterie"},
                                 {.cause = "Connecteur", .weight = 0.167, .procedure = "Nettoyer"},
                             }));
}

TEST_F(DiagnosticServiceTest, NothingMatchingGivesAnEmptyResultButStillAnEvent)
{
    add_faults({{.id = "mute", .symptom = "micro muet"}, {.id = "no-causes", .symptom = "vibreur hs"}});

    // With no match the source is "empty" and there is no fault id, yet an event is still written.
    const DiagnoseResult none = diagnosed({.symptom = "écran fissuré", .domaine = "smartphone"});
    EXPECT_EQ(none.source, "empty");
    EXPECT_TRUE(none.causes.empty());
    EXPECT_FALSE(none.fault_id);
    ASSERT_TRUE(none.event_id);

    // A matching fault with no causes also gives source "empty", but its id is reported.
    const DiagnoseResult without_causes = diagnosed({.symptom = "vibreur hs", .domaine = "smartphone"});
    EXPECT_EQ(without_causes.source, "empty");
    EXPECT_EQ(without_causes.fault_id, "no-causes");
    EXPECT_EQ(count("SELECT count(*) FROM diagnostic_events"), 2);
}

TEST_F(DiagnosticServiceTest, DiagnosisIsRecordedAsAnUnsyncedEvent)
{
    // The diagnosis is tied to a real repair row so the stored repair_id can be checked.
    const records::Client client = support::create_client("Koné", "0707070707");
    const std::int64_t repair_id = support::add_repair({.client_id = client.id, .reference = "ORV-D1A6"});

    const DiagnoseResult result = diagnosed({.symptom = "ne s'allume plus", .domaine = "smartphone",
        .device_brand = "Tecno", .device_model = "Spark 10", .repair_id = repair_id});

    ASSERT_TRUE(result.event_id);
    const EventRow event = event_row(*result.event_id);
    // The client event id must look like a random (version 4) UUID in lower-case hex.
    EXPECT_TRUE(std::regex_match(event.client_event_id,
        std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << event.client_event_id;
    EXPECT_EQ(event.symptom, "ne s'allume plus");
    EXPECT_EQ(event.repair_id, repair_id);
    EXPECT_FALSE(event.synced);
    EXPECT_FALSE(event.resolved);
    EXPECT_EQ(count("SELECT count(*) FROM diagnostic_events WHERE device_brand = 'Tecno' AND "
                    "device_model = 'Spark 10' AND domaine = 'smartphone' AND occurred_at IS NOT NULL"),
        1);
    // A second diagnosis gets its own row, not a reuse of the first.
    EXPECT_NE(new_event("x"), *result.event_id);
}

TEST_F(DiagnosticServiceTest, WithoutRecordingNothingIsWritten)
{
    // A matching fault makes the check meaningful: the local answer is still returned while
    // nothing is written.
    add_faults({{.id = "mute", .symptom = "micro muet", .causes = json::array({cause("Micro", 1, "Changer")})}});

    const DiagnoseResult result =
        diagnosed({.symptom = "micro muet", .domaine = "smartphone", .recording = Recording::DoNotRecord});

    EXPECT_EQ(result.source, "local");
    EXPECT_FALSE(result.event_id);
    EXPECT_EQ(count("SELECT count(*) FROM diagnostic_events"), 0);
}

// ---- The central service first.

TEST_F(DiagnosticServiceTest, CentralAnswerIsTakenAsItComes)
{
    // The local fault would match, so a "core" source proves the central answer takes precedence.
    add_faults({{.id = "local", .symptom = "écran noir", .causes = json::array({cause("Local", 1, "")})}});
    CentralService central;
    json asked;
    // Captures the request body so its exact shape can be checked after the call.
    central.fake.reply("/v1/diagnose", [&](const json& body) {
        asked = body;
        return json{{"causes", json::array({cause("Nappe d'écran", 0.9, "Changer la nappe"),
                                   json{{"cause", "Carte mère"}, {"weight", 0.4}, {"procedure", {"Étape 1", "Étape 2"}}}})},
            {"fault_id", "c-77"}};
    });

    const DiagnoseResult result =
        diagnosed({.symptom = "écran noir", .domaine = "smartphone", .device_model = "Redmi 12"});

    EXPECT_EQ(result.source, "core");
    EXPECT_EQ(result.fault_id, "c-77");
    EXPECT_EQ(result.causes, (std::vector<ProbableCause>{
                                 {.cause = "Nappe d'écran", .weight = 0.9, .procedure = "Changer la nappe"},
                                 {.cause = "Carte mère", .weight = 0.4, .procedure = R"(["Étape 1","Étape 2"])"},
                             }));
    EXPECT_TRUE(result.event_id);
    // The body is compared as serialised text, so key order and the explicit null for a missing
    // brand are part of the contract.
    EXPECT_EQ(asked.dump(),
        R"({"domaine":"smartphone","symptom":"écran noir","device_brand":null,"device_model":"Redmi 12"})");
}

TEST_F(DiagnosticServiceTest, CentralAnswerWithoutCausesIsStillTheAnswer)
{
    add_faults({{.id = "local", .symptom = "écran noir", .causes = json::array({cause("Local", 1, "")})}});
    CentralService central;
    // An answer with a null fault id and no causes is still accepted as the central answer; the
    // matching local fault is not consulted.
    central.fake.reply("/v1/diagnose", [](const json&) { return json{{"fault_id", nullptr}}; });

    const DiagnoseResult result = diagnosed({.symptom = "écran noir", .domaine = "smartphone"});

    EXPECT_EQ(result.source, "core");
    EXPECT_TRUE(result.causes.empty());
    EXPECT_FALSE(result.fault_id);
}

TEST_F(DiagnosticServiceTest, LocalBaseAnswersWhenTheCentralServiceDoesNot)
{
    // Each block tries one reason the central service cannot answer; all must end with the local
    // fault.
    add_faults({{.id = "local", .symptom = "écran noir", .causes = json::array({cause("Nappe", 1, "Changer")})}});
    const DiagnoseRequest request{.symptom = "écran noir", .domaine = "smartphone"};

    EXPECT_EQ(diagnosed(request).source, "local");  // not configured

    {
        // Without enrolment the fake must receive no request at all.
        CentralService unenrolled(false);
        EXPECT_EQ(diagnosed(request).source, "local");
        EXPECT_TRUE(unenrolled.fake.server().requests_to("/v1/diagnose").empty());
    }
    {
        CentralService failing;
        // A server error makes exactly one request, with no retry, before the local fallback.
        failing.fake.server().answer("POST", "/v1/diagnose", support::FakeResponse{.status = 500, .body = "{}"});
        const DiagnoseResult result = diagnosed(request);
        EXPECT_EQ(result.source, "local");
        EXPECT_EQ(result.fault_id, "local");
        EXPECT_EQ(failing.fake.server().requests_to("/v1/diagnose").size(), 1u);
    }
    CentralService stopped;
    // The reply is delayed far past the 0.2-second timeout set next.
    stopped.fake.server().answer("POST", "/v1/diagnose", support::FakeResponse{.body = "{}", .delay = std::chrono::seconds(8)});
    core::Config config = core::config();
    config.core_http_timeout = 0.2;
    core::install_config(config);
    // The client was built with a 5-second timeout; shutting it down makes the next call build one
    // that reads the new 0.2-second value.
    outside::shut_down_core_client();
    EXPECT_EQ(diagnosed(request).source, "local");  // timed out
}

// ---- Feedback.

TEST_F(DiagnosticServiceTest, FeedbackQueuesTheEventAgain)
{
    const std::int64_t event_id = new_event("batterie gonflée");
    {
        db::Session session;
        // Marks the event as already pushed, so the test can see feedback queue it again.
        session.execute("UPDATE diagnostic_events SET synced = 1");
    }

    db::Session session;
    diagnostic_service::confirm_outcome(session, event_id, "Batterie", true);
    // Feedback for an unknown event id is ignored: no error and, as checked below, no new row.
    diagnostic_service::confirm_outcome(session, event_id + 100, "Batterie", true);

    const EventRow event = event_row(event_id);
    EXPECT_EQ(event.chosen_cause, "Batterie");
    EXPECT_EQ(event.resolved, 1);
    // Recording an outcome resets synced, so the next synchronisation sends the event again.
    EXPECT_FALSE(event.synced);
    EXPECT_EQ(count("SELECT count(*) FROM diagnostic_events"), 1);
}

// ---- Synchronisation.

TEST_F(DiagnosticServiceTest, SyncPushesEventsOnceAndAdvancesTheCursor)
{
    const std::int64_t first = new_event("écran noir");
    const std::int64_t second = new_event("ne charge plus");
    {
        db::Session session;
        // Gives the second event a false outcome, so the pushed payload shows both a null and a
        // false resolved value.
        diagnostic_service::confirm_outcome(session, second, "Connecteur", false);
    }
    CentralService central;
    std::vector<json> bodies;
    central.fake.reply("/v1/sync", [&](const json& body) {
        bodies.push_back(body);
        // The second fault lacks a symptom and must be skipped and logged rather than stored.
        return json{{"server_time", "2026-03-01T10:00:00Z"},
            {"faults", json::array({
                           json{{"id", "c-1"}, {"domaine", "smartphone"}, {"device_brand", "Itel"}, {"device_model", nullptr},
                               {"symptom", "haut-parleur muet"}, {"probable_causes", json::array({cause("HP", 1, "Changer")})},
                               {"source", "verified"}, {"updated_at", "2026-02-28T08:30:00"}},
                           json{{"id", "sans-symptome"}, {"domaine", "smartphone"}},
                       })}};
    });
    const support::CapturedLog log("orva.services.diagnostic");

    db::Session session;
    const auto report = diagnostic_service::synchronise(session, *outside::get_core_client());

    EXPECT_TRUE(report.reached);
    EXPECT_EQ(report.events_sent, 2u);
    EXPECT_EQ(report.faults_stored, 1u);
    ASSERT_EQ(bodies.size(), 1u);
    // Events are sent in creation order; an unconfirmed outcome goes out as null and a negative
    // one as false.
    const json& events = bodies[0]["events"];
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["client_event_id"], event_row(first).client_event_id);
    EXPECT_EQ(events[0]["symptom"], "écran noir");
    EXPECT_TRUE(events[0]["resolved"].is_null());
    EXPECT_EQ(events[1]["chosen_cause"], "Connecteur");
    EXPECT_EQ(events[1]["resolved"], false);
    // The first synchronisation asks for all faults, sending no cursor.
    EXPECT_TRUE(bodies[0]["faults_since"].is_null());
    EXPECT_TRUE(event_row(first).synced && event_row(second).synced);
    // The server time becomes the stored cursor in the database's timestamp form with
    // microseconds, and the sync time is recorded.
    EXPECT_EQ(count("SELECT count(*) FROM diagnostic_sync_state WHERE id = 1 AND "
                    "faults_cursor = '2026-03-01 10:00:00.000000' AND last_sync_at IS NOT NULL"),
        1);
    EXPECT_EQ(count("SELECT count(*) FROM local_faults WHERE id = 'c-1' AND source = 'verified' AND "
                    "device_brand = 'Itel' AND updated_at = '2026-02-28 08:30:00.000000'"),
        1);
    EXPECT_EQ(searched({.domaine = "smartphone", .symptom = "haut-parleur muet"}), std::vector<std::string>{"c-1"});
    // The log message counts the skipped faults and names what was missing.
    EXPECT_TRUE(log.contains("Synchronisation : 1 défaut(s) du core ignoré(s) (id, domaine ou symptôme absent)"));

    // A second run with nothing new sends an empty event list and the saved cursor as
    // faults_since.
    diagnostic_service::synchronise(session, *outside::get_core_client());
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_TRUE(bodies[1]["events"].empty());
    EXPECT_EQ(bodies[1]["faults_since"], "2026-03-01 10:00:00");
}

TEST_F(DiagnosticServiceTest, FeedbackGivenDuringASyncIsSentNextTime)
{
    const std::int64_t event_id = new_event("écran noir");
    CentralService central;
    std::vector<json> bodies;
    central.fake.reply("/v1/sync", [&](const json& body) {
        bodies.push_back(body);
        // The outcome changes while the first request is in flight, as a technician working during
        // a sync would.
        if (bodies.size() == 1) {
            db::Session technician;
            diagnostic_service::confirm_outcome(technician, event_id, "Nappe", true);
        }
        return json::object();
    });

    db::Session session;
    // The changed event is neither counted nor marked synced, so the newer outcome is not lost.
    EXPECT_EQ(diagnostic_service::synchronise(session, *outside::get_core_client()).events_sent, 0u);
    EXPECT_FALSE(event_row(event_id).synced);

    EXPECT_EQ(diagnostic_service::synchronise(session, *outside::get_core_client()).events_sent, 1u);
    EXPECT_EQ(bodies.at(1)["events"][0]["chosen_cause"], "Nappe");
    EXPECT_TRUE(event_row(event_id).synced);
    // A reply without server_time leaves the cursor empty while still creating the sync state row.
    EXPECT_EQ(count("SELECT count(*) FROM diagnostic_sync_state WHERE faults_cursor IS NULL"), 1);
}

TEST_F(DiagnosticServiceTest, ManyEventsGoInBatches)
{
    // One more than 200, so exactly one extra batch is needed.
    for (int i = 0; i < 201; ++i)
        new_event("panne " + std::to_string(i));
    CentralService central;
    std::vector<std::size_t> batch_sizes;
    central.fake.reply("/v1/sync", [&](const json& body) {
        batch_sizes.push_back(body["events"].size());
        return json::object();
    });

    db::Session session;
    EXPECT_EQ(diagnostic_service::synchronise(session, *outside::get_core_client()).events_sent, 201u);

    // Events go out at most 200 per request, all in one synchronise call.
    EXPECT_EQ(batch_sizes, (std::vector<std::size_t>{200, 1}));
    EXPECT_EQ(count("SELECT count(*) FROM diagnostic_events WHERE synced = 0"), 0);
}

TEST_F(DiagnosticServiceTest, UnreachableServiceChangesNothing)
{
    const std::int64_t event_id = new_event("écran noir");
    CentralService central;
    // A bad gateway answer counts as not reached.
    central.fake.server().answer("POST", "/v1/sync", support::FakeResponse{.status = 502, .body = "{}"});

    db::Session session;
    const auto report = diagnostic_service::synchronise(session, *outside::get_core_client());

    EXPECT_FALSE(report.reached);
    EXPECT_FALSE(event_row(event_id).synced);
    // No sync state row means neither the cursor nor the last sync time was written.
    EXPECT_EQ(count("SELECT count(*) FROM diagnostic_sync_state"), 0);
}

TEST_F(DiagnosticServiceTest, SyncJobRunsOnlyForAnEnrolledStation)
{
    const std::int64_t event_id = new_event("écran noir");
    // The job list depends on the configuration at the time of the call, so without a central
    // service there is no job.
    EXPECT_FALSE(scheduled_sync()) << "no central service, no job";
    // Running the job by hand while switched off returns without any request.
    diagnostic_service::run_sync_job();  // switched off: nothing to do
    {
        CentralService unenrolled(false);
        diagnostic_service::run_sync_job();
        EXPECT_TRUE(unenrolled.fake.server().requests_to("/v1/sync").empty());
    }
    CentralService central;
    const support::CapturedLog log("orva.services.diagnostic");
    // Looked up after the guard is built, so the enabled configuration puts the job in the list.
    const std::optional<server::ScheduledJob> job = scheduled_sync();
    ASSERT_TRUE(job);
    // The job runs daily at 02:30.
    EXPECT_EQ(job->hour, 2);
    EXPECT_EQ(job->minute, 30);

    // Running the job's work function performs a full synchronisation and logs a one-line summary.
    job->work();

    EXPECT_TRUE(event_row(event_id).synced);
    EXPECT_TRUE(log.contains("Synchronisation diagnostic : 1 événement(s) envoyé(s), 0 défaut(s) reçu(s)"))
        << log.text();
}
