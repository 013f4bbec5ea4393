/*
 * Reads and writes shops, the rows of "boutiques", through a session. Every read selects the same
 * 32 columns, in the order that read_boutique reads them by index. Creation and update first run
 * validate, which normalises the fields and gathers French problem texts. apply_fields then copies
 * the given fields onto a Boutique, and bind_identity binds them to the INSERT or UPDATE.
 * effective_currency and effective_country_code fall back to application defaults when a shop
 * leaves its own value blank.
 */
#include "services/boutique_service.h"

#include <SQLiteCpp/Statement.h>

#include "core/app_settings.h"
#include "core/countries.h"
#include "core/text.h"
#include "db/session.h"
#include "db/values.h"
#include "services/validation.h"

namespace boutique_service {

using records::Boutique;

namespace {

// The list stops after FROM so that each query can append its own WHERE or ORDER BY clause.
constexpr const char* BOUTIQUE_COLUMNS =
    "SELECT id, nom, adresse, ville, telephone, email, code_postal, pays, code_pays, currency, logo_path, slogan, "
    "rccm, num_contribuable, site_web, fne_etablissement, fne_point_vente, actif, created_at, printer_kind, "
    "printer_target, printer_width, printer_codepage, printer_bridge_url, printer_bridge_token, printer_cols, "
    "printer_header, printer_footer, printer_logo, etiquette_garantie, garantie_jours, prevenir_pret_auto FROM boutiques";

// Each index is the column's position in BOUTIQUE_COLUMNS, from 0 (id) to 31 (prevenir_pret_auto).
// A new column must be added to both in the same place.
Boutique read_boutique(const SQLite::Statement& row)
{
    return Boutique{
        .id = row.getColumn(0).getInt64(),
        .nom = db::read_text(row.getColumn(1)),
        .adresse = db::read_optional_text(row.getColumn(2)),
        .ville = db::read_optional_text(row.getColumn(3)),
        .telephone = db::read_optional_text(row.getColumn(4)),
        .email = db::read_optional_text(row.getColumn(5)),
        .code_postal = db::read_optional_text(row.getColumn(6)),
        .pays = db::read_optional_text(row.getColumn(7)),
        .code_pays = db::read_optional_text(row.getColumn(8)),
        .currency = db::read_optional_text(row.getColumn(9)),
        .logo_path = db::read_optional_text(row.getColumn(10)),
        .slogan = db::read_optional_text(row.getColumn(11)),
        .rccm = db::read_optional_text(row.getColumn(12)),
        .num_contribuable = db::read_optional_text(row.getColumn(13)),
        .site_web = db::read_optional_text(row.getColumn(14)),
        .fne_etablissement = db::read_optional_text(row.getColumn(15)),
        .fne_point_vente = db::read_optional_text(row.getColumn(16)),
        .actif = db::read_bool(row.getColumn(17)),
        .created_at = db::read_datetime(row.getColumn(18)),
        .printer_kind = db::read_optional_text(row.getColumn(19)),
        .printer_target = db::read_optional_text(row.getColumn(20)),
        .printer_width = db::read_optional_int(row.getColumn(21)),
        .printer_codepage = db::read_optional_int(row.getColumn(22)),
        .printer_bridge_url = db::read_optional_text(row.getColumn(23)),
        .printer_bridge_token = db::read_optional_text(row.getColumn(24)),
        .printer_cols = db::read_optional_int(row.getColumn(25)),
        .printer_header = db::read_optional_text(row.getColumn(26)),
        .printer_footer = db::read_optional_text(row.getColumn(27)),
        .printer_logo = db::read_bool(row.getColumn(28)),
        .etiquette_garantie = db::read_optional_text(row.getColumn(29)),
        .garantie_jours = db::read_optional_int(row.getColumn(30)),
        .prevenir_pret_auto = db::read_bool(row.getColumn(31)),
    };
}

std::vector<Boutique> read_all(SQLite::Statement& query)
{
    std::vector<Boutique> boutiques;
    // Each executeStep moves to the next row, and read_boutique copies the row it is on. An empty
    // result gives an empty vector.
    while (query.executeStep())
        boutiques.push_back(read_boutique(query));
    return boutiques;
}

// An empty text is treated like NULL, so a blank currency or code falls back to the defaults
// below.
bool is_set(const std::optional<std::string>& value)
{
    return value && !value->empty();
}

} // namespace

std::optional<Boutique> first_boutique(db::Session& session)
{
    // The shop with the lowest id; nothing when the table is empty.
    SQLite::Statement query = session.prepare(std::string(BOUTIQUE_COLUMNS) + " ORDER BY id LIMIT 1");
    if (!query.executeStep())
        return std::nullopt;
    return read_boutique(query);
}

std::optional<Boutique> find_boutique(db::Session& session, std::int64_t boutique_id)
{
    SQLite::Statement query = session.prepare(std::string(BOUTIQUE_COLUMNS) + " WHERE id = :id");
    db::bind(query, ":id", boutique_id);
    if (!query.executeStep())
        return std::nullopt;
    return read_boutique(query);
}

// Selecting a constant reads no column; the answer is simply whether a row came back.
bool boutique_exists(db::Session& session, std::int64_t boutique_id)
{
    SQLite::Statement query = session.prepare("SELECT 1 FROM boutiques WHERE id = :id");
    db::bind(query, ":id", boutique_id);
    return query.executeStep();
}

std::vector<Boutique> list_boutiques(db::Session& session)
{
    SQLite::Statement query = session.prepare(std::string(BOUTIQUE_COLUMNS) + " ORDER BY id");
    return read_all(query);
}

std::vector<Boutique> list_active_boutiques(db::Session& session)
{
    // Inactive shops are left out. Two shops with the same name keep a stable order through id.
    SQLite::Statement query = session.prepare(std::string(BOUTIQUE_COLUMNS) + " WHERE actif = 1 ORDER BY nom, id");
    return read_all(query);
}

std::string effective_currency(const Boutique& boutique)
{
    return is_set(boutique.currency) ? *boutique.currency : core::get_default_currency();
}

// Three sources, in order: the shop's own code_pays, then the phone code looked up from its pays,
// then the application default. A shop with a pays that the lookup does not know, and no
// code_pays, gets the default.
std::string effective_country_code(const Boutique& boutique)
{
    if (is_set(boutique.code_pays))
        return *boutique.code_pays;
    if (is_set(boutique.pays))
        if (const std::optional<std::string> prefix = core::phone_code_for_country(*boutique.pays))
            return *prefix;
    return core::get_default_country_code();
}

namespace {

bool is_valid_email(const std::string& email)
{
    const std::size_t at = email.rfind('@');
    return at != std::string::npos && email.find('.', at) != std::string::npos;
}

/// An empty e-mail or tax-platform label means "none": kept as the empty text here, stored as NULL.
void normalise_label(std::optional<std::string>& label)
{
    // Only trimmed here. A label made only of spaces becomes empty, and apply_fields later stores
    // that as NULL.
    if (label)
        label = core::trim(*label);
}

/// Normalises the fields in place and adds one problem per faulty field, in the order of the fields.
void check_fields(BoutiqueFields& fields, validation::Problems& problems)
{
    // Each entry's member pointer picks the field that is checked against that entry's maximum
    // length, under that entry's name.
    for (const BoutiqueField& field : BOUTIQUE_FIELDS)
        problems.at_most(field.name, fields.*field.member, field.max_length);
    // An empty e-mail is not tested, because it means "clear the stored one".
    if (fields.email && !fields.email->empty() && !is_valid_email(*fields.email))
        problems.add("email", "Email invalide");
    // The country is upper-cased but not otherwise checked.
    if (fields.pays)
        fields.pays = core::to_upper_ascii(*fields.pays);
    if (fields.code_pays && !fields.code_pays->empty()) {
        // An accepted code is replaced by its normalised form. A refused one is quoted as typed in
        // the problem text.
        if (const std::optional<std::string> prefix = core::normalize_phone_code(*fields.code_pays))
            fields.code_pays = *prefix;
        else
            problems.add("code_pays", "Code pays invalide : '" + *fields.code_pays + "'. Format attendu : '+225'.");
    }
    if (fields.currency)
        fields.currency = core::to_upper_ascii(*fields.currency);
    normalise_label(fields.fne_etablissement);
    normalise_label(fields.fne_point_vente);
}

// Input is BoutiqueCreate or BoutiqueUpdate, taken by value. The normalisation changes this copy,
// and the accepted outcome carries it. Problems already given (the name check on creation) come
// first in the text.
template <class Input>
core::Outcome<Input> checked(Input input, validation::Problems problems)
{
    check_fields(input, problems);
    // When any problem was added, the refusal carries all of them as one text.
    if (const std::optional<std::string> text = problems.text())
        return core::refuse<Input>(*text);
    return core::accept(std::move(input));
}

// Turns an empty text into NULL for storage. An absent value stays absent.
std::optional<std::string> none_when_empty(const std::optional<std::string>& value)
{
    if (value && value->empty())
        return std::nullopt;
    return value;
}

/// Copies every given field onto the shop; an empty e-mail or tax-platform label clears the stored one.
void apply_fields(Boutique& boutique, const BoutiqueFields& fields)
{
    using validation::set_if_given;
    set_if_given(boutique.nom, fields.nom);
    set_if_given(boutique.adresse, fields.adresse);
    set_if_given(boutique.ville, fields.ville);
    set_if_given(boutique.telephone, fields.telephone);
    set_if_given(boutique.code_postal, fields.code_postal);
    set_if_given(boutique.pays, fields.pays);
    set_if_given(boutique.code_pays, fields.code_pays);
    set_if_given(boutique.currency, fields.currency);
    set_if_given(boutique.slogan, fields.slogan);
    set_if_given(boutique.rccm, fields.rccm);
    set_if_given(boutique.num_contribuable, fields.num_contribuable);
    set_if_given(boutique.site_web, fields.site_web);
    if (fields.email)
        boutique.email = none_when_empty(fields.email);
    if (fields.fne_etablissement)
        boutique.fne_etablissement = none_when_empty(fields.fne_etablissement);
    if (fields.fne_point_vente)
        boutique.fne_point_vente = none_when_empty(fields.fne_point_vente);
}

// Binds only the identity columns and actif, which the INSERT and the UPDATE share. The logo and
// printer columns are left to each statement, so an update never touches them.
void bind_identity(SQLite::Statement& statement, const Boutique& boutique)
{
    db::bind(statement, ":nom", boutique.nom);
    db::bind(statement, ":adresse", boutique.adresse);
    db::bind(statement, ":ville", boutique.ville);
    db::bind(statement, ":telephone", boutique.telephone);
    db::bind(statement, ":email", boutique.email);
    db::bind(statement, ":code_postal", boutique.code_postal);
    db::bind(statement, ":pays", boutique.pays);
    db::bind(statement, ":code_pays", boutique.code_pays);
    db::bind(statement, ":currency", boutique.currency);
    db::bind(statement, ":slogan", boutique.slogan);
    db::bind(statement, ":rccm", boutique.rccm);
    db::bind(statement, ":num_contribuable", boutique.num_contribuable);
    db::bind(statement, ":site_web", boutique.site_web);
    db::bind(statement, ":fne_etablissement", boutique.fne_etablissement);
    db::bind(statement, ":fne_point_vente", boutique.fne_point_vente);
    db::bind(statement, ":actif", boutique.actif);
}

} // namespace

// Copies the identity fields back into a BoutiqueFields. actif, the logo and the printer settings
// are not part of it.
BoutiqueFields fields_of(const Boutique& boutique)
{
    BoutiqueFields fields;
    fields.nom = boutique.nom;
    fields.adresse = boutique.adresse;
    fields.ville = boutique.ville;
    fields.telephone = boutique.telephone;
    fields.email = boutique.email;
    fields.code_postal = boutique.code_postal;
    fields.pays = boutique.pays;
    fields.code_pays = boutique.code_pays;
    fields.currency = boutique.currency;
    fields.slogan = boutique.slogan;
    fields.rccm = boutique.rccm;
    fields.num_contribuable = boutique.num_contribuable;
    fields.site_web = boutique.site_web;
    fields.fne_etablissement = boutique.fne_etablissement;
    fields.fne_point_vente = boutique.fne_point_vente;
    return fields;
}

core::Outcome<BoutiqueCreate> validate(const BoutiqueCreate& input)
{
    validation::Problems problems;
    // Creation tells apart a missing name ("champ obligatoire") and an empty one ("1 caractère
    // minimum").
    if (!input.nom)
        problems.add("nom", "champ obligatoire");
    else if (input.nom->empty())
        problems.add("nom", "1 caractère minimum");
    return checked(input, std::move(problems));
}

core::Outcome<BoutiqueUpdate> validate(const BoutiqueUpdate& input)
{
    // An update has no required field; it only gets the checks shared with creation.
    return checked(input, {});
}

Boutique insert_boutique(db::Session& session, const BoutiqueFields& fields)
{
    // A new shop starts active, dated now. Its other identity fields come from the given fields,
    // and the SQL sets printer_logo to 0.
    Boutique boutique{.actif = true, .created_at = core::now_utc()};
    apply_fields(boutique, fields);
    db::Transaction tx(session);
    SQLite::Statement insert = session.prepare(
        "INSERT INTO boutiques (nom, adresse, ville, telephone, email, code_postal, pays, code_pays, currency, "
        "slogan, rccm, num_contribuable, site_web, fne_etablissement, fne_point_vente, actif, created_at, "
        "printer_logo) VALUES (:nom, :adresse, :ville, :telephone, :email, :code_postal, :pays, :code_pays, "
        ":currency, :slogan, :rccm, :num_contribuable, :site_web, :fne_etablissement, :fne_point_vente, :actif, "
        ":created_at, 0)");
    bind_identity(insert, boutique);
    db::bind(insert, ":created_at", boutique.created_at);
    insert.exec();
    // The new row's id is read on the same session before the commit.
    boutique.id = session.last_insert_id();
    tx.commit();
    return boutique;
}

std::optional<Boutique> create_first_boutique(db::Session& session, const BoutiqueFields& fields)
{
    // The existence check and the insert run in one transaction. When a shop already exists, the
    // function returns before the insert and before the commit.
    db::Transaction tx(session);
    if (first_boutique(session))
        return std::nullopt;
    Boutique boutique = insert_boutique(session, fields);
    tx.commit();
    return boutique;
}

core::Outcome<Boutique> create_boutique(db::Session& session, const BoutiqueCreate& input)
{
    // The insert uses the validated copy, so it gets the normalised country, code and currency,
    // not the raw input.
    const core::Outcome<BoutiqueCreate> valid = validate(input);
    if (!valid.ok)
        return core::refuse<Boutique>(valid.message);
    return core::accept(insert_boutique(session, *valid.object));
}

core::Outcome<Boutique> update_boutique(db::Session& session, std::int64_t boutique_id, const BoutiqueUpdate& changes)
{
    const core::Outcome<BoutiqueUpdate> valid = validate(changes);
    if (!valid.ok)
        return core::refuse<Boutique>(valid.message);
    db::Transaction tx(session);
    // The stored row is loaded first. The UPDATE writes every identity column, so fields that were
    // not given keep their stored values.
    std::optional<Boutique> boutique = find_boutique(session, boutique_id);
    if (!boutique)
        return core::refuse<Boutique>("Boutique introuvable");
    apply_fields(*boutique, *valid.object);
    // actif can change only through an update; when it is absent, the stored state stays.
    if (valid.object->actif)
        boutique->actif = *valid.object->actif;
    SQLite::Statement update = session.prepare(
        "UPDATE boutiques SET nom = :nom, adresse = :adresse, ville = :ville, telephone = :telephone, "
        "email = :email, code_postal = :code_postal, pays = :pays, code_pays = :code_pays, currency = :currency, "
        "slogan = :slogan, rccm = :rccm, num_contribuable = :num_contribuable, site_web = :site_web, "
        "fne_etablissement = :fne_etablissement, fne_point_vente = :fne_point_vente, actif = :actif WHERE id = :id");
    bind_identity(update, *boutique);
    db::bind(update, ":id", boutique_id);
    update.exec();
    tx.commit();
    return core::accept(std::move(*boutique));
}

bool set_logo_path(db::Session& session, std::int64_t boutique_id, const std::optional<std::string>& logo_path)
{
    db::Transaction tx(session);
    SQLite::Statement update = session.prepare("UPDATE boutiques SET logo_path = :logo_path WHERE id = :id");
    db::bind(update, ":logo_path", logo_path);
    db::bind(update, ":id", boutique_id);
    // exec returns the number of rows changed, so 0 means no shop has that id.
    const bool found = update.exec() > 0;
    tx.commit();
    return found;
}

} // namespace boutique_service
