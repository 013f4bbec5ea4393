#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/outcome.h"
#include "db/forward.h"
#include "records/component.h"

// Components: the installation's single stock. Validation of the forms and the API, listing with the low-stock
// filter, creation, update, deletion, stock adjustments, the stock's value, the barcode lookup and the movement log.
// Every write is one IMMEDIATE transaction: a quantity and its movement row are committed together or not at all,
// and concurrent changes of one quantity are serialised rather than lost.
namespace component_service {

inline constexpr int DEFAULT_LIST_LIMIT = 500;
inline constexpr int MOVEMENTS_LIMIT = 500;
inline constexpr std::string_view DEFAULT_REASON = "adjust";

/// A new component. `reference` and `name` are required; absent numbers take their defaults.
struct ComponentCreate {
    std::string reference;
    std::string name;
    std::optional<std::string> category;
    std::optional<std::string> description;
    std::int64_t quantity = 0;
    double unit_price = 0.0;
    std::int64_t stock_alert_threshold = 0;
    std::optional<std::string> supplier;
    std::optional<std::string> location;
    std::optional<std::string> barcode;
};

/// A partial update: only the fields that are set change.
struct ComponentUpdate {
    std::optional<std::string> reference;
    std::optional<std::string> name;
    std::optional<std::string> category;
    std::optional<std::string> description;
    std::optional<std::int64_t> quantity;
    std::optional<double> unit_price;
    std::optional<std::int64_t> stock_alert_threshold;
    std::optional<std::string> supplier;
    std::optional<std::string> location;
    std::optional<std::string> barcode;
    std::optional<bool> actif;
};

/// A stock adjustment: a signed change of the quantity, never 0.
struct StockMovementCreate {
    std::int64_t component_id = 0;
    std::int64_t delta = 0;
    /// Stored as given; an empty one stands for DEFAULT_REASON.
    std::string reason = std::string(DEFAULT_REASON);
    std::optional<std::string> note;
    std::optional<std::int64_t> repair_id;
};

/// Checks the lengths ("reference : champ obligatoire; name : 180 caractères maximum").
core::Outcome<ComponentCreate> validate(ComponentCreate input);
/// The same for an update, where every field is optional; `reference` and `name` may not be given blank.
core::Outcome<ComponentUpdate> validate(ComponentUpdate input);
/// Refuses a delta of 0 ("delta doit être différent de zéro"), a note over 255 characters and a reason over 40.
core::Outcome<StockMovementCreate> validate(StockMovementCreate input);

struct ComponentFilter {
    /// One pattern (trimmed), found in the reference, name or category, case aside.
    std::string search;
    /// Only the components whose quantity is at or below their alert threshold.
    bool only_low_stock = false;
    int limit = DEFAULT_LIST_LIMIT;
    int offset = 0;
};

/// Active components matching the filter, by name.
std::vector<records::Component> list_components(db::Session& session, const ComponentFilter& filter = {});
/// A component as a picker lists it.
struct ComponentChoice {
    std::int64_t id = 0;
    std::string reference;
    std::string name;
};

/// Every active component by name, as pickers list them: three columns rather than whole records.
std::vector<ComponentChoice> list_component_choices(db::Session& session);
/// The component with that id, active or not.
std::optional<records::Component> get_component(db::Session& session, std::int64_t component_id);
/// The components of those ids in the order given, each once per mention; ids that do not exist are skipped.
std::vector<records::Component> components_in_order(db::Session& session, std::span<const std::int64_t> ids);
/// The active components whose name, reference or barcode holds the text (ASCII case aside), the most in stock
/// first, then by name; at most `limit`. What the counter's search offers.
std::vector<records::Component> search_components(db::Session& session, std::string_view text, int limit);
/// The active component whose barcode is exactly that code.
std::optional<records::Component> find_by_barcode(db::Session& session, std::string_view code);

/// Stores a new component (validated here) and, for a quantity above 0, its movement "in" "Création composant".
/// Refuses a reference already used ("Référence '{reference}' déjà utilisée") and a barcode already carried
/// ("Code-barres '{barcode}' déjà utilisé").
core::Outcome<records::Component> create_component(db::Session& session, ComponentCreate input);
/// Sets every supplied field; a new quantity also writes the movement "adjust" of the difference, "Ajustement
/// manuel via update". Refuses an unknown id ("Composant introuvable"), invalid values, and a barcode or reference
/// that another component carries.
core::Outcome<records::Component> update_component(db::Session& session, std::int64_t component_id,
    ComponentUpdate changes);
/// Deletes a component with its movements; sale lines keep their text without the link. Refuses an unknown id
/// ("Produit introuvable") and a component used by repairs ("Impossible : produit utilisé dans {n} réparation(s).
/// Désactivez-le plutôt que de le supprimer.").
core::Outcome<> delete_component(db::Session& session, std::int64_t component_id);
/// Changes the quantity by the delta and records the movement with the user. Refuses invalid values, an unknown
/// component ("Composant introuvable") and a change below zero ("Stock insuffisant ({quantity} disponibles)").
core::Outcome<records::StockMovement> adjust_stock(db::Session& session, StockMovementCreate input,
    std::optional<std::int64_t> user_id);

enum class Counted { ActiveOnly, All };

struct StockValue {
    double valeur = 0.0;         // sum of quantity × unit price
    std::int64_t references = 0; // number of components
    std::int64_t pieces = 0;     // sum of quantities
};

/// The value of the stock, over the active components or all of them.
StockValue stock_value(db::Session& session, Counted counted = Counted::ActiveOnly);

struct MovementFilter {
    core::DateTime since{};
    std::optional<std::int64_t> component_id;
    /// Exact reason.
    std::optional<std::string> reason;
    int limit = MOVEMENTS_LIMIT;
};

/// A movement with what the log shows beside it.
struct MovementEntry {
    records::StockMovement movement;
    std::string component_reference;
    std::string component_name;
    std::optional<std::string> user_name;         // the author's display name, when known
    std::optional<std::string> repair_reference;  // the repair's reference, when there is one
};

/// Movements created since the filter's time, newest first, with their component, author and repair.
std::vector<MovementEntry> list_movements(db::Session& session, const MovementFilter& filter);

} // namespace component_service
