/*
 * Checks the client pages end to end through a server that carries only the sign-in and client
 * routes: guards, the list with its live search, the JSON picker, creation, edition, deactivation
 * and deletion. Administrators and the front desk see names and phones, while other roles see each
 * client masked as "Client #<id>" and can only find one by number. Shop scoping treats a client of
 * another shop as missing, and clients with no shop are shared by all. The fixture reads clients
 * back through the client service and can deactivate one or fetch the picker as parsed JSON, so
 * the tests can compare a page's effect with the stored record.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "db/session.h"
#include "db/values.h"
#include "http/admin_test_server.h"
#include "server/app.h"
#include "services/audit.h"
#include "services/client_service.h"
#include "support/test_server.h"
#include "support/workshop_rows.h"
#include "web/routes_auth.h"
#include "web/routes_clients.h"

using ::testing::HasSubstr;
using ::testing::Not;

using nlohmann::json;
using support::create_client;
using support::HttpClient;
using support::HttpResponse;

namespace {

// The client pages behind the session filter, with the sign-in page, over a fresh database.
server::Application client_application()
{
    return admin_test::application_with({web::register_auth_routes, web::register_client_routes});
}

// Adds helpers over the admin fixture for reading, deactivating and picking clients.
class ClientPages : public admin_test::AdminServer {
protected:
    ClientPages() : AdminServer(client_application) {}

    // Returns no value once a client has been deleted, which the deletion tests rely on.
    static std::optional<records::Client> stored(std::int64_t client_id)
    {
        db::Session session;
        return client_service::get_client(session, client_id);
    }

    // Deactivates rather than deletes, so the client stays readable by URL but leaves the lists.
    static void deactivate(std::int64_t client_id)
    {
        db::Session session;
        ASSERT_TRUE(client_service::delete_client(session, client_id, client_service::Deletion::Deactivate,
            std::nullopt, std::nullopt).ok);
    }

    // Expects status 200 before parsing, so a refused request fails the test rather than raising a
    // parse error.
    static json picker(HttpClient& client, const std::string& query)
    {
        const HttpResponse answer = client.get("/clients/picker" + query);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return json::parse(answer.body);
    }
};

std::string path_of(const records::Client& client)
{
    return "/clients/" + std::to_string(client.id);
}

// The masked form every role without client permissions receives: a number-based name and an empty
// phone.
json masked_item(std::int64_t id)
{
    return {{"id", id}, {"name", "Client #" + std::to_string(id)}, {"phone", ""}};
}

} // namespace

// ---- Guards.

TEST_F(ClientPages, AnonymousVisitorIsSentToSignIn)
{
    const records::Client client = create_client("Koné", "0707");
    HttpClient anonymous = m_server->client();
    // Every client GET route redirects an anonymous visitor to sign-in with the path in next,
    // including the JSON picker.
    const std::string paths[] = {"/clients", "/clients/list", "/clients/picker", "/clients/new", path_of(client)};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const HttpResponse answer = anonymous.get(path);
        EXPECT_EQ(answer.status, 303);
        EXPECT_EQ(answer.location(), "/login?next=" + web::percent_encode(path));
    }
    // A delete posted anonymously is redirected without deleting the client.
    const HttpResponse deletion = anonymous.post_form(path_of(client) + "/delete", {});
    EXPECT_EQ(deletion.status, 303);
    EXPECT_EQ(deletion.location(), "/login");
    EXPECT_TRUE(stored(client.id).has_value());
}

TEST_F(ClientPages, FixedPathsComeBeforeTheClientNumber)
{
    HttpClient admin = sign_in("admin");
    EXPECT_EQ(admin.get("/clients/new").status, 200);
    EXPECT_EQ(admin.get("/clients/list").status, 200);
    // /clients/new and /clients/list resolve to their own pages before the numeric route, and a
    // non-numeric id fails with 422.
    EXPECT_EQ(admin.get("/clients/abc").status, 422);
}

// ---- List and live search.

TEST_F(ClientPages, ListShowsClientsWithTheirStatistics)
{
    const records::Client client = create_client("Kouassi", "0701020304", std::nullopt, "Jean");
    create_client("Yao", "0555");
    const std::int64_t repair = support::add_repair({.client_id = client.id, .reference = "ORV-AB12"});
    support::add_repair({.client_id = client.id, .reference = "ORV-CD34"});
    // One paid invoice of 15000 across the client's two repairs should show up as the list's 15
    // 000 figure.
    support::add_invoice({.repair_id = repair, .client_id = client.id, .reference = "FAC-AB12",
        .total_amount = 15000, .paid_amount = 15000, .status = "paid"});

    HttpClient admin = sign_in("admin");
    const HttpResponse page = admin.get("/clients");
    ASSERT_EQ(page.status, 200);
    EXPECT_THAT(page.body, HasSubstr("Jean Kouassi"));
    EXPECT_THAT(page.body, HasSubstr("0701020304"));
    EXPECT_THAT(page.body, HasSubstr("15 000"));
    EXPECT_THAT(page.body, HasSubstr("hx-get=\"/clients/list\""));
    // The search box reloads the table 250 ms after typing stops.
    EXPECT_THAT(page.body, HasSubstr("hx-trigger=\"keyup changed delay:250ms, search\""));
    EXPECT_THAT(page.body, HasSubstr("Yao"));
}

TEST_F(ClientPages, LiveSearchAnswersTheTableAlone)
{
    create_client("Kouassi", "0701020304", std::nullopt, "Jean");
    create_client("Yao", "0555");
    HttpClient admin = sign_in("admin");
    // "kou%2002" is the two words "kou" and "02", and both must match: the first row matches on
    // name and phone, while the second row's name and phone match neither.
    const HttpResponse fragment = admin.get("/clients/list?search=kou%2002", {{"HX-Request", "true"}});
    ASSERT_EQ(fragment.status, 200);
    // With the HX-Request header the route answers only the table fragment, not a whole page.
    EXPECT_THAT(fragment.body, Not(HasSubstr("<html")));
    EXPECT_THAT(fragment.body, HasSubstr("<table"));
    EXPECT_THAT(fragment.body, HasSubstr("Jean Kouassi"));
    EXPECT_THAT(fragment.body, Not(HasSubstr("Yao")));
}

TEST_F(ClientPages, OtherRolesSeeClientsMaskedEverywhere)
{
    const records::Client client = create_client("Kouassi", "0701020304", std::nullopt, "Jean");
    // These three roles get the page, but every name and phone is masked on the list, the fragment
    // and the record.
    for (const char* role : {"technicien", "magasinier", "caissier"}) {
        HttpClient user = sign_in(role);
        const std::string paths[] = {"/clients", "/clients/list", path_of(client)};
        for (const std::string& path : paths) {
            SCOPED_TRACE(std::string(role) + " " + path);
            const HttpResponse page = user.get(path);
            ASSERT_EQ(page.status, 200);
            EXPECT_THAT(page.body, HasSubstr("Client #" + std::to_string(client.id)));
            EXPECT_THAT(page.body, HasSubstr("🔒 Masqué"));
            EXPECT_THAT(page.body, Not(HasSubstr("Kouassi")));
            EXPECT_THAT(page.body, Not(HasSubstr("0701020304")));
        }
    }
}

TEST_F(ClientPages, OtherRolesSearchTheListByNumberOnly)
{
    const records::Client client = create_client("Kouassi", "0701020304");
    HttpClient technician = sign_in("technicien");
    // The row link is searched for because a name search by a masked role must find nothing, while
    // "#<id>" finds the client.
    const std::string row = "href=\"/clients/" + std::to_string(client.id) + "\"";
    EXPECT_THAT(technician.get("/clients/list?search=Kouassi").body, Not(HasSubstr(row)));
    EXPECT_THAT(technician.get("/clients/list?search=%23" + std::to_string(client.id)).body, HasSubstr(row));
}

// ---- Picker.

TEST_F(ClientPages, PickerGivesNamesAndPhonesToTheFrontDesk)
{
    const records::Client older = create_client("Kouassi", "0701", std::nullopt, "Jean");
    const records::Client newer = create_client("Kouamé", "0702");
    HttpClient secretary = sign_in("secretariat");

    // With no query the picker lists the newest client first, with the first name before the last
    // name.
    EXPECT_EQ(picker(secretary, ""), json::array({{{"id", newer.id}, {"name", "Kouamé"}, {"phone", "0702"}},
                                          {{"id", older.id}, {"name", "Jean Kouassi"}, {"phone", "0701"}}}));
    // The query " kou " is trimmed and matches both clients by the start of their names.
    EXPECT_EQ(picker(secretary, "?q=%20kou%20"), json::array({{{"id", newer.id}, {"name", "Kouamé"}, {"phone", "0702"}},
                                                     {{"id", older.id}, {"name", "Jean Kouassi"}, {"phone", "0701"}}}));
    EXPECT_EQ(picker(secretary, "?q=jean").size(), 1U);
    // limit=1 cuts the answer to a single item.
    EXPECT_EQ(picker(secretary, "?limit=1").size(), 1U);
}

TEST_F(ClientPages, OtherRolesPickOnlyByNumberOrFromTheMostRecent)
{
    // Four clients test the technician's picker: one of the same shop, one of no shop, one of
    // another shop, and one of the same shop that is deactivated.
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    const std::int64_t yopougon = support::add_boutique("Yopougon").id;
    const records::Client ours = create_client("Kouassi", "0701", plateau);
    const records::Client shared = create_client("Yao", "0702");
    const records::Client theirs = create_client("Bamba", "0703", yopougon);
    const records::Client gone = create_client("Traoré", "0704", plateau);
    deactivate(gone.id);
    HttpClient technician = sign_in("technicien", plateau);

    const std::string id = std::to_string(ours.id);
    // "#id", "##id" and the bare id all find the same client, masked.
    EXPECT_EQ(picker(technician, "?q=%23" + id), json::array({masked_item(ours.id)}));
    EXPECT_EQ(picker(technician, "?q=%23%23" + id), json::array({masked_item(ours.id)}));
    EXPECT_EQ(picker(technician, "?q=" + id), json::array({masked_item(ours.id)}));
    EXPECT_EQ(picker(technician, "?q=%23" + std::to_string(shared.id)), json::array({masked_item(shared.id)}));
    // Clients of another shop, deactivated clients and unknown numbers give an empty array, as do
    // a name and a lone "#".
    EXPECT_EQ(picker(technician, "?q=%23" + std::to_string(theirs.id)), json::array());
    EXPECT_EQ(picker(technician, "?q=%23" + std::to_string(gone.id)), json::array());
    EXPECT_EQ(picker(technician, "?q=%23999999"), json::array());
    EXPECT_EQ(picker(technician, "?q=Kouassi"), json::array());
    EXPECT_EQ(picker(technician, "?q=%23"), json::array());
    // With no query the masked role still gets the most recent visible clients, newest first: the
    // shared client, then the shop's own.
    EXPECT_EQ(picker(technician, ""), json::array({masked_item(shared.id), masked_item(ours.id)}));
}

TEST_F(ClientPages, PickerRefusesARoleWithoutClientPermissions)
{
    // Signs in as a caissier, then rewrites that user's role to one the code does not know, to
    // check that the picker refuses a role it has no permissions for.
    HttpClient stranger = sign_in("caissier");
    {
        db::Session session;
        // Relies on the fixture recording the id of the user signed in last.
        SQLite::Statement update = session.prepare("UPDATE users SET role = 'inconnu' WHERE id = :id");
        db::bind(update, ":id", m_last_user_id);
        update.exec();
    }
    const HttpResponse answer = stranger.get("/clients/picker?q=%231");
    EXPECT_EQ(answer.status, 403);
    // The picker refuses in JSON, not with an HTML page.
    EXPECT_EQ(json::parse(answer.body), json({{"detail", "forbidden"}}));
}

TEST_F(ClientPages, PickerRejectsQueriesOutOfBounds)
{
    HttpClient admin = sign_in("admin");
    // Each "%C3%A9" decodes to one two-byte character, so 120 of them make 240 bytes but 120
    // characters, which is within the bound.
    std::string accented_120;
    for (int i = 0; i < 120; ++i)
        accented_120 += "%C3%A9";
    // 121 ASCII characters, and 120 accented ones plus "e", both exceed the 120-character limit
    // with 422.
    EXPECT_EQ(admin.get("/clients/picker?q=" + std::string(121, 'a')).status, 422);
    EXPECT_EQ(admin.get("/clients/picker?q=" + accented_120 + "e").status, 422);
    EXPECT_EQ(admin.get("/clients/picker?q=" + accented_120).status, 200);
    // Limits outside 1 to 50, and non-numbers, fail with 422, while both bounds are accepted.
    for (const char* limit : {"0", "51", "-3", "abc"}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(admin.get(std::string("/clients/picker?limit=") + limit).status, 422);
    }
    EXPECT_EQ(admin.get("/clients/picker?limit=50").status, 200);
    EXPECT_EQ(admin.get("/clients/picker?limit=1").status, 200);
}

TEST_F(ClientPages, EverySearchIsBoundedInCharactersAndWords)
{
    create_client("Kouassi", "0701");
    HttpClient admin = sign_in("admin");
    std::string long_search;  // the 997 words that made SQLite refuse the query ("Expression tree is too large")
    for (int i = 0; i < 997; ++i)
        long_search += "a+";
    // Twenty-one one-letter words are refused, while "kou+07" with two words passes, so the word
    // count has its own bound below 21 and at or above 2.
    std::string twenty_one_words;
    for (int i = 0; i < 21; ++i)
        twenty_one_words += "k+";
    // The same bounds hold on the full list, the fragment and the picker, with the validation
    // message in the body.
    for (const std::string path : {"/clients?search=", "/clients/list?search=", "/clients/picker?q="}) {
        SCOPED_TRACE(path);
        for (const std::string& search : {long_search, twenty_one_words}) {
            const HttpResponse answer = admin.get(path + search);
            EXPECT_EQ(answer.status, 422);
            EXPECT_THAT(answer.body, HasSubstr("ensure this value has at most")) << answer.body;
        }
        EXPECT_EQ(admin.get(path + "kou+07").status, 200);
    }
}

// ---- Creation.

TEST_F(ClientPages, CreationRedirectsToTheNewRecordInTheUsersShop)
{
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    HttpClient secretary = sign_in("secretariat", plateau);
    // The empty boutique_id lets the user's own shop be used, and the empty email is stored as no
    // value.
    const HttpResponse answer = secretary.post_form("/clients/new",
        {{"nom", "Koné"}, {"prenom", "Awa"}, {"phone", "0707"}, {"email", ""}, {"ncc", " ci  12 "}, {"boutique_id", ""}});
    ASSERT_EQ(answer.status, 303) << answer.body;
    ASSERT_TRUE(answer.location().starts_with("/clients/"));
    const std::int64_t id = std::stoll(answer.location().substr(std::string("/clients/").size()));
    const std::optional<records::Client> client = stored(id);
    ASSERT_TRUE(client.has_value());
    EXPECT_EQ(client->display_name(), "Awa Koné");
    EXPECT_EQ(client->email, std::nullopt);
    // The NCC is trimmed, its inner spaces are collapsed and it is uppercased: " ci  12 " becomes
    // "CI 12".
    EXPECT_EQ(client->ncc, "CI 12");
    EXPECT_EQ(client->boutique_id, plateau);

    const HttpResponse record = secretary.get(answer.location());
    EXPECT_EQ(record.status, 200);
    EXPECT_THAT(record.body, HasSubstr("value=\"Koné\""));
}

TEST_F(ClientPages, ControlCharactersAreDroppedAndOnlyTheNotesKeepTheirLineBreaks)
{
    HttpClient admin = sign_in("admin");
    // The lengths count embedded bytes: the name holds a NUL and a BEL around the accented letter,
    // and the notes end with a NUL.
    const HttpResponse answer = admin.post_form("/clients/new", {{"nom", std::string("Ko\0né\x07", 7)},
        {"phone", "07\r\n07"}, {"notes", std::string("écran\r\nà changer\0", 19)}});
    ASSERT_EQ(answer.status, 303) << answer.body;
    const std::optional<records::Client> client =
        stored(std::stoll(answer.location().substr(std::string("/clients/").size())));
    ASSERT_TRUE(client.has_value());
    EXPECT_EQ(client->nom, "Koné");
    // CR and LF are dropped from the phone but kept in the notes, while NUL and BEL are dropped
    // from every field.
    EXPECT_EQ(client->phone, "0707");
    EXPECT_EQ(client->notes, "écran\r\nà changer");
}

TEST_F(ClientPages, RefusedCreationShowsTheErrorAndKeepsTheValues)
{
    HttpClient admin = sign_in("admin");
    // A name of 121 characters is refused with the form re-rendered and the other values kept.
    const HttpResponse too_long = admin.post_form("/clients/new", {{"nom", std::string(121, 'k')}, {"phone", "0707"},
                                                                      {"ville", "Bouaké"}});
    EXPECT_EQ(too_long.status, 200);
    EXPECT_THAT(too_long.body, HasSubstr("nom : 120 caractères maximum"));
    EXPECT_THAT(too_long.body, HasSubstr("value=\"Bouaké\""));

    const HttpResponse no_shop =
        admin.post_form("/clients/new", {{"nom", "Koné"}, {"phone", "0707"}, {"boutique_id", "999"}});
    EXPECT_EQ(no_shop.status, 200);
    EXPECT_THAT(no_shop.body, HasSubstr("La boutique #999 n&#39;existe pas."));

    db::Session session;
    EXPECT_TRUE(client_service::list_clients(session).empty());
}

TEST_F(ClientPages, RolesOutsideTheFrontDeskCannotCreate)
{
    HttpClient technician = sign_in("technicien");
    // The technician is refused both the form and the post, and nothing is stored.
    EXPECT_EQ(technician.get("/clients/new").status, 403);
    EXPECT_EQ(technician.post_form("/clients/new", {{"nom", "Koné"}, {"phone", "0707"}}).status, 403);
    db::Session session;
    EXPECT_TRUE(client_service::list_clients(session).empty());
}

// ---- Edition.

TEST_F(ClientPages, EditingClearsBlankOptionalFieldsButNeverTheName)
{
    const records::Client client = create_client(client_service::ClientCreate{
        .nom = "Bamba", .prenom = "Ali", .phone = "0505", .email = "ali@bamba.ci", .ville = "Abidjan"});
    HttpClient secretary = sign_in("secretariat");
    // Blank fields: the name and phone keep their stored values, while the email and notes (here a
    // single space) are cleared.
    const HttpResponse answer = secretary.post_form(path_of(client),
        {{"nom", ""}, {"prenom", "Ali"}, {"phone", "  "}, {"email", ""}, {"ville", "Yamoussoukro"}, {"notes", " "}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_THAT(answer.body, HasSubstr("Modifications enregistrées"));

    const records::Client after = *stored(client.id);
    EXPECT_EQ(after.nom, "Bamba");
    EXPECT_EQ(after.phone, "0505");
    EXPECT_EQ(after.email, std::nullopt);
    EXPECT_EQ(after.ville, "Yamoussoukro");
    EXPECT_EQ(after.notes, std::nullopt);
    EXPECT_THAT(answer.body, HasSubstr("value=\"Yamoussoukro\""));
}

TEST_F(ClientPages, DeactivatedClientOpensByUrlButLeavesTheListAndThePicker)
{
    const records::Client client = create_client("Kouassi", "0701");
    deactivate(client.id);
    HttpClient admin = sign_in("admin");
    const HttpResponse record = admin.get(path_of(client));
    EXPECT_EQ(record.status, 200);
    EXPECT_THAT(record.body, HasSubstr("Désactivé"));
    EXPECT_THAT(admin.get("/clients").body, Not(HasSubstr("Kouassi")));
    EXPECT_EQ(picker(admin, "?q=kouassi"), json::array());
    EXPECT_EQ(picker(admin, ""), json::array());

    // "true" reactivates; an unreadable "peut-être" still answers 200 and leaves actif true.
    const HttpResponse reactivated = admin.post_form(path_of(client), {{"actif", "true"}});
    EXPECT_EQ(reactivated.status, 200);
    EXPECT_TRUE(stored(client.id)->actif);
    EXPECT_EQ(admin.post_form(path_of(client), {{"actif", "peut-être"}}).status, 200);
    EXPECT_TRUE(stored(client.id)->actif);
}

TEST_F(ClientPages, AnotherShopsClientBehavesAsMissing)
{
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    const std::int64_t yopougon = support::add_boutique("Yopougon").id;
    const records::Client theirs = create_client("Bamba", "0703", yopougon);
    HttpClient secretary = sign_in("secretariat", plateau);

    // A client of another shop is handled like an unknown one: reads and edits redirect to
    // /clients and nothing changes.
    const HttpResponse opened = secretary.get(path_of(theirs));
    EXPECT_EQ(opened.status, 303);
    EXPECT_EQ(opened.location(), "/clients");
    const HttpResponse edited = secretary.post_form(path_of(theirs), {{"nom", "Piraté"}});
    EXPECT_EQ(edited.status, 303);
    EXPECT_EQ(edited.location(), "/clients");
    EXPECT_EQ(stored(theirs.id)->nom, "Bamba");
    EXPECT_THAT(secretary.get("/clients").body, Not(HasSubstr("Bamba")));

    // A shop administrator is scoped like the rest of that shop's staff and cannot delete there.
    HttpClient shop_admin = sign_in("admin", plateau);
    const HttpResponse deleted = shop_admin.post_form(path_of(theirs) + "/delete", {});
    EXPECT_EQ(deleted.status, 303);
    EXPECT_EQ(deleted.location(), "/clients");
    EXPECT_TRUE(stored(theirs.id).has_value());

    // An administrator with no shop reaches every shop's client.
    HttpClient owner = sign_in("admin");
    EXPECT_EQ(owner.get(path_of(theirs)).status, 200);
}

// ---- Deletion.

TEST_F(ClientPages, DeletionFromThePageCascadesAndJournalsTheClientAddress)
{
    const records::Client client = create_client("Diabaté", "0707", std::nullopt, "Moussa");
    for (const char* reference : {"ORV-AAA1", "ORV-BBB2", "ORV-CCC3"})
        support::add_repair({.client_id = client.id, .reference = reference});
    HttpClient admin = sign_in("admin");
    const std::int64_t admin_id = m_last_user_id;

    const HttpResponse record = admin.get(path_of(client));
    EXPECT_THAT(record.body, HasSubstr("ORV-BBB2"));
    EXPECT_THAT(record.body, HasSubstr("action=\"" + path_of(client) + "/delete\""));

    // Sends the client address header with surrounding spaces; the journal stores it trimmed.
    const HttpResponse answer = admin.post_form(path_of(client) + "/delete", {}, {{"X-Real-IP", " 198.51.100.4 "}});
    EXPECT_EQ(answer.status, 303);
    EXPECT_EQ(answer.location(), "/clients");
    EXPECT_FALSE(stored(client.id).has_value());
    // Deleting the client removes its three repairs.
    EXPECT_EQ(support::count_rows("repairs", "client_id", client.id), 0);

    db::Session session;
    const auto entries = audit::list_logs(session, {.action_prefix = "client.deleted"});
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].user_id, admin_id);
    EXPECT_EQ(entries[0].ip_address, "198.51.100.4");
    // The journal entry keeps the name, the first name and the repair references, so the deleted
    // client can still be traced.
    EXPECT_EQ(entries[0].details,
        R"({"nom": "Diabaté", "prenom": "Moussa", "repairs": ["ORV-AAA1", "ORV-BBB2", "ORV-CCC3"]})");
}

TEST_F(ClientPages, OnlyAdministratorsSeeAndUseTheDangerZone)
{
    const records::Client client = create_client("Diabaté", "0707");
    HttpClient secretary = sign_in("secretariat");
    // The secretary's page shows no delete form, and a direct post is refused with 403.
    EXPECT_THAT(secretary.get(path_of(client)).body, Not(HasSubstr("/delete\"")));
    EXPECT_EQ(secretary.post_form(path_of(client) + "/delete", {}).status, 403);
    EXPECT_TRUE(stored(client.id).has_value());
}
