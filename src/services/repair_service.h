#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/outcome.h"
#include "db/forward.h"
#include "records/client.h"
#include "records/repair.h"
#include "records/repair_photo.h"
#include "records/user.h"
#include "services/scoping.h"

// Repairs: the workflow of a device from intake to delivery (statuses, transitions and their history), the
// components it consumes from stock, its public tracking token, and its deletion. Each writing operation takes the
// caller's session, validates, and writes in one IMMEDIATE transaction with its checks and its journal entry
// inside. Shop scoping is the callers' concern.
namespace repair_service {

inline constexpr int DEFAULT_LIST_LIMIT = 200;
inline constexpr std::string_view REFERENCE_PREFIX = "ORV";
inline constexpr std::string_view DEFAULT_STATUS = "reçu";
inline constexpr std::string_view DEFAULT_PRIORITY = "medium";
inline constexpr std::int64_t DEFAULT_WARRANTY_DAYS = 90;
/// A tracking token is this many lower-case hexadecimal characters.
inline constexpr std::size_t PORTAL_TOKEN_LENGTH = 32;

/// The statuses each status may move to (besides staying where it is), padded with empty codes. `livré` and
/// `annulé` are final.
inline constexpr std::pair<std::string_view, std::array<std::string_view, 3>> TRANSITIONS[] = {
    {"devis", {"reçu", "annulé"}},
    {"reçu", {"diagnostic", "annulé"}},
    {"diagnostic", {"en_cours", "en_attente_pièces", "annulé"}},
    {"en_attente_pièces", {"en_cours", "annulé"}},
    {"en_cours", {"prêt", "annulé"}},
    {"prêt", {"livré", "en_cours"}},
};

bool is_valid_status(std::string_view status);
bool is_valid_priority(std::string_view priority);
/// True when `to` equals `from` or the table lists it for `from`; a status outside the table allows no change.
bool can_transition(std::string_view from, std::string_view to);
/// The statuses `from` may move to, in vocabulary order, without `from` itself.
std::vector<std::string_view> next_statuses(std::string_view from);

/// A new repair. Absent fields take their defaults: status "reçu", priority "medium", warranty 90 days, amounts 0.
struct RepairCreate {
    std::optional<std::int64_t> client_id;
    std::optional<std::string> device_brand;
    std::optional<std::string> device_model;
    std::optional<std::string> serial_number;
    std::optional<std::string> problem_desc;
    std::optional<std::string> priority;
    std::optional<std::string> status;
    std::optional<double> estimated_cost;
    std::optional<double> deposit_amount;
    std::optional<std::int64_t> warranty_days;
    std::optional<std::int64_t> technician_id;
    std::optional<std::int64_t> boutique_id;
};

/// A partial update: only the fields that are set change. The client, the shop and the warranty never change, and
/// a technician can be replaced but not removed.
struct RepairUpdate {
    std::optional<std::string> device_brand;
    std::optional<std::string> device_model;
    std::optional<std::string> serial_number;
    std::optional<std::string> problem_desc;
    std::optional<std::string> diagnostic;
    std::optional<std::string> travaux;
    std::optional<std::string> status;
    std::optional<std::string> priority;
    std::optional<double> estimated_cost;
    std::optional<double> final_cost;
    std::optional<double> deposit_amount;
    std::optional<std::int64_t> technician_id;
};

/// Refuses a missing client, texts over their length and codes outside their vocabulary ("priority invalide
/// ('x'); attendu: low, medium, high, urgent"), each problem named, joined with "; ".
core::Outcome<RepairCreate> validate(RepairCreate input);
/// The same for an update, whose vocabulary refusals name the value only ("status invalide ('x')").
core::Outcome<RepairUpdate> validate(RepairUpdate input);

/// Each criterion applies only when given.
struct RepairFilter {
    /// That shop's repairs only: unlike clients, repairs of no shop are not included.
    std::optional<std::int64_t> boutique_id;
    std::optional<std::string> status;
    std::optional<std::int64_t> client_id;
    std::optional<std::int64_t> technician_id;
    /// One pattern (trimmed), found in the reference, brand, model or serial number, case aside.
    std::string search;
    int limit = DEFAULT_LIST_LIMIT;
    int offset = 0;
};

/// Repairs matching the filter, newest first.
std::vector<records::Repair> list_repairs(db::Session& session, const RepairFilter& filter = {});

/// The clients and technicians of listed repairs, loaded with one query per relation.
struct RepairPeople {
    std::map<std::int64_t, records::Client> clients;
    std::map<std::int64_t, records::User> technicians;
};
RepairPeople people_of(db::Session& session, std::span<const records::Repair> repairs);

/// The repair's history, oldest first.
std::vector<records::RepairHistory> list_history(db::Session& session, std::int64_t repair_id);
/// Adds a history row dated now, in the caller's transaction.
void add_history(db::Session& session, std::int64_t repair_id, const std::string& status, const std::string& note,
    std::optional<std::int64_t> author_id);

/// The repair with that id, without its relations.
std::optional<records::Repair> find_repair(db::Session& session, std::int64_t repair_id);

/// A component row of a repair, with the component's reference and name.
struct UsedComponent {
    records::RepairComponent row;
    std::string reference;
    std::string name;
};

/// The invoice raised from a repair, as the repair shows it.
struct InvoiceLink {
    std::int64_t id = 0;
    std::string reference;
    std::string status;
};

/// A repair with everything its page shows.
struct RepairDetails {
    records::Repair repair;
    std::optional<records::Client> client;
    std::optional<records::User> technician;
    std::vector<records::RepairHistory> history;       // oldest first
    std::vector<UsedComponent> components;             // in the order they were added
    std::optional<InvoiceLink> invoice;
    std::vector<records::RepairPhoto> photos;          // by kind, then oldest first
};

/// The repair with its client, technician, history, components, invoice and photos.
std::optional<RepairDetails> get_repair(db::Session& session, std::int64_t repair_id);

/// Stores a new repair with a fresh "ORV-" reference and the history row "Création". Refuses invalid input, an
/// unknown client ("Client introuvable"), an inactive client ("Ce client est inactif. Réactivez-le d'abord."), an
/// unknown or inactive technician ("Technicien #{id} introuvable ou inactif"), and a write the database refuses
/// ("Erreur lors de la création : {error}", a shop that does not exist for instance).
core::Outcome<records::Repair> create_repair(db::Session& session, RepairCreate input,
    std::optional<std::int64_t> author_id);

/// Sets the supplied fields. A status change must follow the transition table; it writes the history row
/// "Statut : {old} → {new}" and the journal entry "repair.status_changed". The first save as "livré" or "annulé"
/// sets completed_at. Refuses invalid input, an unknown repair ("Réparation introuvable"), an unknown or inactive
/// technician ("Technicien #{id} introuvable"), a transition the table forbids ("Transition non autorisée :
/// '{old}' → '{new}'") and a write the database refuses ("Erreur lors de la mise à jour : {error}").
core::Outcome<records::Repair> update_repair(db::Session& session, std::int64_t repair_id, RepairUpdate changes,
    std::optional<std::int64_t> author_id);

/// The status form: update_repair with the status alone, then, when the trimmed note is not empty, one more
/// history row with the (new) status and the note, in the same transaction. Refuses as update_repair does.
core::Outcome<records::Repair> change_status(db::Session& session, std::int64_t repair_id, const std::string& status,
    const std::string& note, std::optional<std::int64_t> author_id);

/// Consumes `quantity` units of a component (one new row at the component's current price, one stock movement).
/// Refuses a quantity below 1 ("Quantité doit être ≥ 1"), an unknown repair ("Réparation introuvable"), a repair
/// whose invoice is not cancelled ("Impossible d'ajouter des composants : une facture existe déjà ({reference}).
/// Annulez-la d'abord."), an unknown component ("Composant introuvable"), too little stock ("Stock insuffisant ou
/// modifié concurremment ({n} disponible)") and a write the database refuses ("Erreur lors de l'ajout : {error}").
core::Outcome<records::RepairComponent> add_component_to_repair(db::Session& session, std::int64_t repair_id,
    std::int64_t component_id, std::int64_t quantity, std::optional<std::int64_t> user_id);

/// The repair page's component form: an unknown or inactive component changes nothing; a quantity below 1 counts
/// as 1; the units join the repair's row of that component (whose price stays) or a new row priced at
/// `unit_price` when above 0, else at the component's price. Refuses too little stock with the message of
/// add_component_to_repair; an invoice does not block it.
core::Outcome<> use_component_from_page(db::Session& session, std::int64_t repair_id, std::int64_t component_id,
    std::int64_t quantity, double unit_price, std::optional<std::int64_t> user_id);

/// Removes the repair's first row of that component, if any, and gives its units back to the stock.
void remove_component(db::Session& session, std::int64_t repair_id, std::int64_t component_id,
    std::optional<std::int64_t> user_id);

/// The sum of quantity × price at use over the repair's component rows (0 when none).
double total_components_cost(db::Session& session, std::int64_t repair_id);

/// Deletes a repair with its history, component rows, invoice, payments and photo records, gives the consumed units
/// back to the stock and writes the journal entry "repair.deleted", in one transaction; then removes the photo
/// folder. Refuses an unknown repair ("Réparation introuvable").
core::Outcome<> delete_repair(db::Session& session, std::int64_t repair_id, std::optional<std::int64_t> author_id,
    std::optional<std::string> ip_address);

/// The repair whose stored tracking token is exactly that text.
std::optional<records::Repair> find_repair_by_token(db::Session& session, std::string_view token);

/// The repair's public tracking token: the stored one, else the first 32 hexadecimal characters of
/// HMAC-SHA256("portal:{id}") keyed with the secret key, stored (and committed) at once. It never changes after.
std::string get_or_create_token(db::Session& session, const records::Repair& repair);

/// Active users of the role "technicien" or "admin", all shops, by name.
std::vector<records::User> list_technicians(db::Session& session);

/// A repair belongs to its own shop; a repair of no shop takes its client's.
scoping::ShopLinks shop_links(const RepairDetails& details);

} // namespace repair_service
