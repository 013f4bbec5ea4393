/*
 * Tests the public portal of a repair. The areas covered are lookup by token, the data a client
 * may see, accepting and refusing a quote, sharing the link and storing signatures. The fixture
 * creates one client and builds repairs in a chosen status with support::add_repair, then reloads
 * them through repair_service::find_repair so each test works from the stored row. Some tests pass
 * an older Repair copy on purpose, which shows that acceptance and refusal check the stored status
 * rather than the copy's. Messages go to a fake HTTP server, and quote columns are written with a
 * direct UPDATE.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "db/session.h"
#include "db/values.h"
#include "services/audit.h"
#include "services/boutique_service.h"
#include "services/messaging_settings.h"
#include "services/photo_service.h"
#include "services/portal_service.h"
#include "services/repair_service.h"
#include "support/captured_log.h"
#include "support/database.h"
#include "support/fake_http_server.h"
#include "support/images.h"
#include "support/message_providers.h"
#include "support/workshop_rows.h"

// The public part of a repair, the client's quote decision, the shared link and the signatures, on a real SQLite
// file.
namespace {

using records::Repair;
using namespace std::chrono;

class PortalService : public ::testing::Test {
protected:
    PortalService() : m_client(support::create_client("Koné", "07 07 07 07 07", std::nullopt, "Awa")) {}

    // Reloads after inserting, so the returned record carries the columns the database fills, such
    // as the new id.
    Repair repair(const std::string& status, const std::string& reference = "ORV-P0RT",
        std::optional<std::int64_t> boutique_id = std::nullopt)
    {
        const std::int64_t id = support::add_repair(
            {.client_id = m_client.id, .reference = reference, .boutique_id = boutique_id, .status = status});
        return reload(id);
    }

    Repair reload(std::int64_t repair_id) { return *repair_service::find_repair(m_session, repair_id); }

    /// The quote's columns, which only other means than the pages fill.
    void set_quote(const Repair& repair, double estimate, const std::string& notes, const std::string& valid_until)
    {
        // Parameters are bound by name through db::bind. The other columns get fixed values,
        // giving the row the look of a diagnosed quote.
        SQLite::Statement update = m_session.prepare("UPDATE repairs SET estimated_cost = :cost, devis_notes = :notes, "
                                                     "devis_valid_until = :until, diagnostic = 'Carte mère HS', "
                                                     "travaux = 'Remplacement', final_cost = 99000 WHERE id = :id");
        db::bind(update, ":cost", estimate);
        db::bind(update, ":notes", notes);
        db::bind(update, ":until", valid_until);
        db::bind(update, ":id", repair.id);
        update.exec();
    }

    void add_photo(const Repair& repair, const std::string& kind)
    {
        std::istringstream content(support::sample_image("png"));
        ASSERT_TRUE(photo_service::add_photo(m_session,
            {.repair_id = repair.id, .kind = kind, .mime_type = "image/png"}, content).ok);
    }

    // Flattens each history row as "status | note | author id", with "-" when there is no author,
    // so a whole history compares as a list of strings.
    std::vector<std::string> history_of(const Repair& repair)
    {
        std::vector<std::string> rows;
        for (const records::RepairHistory& row : repair_service::list_history(m_session, repair.id))
            rows.push_back(row.status + " | " + row.note.value_or("") + " | " +
                           (row.author_id ? std::to_string(*row.author_id) : "-"));
        return rows;
    }

    // Starts with the prefix the service accepts and pads with 'A' to exactly length characters. A
    // length shorter than the prefix would cut the prefix itself.
    static std::string signature_of_length(std::size_t length)
    {
        std::string data(portal_service::SIGNATURE_PREFIX);
        data.resize(length, 'A');
        return data;
    }

    support::MessageEnvironment m_environment;
    support::TestDatabase m_database;
    records::Client m_client;
    db::Session m_session;
};

// 32 lower-case letters have the shape of a token but belong to no repair.
std::string token_of_length(std::size_t length)
{
    return std::string(length, 'a');
}

} // namespace

// ---- Finding a repair by its token.

TEST_F(PortalService, TokenFindsItsRepairAndMalformedTokensAreNeverLookedUp)
{
    const Repair stored = repair("reçu");
    const std::string token = repair_service::get_or_create_token(m_session, stored);
    ASSERT_EQ(portal_service::repair_by_token(m_session, token)->id, stored.id);
    EXPECT_FALSE(portal_service::repair_by_token(m_session, token_of_length(32)).has_value()) << "unknown";

    // Without the table, a lookup would throw: these texts are answered before any query.
    m_session.execute("PRAGMA foreign_keys = OFF");
    m_session.execute("DROP TABLE repairs");
    const std::string upper = core::to_upper_ascii(token);
    // The empty string, 31 and 33 characters, upper case and a non-hex last character are all
    // refused, so only 32 lower-case hex characters pass the shape check.
    for (const std::string& malformed :
        {std::string(), token_of_length(31), token_of_length(33), upper, token.substr(0, 31) + "g"}) {
        SCOPED_TRACE(malformed);
        EXPECT_FALSE(portal_service::repair_by_token(m_session, malformed).has_value());
    }
    // The real token passes the shape check and reaches the missing table, which confirms that the
    // earlier refusals happened before any query.
    EXPECT_ANY_THROW(portal_service::repair_by_token(m_session, token));
}

// ---- What the public sees.

TEST_F(PortalService, PublicDataHoldsThePublicPartOfTheRepairOnly)
{
    const records::Boutique shop = support::add_boutique(
        boutique_service::BoutiqueCreate{{.nom = "Kadrix Cocody", .telephone = "27 22 44 55 66"}});
    const Repair quote = repair("devis", "ORV-DEV1", shop.id);
    set_quote(quote, 25000, "Écran et batterie", "2030-01-31");
    // Added as a diagnostic row; the public data is expected to drop it because diagnostic is not
    // a public status.
    repair_service::add_history(m_session, quote.id, "diagnostic", "Carte mère à reprendre", std::nullopt);

    portal_service::PublicRepair data = portal_service::public_repair_data(m_session, reload(quote.id));
    EXPECT_EQ(data.reference, "ORV-DEV1");
    EXPECT_EQ(data.status_label, "Devis en attente");
    EXPECT_EQ(data.status_emoji, "📋");
    EXPECT_EQ(data.boutique_nom, "Kadrix Cocody");
    EXPECT_EQ(data.boutique_tel, "27 22 44 55 66");
    // While the repair is still a quote, the estimate and its notes are shown.
    EXPECT_TRUE(data.show_estimate);
    EXPECT_EQ(data.estimated_cost, 25000);
    EXPECT_EQ(data.devis_notes, "Écran et batterie");
    ASSERT_EQ(data.history.size(), 1U) << "the diagnosis row stays with the staff";
    EXPECT_EQ(data.history.front().status, "devis");

    // After acceptance the status label moves on, the estimate and notes are hidden, and only the
    // acceptance time remains visible.
    ASSERT_TRUE(portal_service::accept_devis(m_session, reload(quote.id), std::nullopt));
    data = portal_service::public_repair_data(m_session, reload(quote.id));
    EXPECT_EQ(data.status_label, "Appareil reçu");
    EXPECT_FALSE(data.show_estimate);
    EXPECT_FALSE(data.estimated_cost.has_value());
    EXPECT_FALSE(data.devis_notes.has_value());
    EXPECT_TRUE(data.devis_accepted_at.has_value());

    const portal_service::PublicRepair no_shop = portal_service::public_repair_data(m_session, repair("en_cours",
        "ORV-NOSH"));
    // A repair with no shop falls back to a default shop name and no telephone number.
    EXPECT_EQ(no_shop.boutique_nom, "ORVA Rivovod");
    EXPECT_FALSE(no_shop.boutique_tel.has_value());
}

TEST_F(PortalService, AfterPhotosArePublicOnlyOnceTheDeviceIsReady)
{
    struct Case {
        const char* status;
        std::vector<std::string> kinds;
        bool done;
    };
    // Before the device is ready, only before photos are public. Ready and delivered repairs add
    // the after photo, listed first. A cancelled repair is not done.
    const Case cases[] = {
        {"en_cours", {"before"}, false},
        {"prêt", {"after", "before"}, true},
        {"livré", {"after", "before"}, true},
        {"annulé", {"before"}, false},
    };
    // The counter gives each repair its own reference, so the references stay distinct.
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const Repair shown = repair(c.status, "ORV-PH0" + std::to_string(++number));
        add_photo(shown, "before");
        add_photo(shown, "after");
        const portal_service::PublicRepair data = portal_service::public_repair_data(m_session, shown);
        std::vector<std::string> kinds;
        for (const records::RepairPhoto& photo : data.photos)
            kinds.push_back(photo.kind);
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(data.is_done, c.done);
        EXPECT_EQ(data.is_cancelled, std::string(c.status) == "annulé");
    }
}

TEST(PortalStatus, EveryStatusHasItsIconAndAnUnknownOneTheInformationSign)
{
    // Each known status has its icon, and the unknown "perdu" gets the information sign. Every
    // status except diagnostic counts as public, including the unknown one.
    const std::pair<const char*, const char*> cases[] = {{"devis", "📋"}, {"reçu", "📥"}, {"diagnostic", "🔍"},
        {"en_attente_pièces", "⏳"}, {"en_cours", "🔧"}, {"prêt", "✅"}, {"livré", "📦"}, {"annulé", "❌"},
        {"perdu", "ℹ️"}};
    for (const auto& [status, emoji] : cases) {
        SCOPED_TRACE(status);
        EXPECT_EQ(portal_service::status_emoji(status), emoji);
        EXPECT_EQ(portal_service::is_public_status(status), std::string(status) != "diagnostic");
    }
}

// ---- The quote.

TEST_F(PortalService, QuoteExpiresTheDayAfterItsValidityDate)
{
    // A quote expires only once today is after its validity date. For 2026-03-10, the date
    // 2026-03-09 is expired but the same day and later dates are not. A missing or unreadable date
    // never expires, and surrounding spaces are trimmed.
    const sys_days today = sys_days(2026y / March / 10);
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false}, {"2026-03-09", true}, {"2026-03-10", false}, {"2026-03-11", false},
        {"hier", false}, {" 2026-03-09 ", true}};
    for (const auto& [valid_until, expired] : cases) {
        SCOPED_TRACE(valid_until.value_or("(none)"));
        Repair quote;
        quote.devis_valid_until = valid_until;
        EXPECT_EQ(portal_service::devis_is_expired(quote, today), expired);
    }
}

TEST_F(PortalService, AcceptanceMovesTheQuoteToReceivedOnce)
{
    const std::int64_t author = support::create_user("secretaire", "secretariat").id;
    const support::CapturedLog log("orva.portal");
    const Repair quote = repair("devis");
    // Baseline of the journal, used to show that acceptance adds no audit entry.
    const std::int64_t journal = audit::count_logs(m_session, {});

    EXPECT_TRUE(portal_service::accept_devis(m_session, quote, author));
    const Repair accepted = reload(quote.id);
    EXPECT_EQ(accepted.status, "reçu");
    EXPECT_TRUE(accepted.devis_accepted_at.has_value());
    EXPECT_TRUE(log.contains("Devis ORV-P0RT accepté"));

    // quote is still the copy in status devis, yet both calls are refused, so the stored status
    // decides. The acceptance time stays as it was.
    EXPECT_FALSE(portal_service::accept_devis(m_session, quote, std::nullopt)) << "the stale record is still a quote";
    EXPECT_FALSE(portal_service::refuse_devis(m_session, quote, std::nullopt));
    EXPECT_EQ(reload(quote.id).devis_accepted_at, accepted.devis_accepted_at);
    // The creation row has no author; the acceptance row carries the author passed to
    // accept_devis.
    EXPECT_THAT(history_of(quote), ::testing::ElementsAre("devis | Création | -",
                                       "reçu | Devis accepté | " + std::to_string(author)));
    EXPECT_EQ(audit::count_logs(m_session, {}), journal) << "no journal entry";
}

TEST_F(PortalService, RefusalCancelsTheQuoteWithoutCompletingIt)
{
    const Repair quote = repair("devis");
    EXPECT_TRUE(portal_service::refuse_devis(m_session, quote, std::nullopt));
    const Repair refused = reload(quote.id);
    EXPECT_EQ(refused.status, "annulé");
    // Refusal cancels the repair without setting a completion time, unlike a staff move to annulé.
    EXPECT_FALSE(refused.completed_at.has_value());
    EXPECT_FALSE(refused.devis_accepted_at.has_value());
    EXPECT_THAT(history_of(quote), ::testing::ElementsAre("devis | Création | -",
                                       "annulé | Devis refusé par le client | -"));
    EXPECT_FALSE(portal_service::refuse_devis(m_session, refused, std::nullopt));
    // Acceptance requires the devis status, so a repair already received is refused.
    EXPECT_FALSE(portal_service::accept_devis(m_session, repair("reçu", "ORV-RECU"), std::nullopt));
}

// ---- The link and its sharing.

TEST_F(PortalService, LinkIsTheBaseAddressAndTheToken)
{
    Repair linked = repair("reçu");
    // Without a token the link ends at "/r/". With a token and no base given, the result is a
    // relative path.
    EXPECT_EQ(portal_service::portal_url(linked, "http://192.168.1.10:8765"), "http://192.168.1.10:8765/r/");
    linked.portal_token = repair_service::get_or_create_token(m_session, linked);
    EXPECT_EQ(portal_service::portal_url(linked), "/r/" + *linked.portal_token);
}

TEST_F(PortalService, SharingSendsTheLinkByWhatsAppOrGivesItToTheStaff)
{
    support::FakeHttpServer termii;
    termii.answer("POST", "/api/sms/send", support::FakeResponse{.body = R"({"message_id": "T-1"})"});
    const Repair shared = repair("reçu");
    const std::string link = "https://atelier.exemple.ci/r/0123456789abcdef0123456789abcdef";

    // With no messaging settings saved, nothing can be sent, so the text handed back is the link
    // for the staff to pass on.
    EXPECT_EQ(portal_service::share_link(m_session, shared, m_client, link), "Lien : " + link)
        << "no provider: both attempts fail";
    // Once settings point at the fake server, the share goes out by WhatsApp. The request body
    // greets the client by first name and surname and names the repair reference.
    ASSERT_TRUE(messaging_settings::save_termii({.api_key = support::TEST_TERMII_KEY, .sender_sms = "ORVA",
        .sender_whatsapp = "2250700000001", .base_url = termii.base_url()}).ok);
    EXPECT_EQ(portal_service::share_link(m_session, shared, m_client, link),
        "Lien portail envoyé au client (WhatsApp)");
    EXPECT_THAT(termii.requests().back().body,
        ::testing::HasSubstr("Bonjour Awa Koné, suivez votre réparation ORV-P0RT en temps réel : " + link));

    records::Client without_phone = m_client;
    without_phone.phone = " ";
    // A blank phone number or no client at all skips sending: the request count stays the same and
    // the link is returned.
    const std::size_t sends = termii.requests().size();
    EXPECT_EQ(portal_service::share_link(m_session, shared, without_phone, link), "Lien : " + link);
    EXPECT_EQ(portal_service::share_link(m_session, shared, std::nullopt, link), "Lien : " + link);
    EXPECT_EQ(termii.requests().size(), sends);
}

// ---- Signatures.

TEST_F(PortalService, SignaturesAreCheckedThenStoredReplacedAndCleared)
{
    struct Case {
        const char* name;
        std::string kind;
        std::string data;
        std::optional<std::string> refusal;
    };
    // Only the kinds depot and retrait are accepted. The data must begin with SIGNATURE_PREFIX, so
    // a JPEG data URL or bare base64 is refused, and 80000 characters is the largest length
    // accepted.
    const Case cases[] = {
        {"another kind", "livraison", signature_of_length(100), "kind invalide"},
        {"a JPEG", "depot", "data:image/jpeg;base64,/9j/4AAQ", "format invalide"},
        {"no data URL", "retrait", "iVBORw0KGgo=", "format invalide"},
        {"80 001 characters", "depot", signature_of_length(80001), "signature trop volumineuse"},
        {"80 000 characters", "depot", signature_of_length(80000), std::nullopt},
        {"a pickup", "retrait", signature_of_length(200), std::nullopt},
    };
    const Repair signed_repair = repair("prêt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reloaded on each pass, so before holds whatever the previous accepted case stored.
        const Repair before = reload(signed_repair.id);
        const core::Outcome<> saved = portal_service::save_signature(m_session, before, c.kind, c.data, 7);
        EXPECT_EQ(saved.ok, !c.refusal);
        EXPECT_EQ(saved.message, c.refusal.value_or(""));
        const Repair after = reload(signed_repair.id);
        const std::optional<std::string>& stored =
            c.kind == "retrait" ? after.signature_retrait : after.signature_depot;
        const std::optional<std::string>& earlier =
            c.kind == "retrait" ? before.signature_retrait : before.signature_depot;
        // A refusal leaves the stored signature as it was, and an acceptance stores the data
        // exactly as given.
        EXPECT_EQ(stored, c.refusal ? earlier : std::optional(c.data));
    }
    ASSERT_TRUE(portal_service::save_signature(m_session, signed_repair, "depot", signature_of_length(50), 7).ok);
    EXPECT_EQ(reload(signed_repair.id).signature_depot, signature_of_length(50)) << "replaced";

    // An unknown kind clears nothing; clearing depot leaves the retrait signature in place.
    portal_service::clear_signature(m_session, signed_repair, "livraison");
    EXPECT_TRUE(reload(signed_repair.id).signature_depot.has_value()) << "another kind changes nothing";
    portal_service::clear_signature(m_session, signed_repair, "depot");
    EXPECT_FALSE(reload(signed_repair.id).signature_depot.has_value());
    EXPECT_EQ(reload(signed_repair.id).signature_retrait, signature_of_length(200));
}
