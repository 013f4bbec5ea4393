/*
 * Checks the shop service at two levels. boutique_service::validate is fed in-memory create and
 * update inputs, and its normalised copy or joined error message is compared. The service tests
 * build a support::TestDatabase, write through create_boutique, update_boutique and set_logo_path,
 * and read rows back through find_boutique. Table-driven cases post one field at a time into an
 * otherwise empty update, using a pointer to a BoutiqueFields member. The last tests pin the
 * fallback order for a shop's currency and dialling prefix against the saved settings.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/app_settings.h"
#include "db/session.h"
#include "services/boutique_service.h"
#include "support/database.h"
#include "support/values.h"
#include "support/workshop_rows.h"

using boutique_service::BoutiqueCreate;
using boutique_service::BoutiqueFields;
using boutique_service::BoutiqueUpdate;

namespace {

// Sets only the name, so every other field keeps its default and cannot add a fault of its own.
BoutiqueCreate named(std::string nom)
{
    BoutiqueCreate input;
    input.nom = std::move(nom);
    return input;
}

// Reads through a new session, so the check sees what the database holds rather than the object a
// service call returned; the dereference assumes the id has a row.
records::Boutique stored(std::int64_t boutique_id)
{
    db::Session session;
    return *boutique_service::find_boutique(session, boutique_id);
}

/// A shop as the record holds it, without touching the database.
records::Boutique shop(std::optional<std::string> pays, std::optional<std::string> code_pays,
    std::optional<std::string> currency = std::nullopt)
{
    // Designated initialisers must follow the member order of records::Boutique, and every field
    // not named keeps its default.
    return records::Boutique{.nom = "Test", .pays = std::move(pays), .code_pays = std::move(code_pays),
        .currency = std::move(currency)};
}

struct NormalisationCase {
    std::string_view name;
    // Pointer to an optional text member of BoutiqueFields. Applying it to a BoutiqueUpdate with
    // .* requires BoutiqueUpdate to be or derive from BoutiqueFields, and that lets one table
    // cover every text field.
    std::optional<std::string> BoutiqueFields::*field;
    std::string posted;
    // The blank cases expect an empty string rather than std::nullopt, so validate keeps a blank
    // as empty text. The e-mail tests below show the stored row then holding null.
    std::optional<std::string> expected;
};

// Worked examples: "00 221" loses its 00 and its space and gains a plus, giving "+221", while
// "225" only gains the plus. The labels lose leading and trailing blanks, including a tab, but the
// slogan keeps its spaces.
const NormalisationCase NORMALISATIONS[] = {
    {"currency upper-cased", &BoutiqueFields::currency, "eur", "EUR"},
    {"country upper-cased", &BoutiqueFields::pays, "sn", "SN"},
    {"prefix with 00 and a space", &BoutiqueFields::code_pays, "00 221", "+221"},
    {"prefix without plus", &BoutiqueFields::code_pays, "225", "+225"},
    {"prefix kept", &BoutiqueFields::code_pays, "+33", "+33"},
    {"empty prefix stays empty", &BoutiqueFields::code_pays, "", ""},
    {"establishment trimmed, case kept", &BoutiqueFields::fne_etablissement, "  Atelier du Plateau SARL ",
        "Atelier du Plateau SARL"},
    {"point of sale trimmed, case kept", &BoutiqueFields::fne_point_vente, "\tPV Cocody 1  ", "PV Cocody 1"},
    {"blank label means none", &BoutiqueFields::fne_point_vente, "   ", ""},
    {"slogan untouched", &BoutiqueFields::slogan, "  Réparé vite ", "  Réparé vite "},
    {"e-mail with a dot after the at", &BoutiqueFields::email, "contact@orva.ci", "contact@orva.ci"},
};

struct RefusalCase {
    std::string_view name;
    std::optional<std::string> BoutiqueFields::*field;
    std::string posted;
    // The whole expected text: the field name, " : ", then the problem.
    std::string message;
};

// Limits seen here: "+225" is the accepted prefix form and "+22512" is refused. Pays allows 2
// characters, currency 8 and nom 120. An e-mail needs an at sign and a dot after it.
const RefusalCase REFUSALS[] = {
    {"prefix with letters", &BoutiqueFields::code_pays, "+22a",
        "code_pays : Code pays invalide : '+22a'. Format attendu : '+225'."},
    {"prefix too long", &BoutiqueFields::code_pays, "+22512",
        "code_pays : Code pays invalide : '+22512'. Format attendu : '+225'."},
    {"e-mail without at", &BoutiqueFields::email, "contact.orva.ci", "email : Email invalide"},
    {"e-mail without dot after the at", &BoutiqueFields::email, "contact.x@orva", "email : Email invalide"},
    {"country of three letters", &BoutiqueFields::pays, "civ", "pays : 2 caractères maximum"},
    {"currency of nine characters", &BoutiqueFields::currency, "123456789", "currency : 8 caractères maximum"},
    {"name of 121 characters", &BoutiqueFields::nom, std::string(121, 'n'), "nom : 120 caractères maximum"},
};

} // namespace

// An update needs no name, so only the posted field can fail. ASSERT_TRUE ends the test at the
// first failing case, and SCOPED_TRACE names that case.
TEST(BoutiqueValidation, NormalisesThePostedValues)
{
    for (const NormalisationCase& c : NORMALISATIONS) {
        SCOPED_TRACE(c.name);
        BoutiqueUpdate input;
        input.*c.field = c.posted;
        const auto valid = boutique_service::validate(input);
        ASSERT_TRUE(valid.ok) << valid.message;
        // Reads the result through the same member pointer, on the normalised object that
        // validation returns.
        EXPECT_EQ((*valid.object).*c.field, c.expected);
    }
}

// As above, every other field stays unset, so the message holds exactly one fault.
TEST(BoutiqueValidation, RefusesWithTheFieldAndItsProblem)
{
    for (const RefusalCase& c : REFUSALS) {
        SCOPED_TRACE(c.name);
        BoutiqueUpdate input;
        input.*c.field = c.posted;
        const auto valid = boutique_service::validate(input);
        EXPECT_FALSE(valid.ok);
        EXPECT_EQ(valid.message, c.message);
    }
}

TEST(BoutiqueValidation, LengthCountsTheValueAsPostedBeforeTrimming)
{
    BoutiqueUpdate input;
    input.fne_etablissement = " " + std::string(120, 'E');  // 121 characters posted, 120 once trimmed
    EXPECT_EQ(boutique_service::validate(input).message, "fne_etablissement : 120 caractères maximum");
    // 120 passes where 121 failed, so the limit itself is allowed.
    input.fne_etablissement = std::string(120, 'E');
    EXPECT_TRUE(boutique_service::validate(input).ok);
}

TEST(BoutiqueValidation, CountsCharactersNotBytes)
{
    BoutiqueUpdate input;
    // "é" takes two bytes in UTF-8, so the value is 80 characters but 160 bytes.
    input.ville = support::repeated("é", 80);
    EXPECT_TRUE(boutique_service::validate(input).ok);
}

TEST(BoutiqueValidation, NamesEveryFaultyField)
{
    // Faults are listed in the order nom, email, code_pays, joined by "; ". The name is absent on
    // this create, and the refused prefix is echoed in quotes.
    BoutiqueCreate input;
    input.email = "nulle-part";
    input.code_pays = "abc";
    const auto valid = boutique_service::validate(input);
    EXPECT_EQ(valid.message,
        "nom : champ obligatoire; email : Email invalide; code_pays : Code pays invalide : 'abc'. Format attendu : "
        "'+225'.");
}

TEST(BoutiqueValidation, CreationRequiresANonEmptyName)
{
    // A name that is present but empty trips the minimum length, not the required-field message
    // given for an absent name.
    EXPECT_EQ(boutique_service::validate(named("")).message, "nom : 1 caractère minimum");
    EXPECT_TRUE(boutique_service::validate(named("Atelier")).ok);
}

TEST(BoutiqueService, CreatesAnActiveShopWithNormalisedValues)
{
    support::TestDatabase database;
    BoutiqueCreate input = named("Atelier Plateau");
    input.currency = "eur";
    input.code_pays = "00 221";
    input.fne_etablissement = "  Atelier PLATEAU ";
    input.email = "";
    const records::Boutique created = support::add_boutique(input);
    // The stored row shows the same normalisation that validate performs, plus the defaults of a
    // new shop.
    const records::Boutique row = stored(created.id);
    EXPECT_EQ(row.nom, "Atelier Plateau");
    EXPECT_EQ(row.currency, "EUR");
    EXPECT_EQ(row.code_pays, "+221");
    EXPECT_EQ(row.fne_etablissement, "Atelier PLATEAU");
    // An empty e-mail is saved as null, not as an empty string.
    EXPECT_EQ(row.email, std::nullopt);
    // A new shop is active and has printer_logo off unless these are set.
    EXPECT_TRUE(row.actif);
    EXPECT_FALSE(row.printer_logo);
}

TEST(BoutiqueService, RefusedCreationWritesNothing)
{
    support::TestDatabase database;
    BoutiqueCreate input = named("Atelier");
    input.code_pays = "+2a5";
    db::Session session;
    // "+2a5" fails validation, and the empty list read in the same session shows that no row was
    // written.
    const auto created = boutique_service::create_boutique(session, input);
    EXPECT_FALSE(created.ok);
    EXPECT_TRUE(boutique_service::list_boutiques(session).empty());
}

TEST(BoutiqueService, UpdateChangesOnlyTheGivenFields)
{
    support::TestDatabase database;
    BoutiqueCreate input = named("Atelier");
    input.slogan = "Vite et bien";
    input.ville = "Abidjan";
    const records::Boutique created = support::add_boutique(input);

    // Only ville and actif are set, so the unset fields leave slogan and nom as created.
    BoutiqueUpdate changes;
    changes.ville = "Bouaké";
    changes.actif = false;
    db::Session session;
    const auto updated = boutique_service::update_boutique(session, created.id, changes);
    ASSERT_TRUE(updated.ok) << updated.message;
    const records::Boutique row = stored(created.id);
    EXPECT_EQ(row.ville, "Bouaké");
    EXPECT_EQ(row.slogan, "Vite et bien");
    EXPECT_EQ(row.nom, "Atelier");
    EXPECT_FALSE(row.actif);
}

TEST(BoutiqueService, UpdateRefusesAnUnknownShop)
{
    support::TestDatabase database;
    db::Session session;
    // Id 42 on an empty database; an update with no fields still reports the missing shop.
    EXPECT_EQ(boutique_service::update_boutique(session, 42, BoutiqueUpdate{}).message, "Boutique introuvable");
}

TEST(BoutiqueService, UpdateWithAnEmptyEmailClearsIt)
{
    support::TestDatabase database;
    BoutiqueCreate input = named("Atelier");
    input.email = "a@b.ci";
    const records::Boutique created = support::add_boutique(input);
    BoutiqueUpdate changes;
    // An empty string differs from an unset field: it clears the stored e-mail to null.
    changes.email = "";
    db::Session session;
    ASSERT_TRUE(boutique_service::update_boutique(session, created.id, changes).ok);
    EXPECT_EQ(stored(created.id).email, std::nullopt);
}

TEST(BoutiqueService, ListsEveryShopByIdAndActiveOnesByName)
{
    support::TestDatabase database;
    // Insertion gives ids in the order zebra, abidjan, closed, while the names sort Abidjan,
    // Bouaké, Zèbre, so the two orders can be told apart.
    const records::Boutique zebra = support::add_boutique(named("Zèbre"));
    const records::Boutique abidjan = support::add_boutique(named("Abidjan"));
    const records::Boutique closed = support::add_boutique(named("Bouaké"));
    BoutiqueUpdate changes;
    changes.actif = false;
    db::Session session;
    ASSERT_TRUE(boutique_service::update_boutique(session, closed.id, changes).ok);

    // list_boutiques keeps the inactive shop and orders by id. list_active_boutiques drops it and
    // orders by name. first_boutique returns zebra, the lowest id, not the first name.
    const auto all = boutique_service::list_boutiques(session);
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0].id, zebra.id);
    EXPECT_EQ(all[2].id, closed.id);
    const auto active = boutique_service::list_active_boutiques(session);
    ASSERT_EQ(active.size(), 2U);
    EXPECT_EQ(active[0].id, abidjan.id);
    EXPECT_EQ(active[1].id, zebra.id);
    EXPECT_EQ(boutique_service::first_boutique(session)->id, zebra.id);
}

TEST(BoutiqueService, SetsAndClearsTheLogoPath)
{
    support::TestDatabase database;
    const records::Boutique created = support::add_boutique(named("Atelier"));
    db::Session session;
    EXPECT_TRUE(boutique_service::set_logo_path(session, created.id, std::string("/tmp/logos/1.png")));
    EXPECT_EQ(stored(created.id).logo_path, "/tmp/logos/1.png");
    // Passing std::nullopt clears the stored path.
    EXPECT_TRUE(boutique_service::set_logo_path(session, created.id, std::nullopt));
    EXPECT_EQ(stored(created.id).logo_path, std::nullopt);
    // Only one shop exists, so created.id + 1 has no row and set_logo_path reports false.
    EXPECT_FALSE(boutique_service::set_logo_path(session, created.id + 1, std::nullopt));
}

TEST(EffectiveValues, CurrencyFallsBackToTheDefault)
{
    support::TestDatabase database;
    // A shop with no currency gets the core default, while a shop's own currency wins over it.
    EXPECT_EQ(boutique_service::effective_currency(shop(std::nullopt, std::nullopt)), core::get_default_currency());
    EXPECT_EQ(boutique_service::effective_currency(shop(std::nullopt, std::nullopt, "EUR")), "EUR");
}

TEST(EffectiveValues, PrefixComesFromTheShopThenItsCountryThenTheDefault)
{
    support::TestDatabase database;
    // The first argument of save_settings sets the default prefix to +237.
    ASSERT_TRUE(core::save_settings(std::string("+237"), std::nullopt, std::nullopt).ok);
    // Order traced: the shop's own +33 wins over its country SN, and SN without a prefix gives
    // +221. An unknown country XX and no country both fall back to +237.
    EXPECT_EQ(boutique_service::effective_country_code(shop("SN", "+33")), "+33");
    EXPECT_EQ(boutique_service::effective_country_code(shop("SN", std::nullopt)), "+221");
    EXPECT_EQ(boutique_service::effective_country_code(shop("XX", std::nullopt)), "+237");
    EXPECT_EQ(boutique_service::effective_country_code(shop(std::nullopt, std::nullopt)), "+237");
}
