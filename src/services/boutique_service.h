#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/outcome.h"
#include "db/forward.h"
#include "records/boutique.h"

// Shops: the records, their validation and their computed currency and phone prefix.
namespace boutique_service {

/// The shop fields that the shop form and the API may set, as received; an absent field is not given.
struct BoutiqueFields {
    std::optional<std::string> nom;
    std::optional<std::string> adresse;
    std::optional<std::string> ville;
    std::optional<std::string> telephone;
    std::optional<std::string> email;
    std::optional<std::string> code_postal;
    std::optional<std::string> pays;
    std::optional<std::string> code_pays;
    std::optional<std::string> currency;
    std::optional<std::string> slogan;
    std::optional<std::string> rccm;
    std::optional<std::string> num_contribuable;
    std::optional<std::string> site_web;
    std::optional<std::string> fne_etablissement;
    std::optional<std::string> fne_point_vente;
};

/// A new shop: `nom` is required; the shop starts active.
struct BoutiqueCreate : BoutiqueFields {};

/// Changes to a shop: only the given fields change.
struct BoutiqueUpdate : BoutiqueFields {
    std::optional<bool> actif;
};

/// One field of the shop form and of the API's shop bodies: its name and its length limit.
struct BoutiqueField {
    std::string_view name;
    std::optional<std::string> BoutiqueFields::*member;
    std::size_t max_length;
};

/// Every field, in the order of the shop form.
inline constexpr BoutiqueField BOUTIQUE_FIELDS[] = {
    {"nom", &BoutiqueFields::nom, 120},
    {"slogan", &BoutiqueFields::slogan, 200},
    {"adresse", &BoutiqueFields::adresse, 255},
    {"ville", &BoutiqueFields::ville, 80},
    {"code_postal", &BoutiqueFields::code_postal, 20},
    {"telephone", &BoutiqueFields::telephone, 40},
    {"email", &BoutiqueFields::email, 120},
    {"site_web", &BoutiqueFields::site_web, 120},
    {"pays", &BoutiqueFields::pays, 2},
    {"code_pays", &BoutiqueFields::code_pays, 8},
    {"currency", &BoutiqueFields::currency, 8},
    {"rccm", &BoutiqueFields::rccm, 80},
    {"num_contribuable", &BoutiqueFields::num_contribuable, 80},
    {"fne_etablissement", &BoutiqueFields::fne_etablissement, 120},
    {"fne_point_vente", &BoutiqueFields::fne_point_vente, 120},
};

/// A shop's stored values as fields (the values a form about the shop starts from).
BoutiqueFields fields_of(const records::Boutique& boutique);

std::optional<records::Boutique> find_boutique(db::Session& session, std::int64_t boutique_id);
/// True when a shop has that id, active or not.
bool boutique_exists(db::Session& session, std::int64_t boutique_id);
/// Every shop, ordered by id.
std::vector<records::Boutique> list_boutiques(db::Session& session);
/// The active shops, ordered by name (the lists that attach users and clients to a shop).
std::vector<records::Boutique> list_active_boutiques(db::Session& session);
/// The first shop created (lowest id), nothing when there is none.
std::optional<records::Boutique> first_boutique(db::Session& session);

/// The shop's currency when set, otherwise the default currency of the general settings.
std::string effective_currency(const records::Boutique& boutique);
/// The shop's phone prefix when set; else the prefix of its country when known; else the default prefix.
std::string effective_country_code(const records::Boutique& boutique);

/// The values normalised (country and currency upper-cased, phone prefix as "+digits", tax-platform labels
/// trimmed, an empty e-mail or label meaning none), or a refusal whose text names each faulty field.
core::Outcome<BoutiqueCreate> validate(const BoutiqueCreate& input);
core::Outcome<BoutiqueUpdate> validate(const BoutiqueUpdate& input);

/// Inserts an active shop with the given fields as they are (the caller has validated them), committed.
records::Boutique insert_boutique(db::Session& session, const BoutiqueFields& fields);
/// The first-run wizard's shop: inserted as insert_boutique does, unless a shop exists already; the check and the
/// insertion are one transaction, so that a form posted twice, or by two browsers at once, creates one shop.
/// The shop created, or nothing when there was one.
std::optional<records::Boutique> create_first_boutique(db::Session& session, const BoutiqueFields& fields);
/// Validates and inserts an active shop, committed. Refuses invalid values with the validation text.
core::Outcome<records::Boutique> create_boutique(db::Session& session, const BoutiqueCreate& input);
/// Validates and copies every given field onto the shop, committed. Refuses an unknown id with
/// "Boutique introuvable" and invalid values with the validation text.
core::Outcome<records::Boutique> update_boutique(db::Session& session, std::int64_t boutique_id,
    const BoutiqueUpdate& changes);
/// Records where the shop's logo file is (nothing: no logo), committed; false for an unknown id.
bool set_logo_path(db::Session& session, std::int64_t boutique_id, const std::optional<std::string>& logo_path);

} // namespace boutique_service
