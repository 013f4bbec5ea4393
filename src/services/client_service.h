#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/outcome.h"
#include "db/forward.h"
#include "records/client.h"
#include "services/scoping.h"

// Clients: validation of the forms and the API, listing and search, creation, update, deactivation or deletion,
// and the per-client statistics shown beside them.
namespace client_service {

inline constexpr int DEFAULT_LIST_LIMIT = 200;
/// What roles outside CAN_SEE_CLIENT_PII see instead of a telephone: eight bullets (U+2022).
inline constexpr std::string_view MASKED_PHONE = "••••••••";

/// The taxpayer number as stored: white-space runs collapsed to one blank, ends trimmed, upper-cased; absent when
/// that leaves nothing or the word "NONE" (an empty number would make the tax platform reject the invoice).
std::optional<std::string> normaliser_ncc(std::optional<std::string> value);
/// Absent for a value that reads "None" once trimmed (pages that echoed a missing value); any other value as is.
std::optional<std::string> sans_none_texte(std::optional<std::string> value);

/// A new client. `nom` and `phone` are required; the other fields are optional.
struct ClientCreate {
    std::string nom;
    std::optional<std::string> prenom;
    std::string phone;
    std::optional<std::string> email;
    std::optional<std::string> ville;
    std::optional<std::string> adresse;
    std::optional<std::string> ncc;
    std::optional<std::string> notes;
    std::optional<std::int64_t> boutique_id;
};

/// A partial update: only the fields that are set change.
struct ClientUpdate {
    std::optional<std::string> nom;
    std::optional<std::string> prenom;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::optional<std::string> ville;
    std::optional<std::string> adresse;
    std::optional<std::string> ncc;
    std::optional<std::string> notes;
    std::optional<bool> actif;
    std::optional<std::int64_t> boutique_id;
};

/// Checks the lengths of the values as submitted, then applies the normalisers. Refuses with a text naming each
/// faulty field ("nom : champ obligatoire; phone : 40 caractères maximum").
core::Outcome<ClientCreate> validate(ClientCreate input);
/// The same for an update, where every field is optional and no minimum applies.
core::Outcome<ClientUpdate> validate(ClientUpdate input);

/// A client as shown to the roles that may see personal data (every field of the record).
using ClientOut = records::Client;

/// A client as shown to the other roles: no personal data, a name made of the id.
struct ClientOutMasked {
    std::int64_t id = 0;
    std::string nom;                     // "Client #{id}"
    std::optional<std::string> prenom;   // always absent
    std::string phone;                   // MASKED_PHONE
    std::optional<std::string> email;    // always absent
    std::optional<std::string> ville;
    std::optional<std::string> adresse;  // always absent
    std::optional<std::string> notes;    // always absent
    bool actif = true;
    std::optional<std::int64_t> boutique_id;
    core::DateTime created_at{};

    static ClientOutMasked from_client(const records::Client& client);
};

/// "Client #{id}", the name of a client for the roles that may not see personal data.
std::string masked_name(std::int64_t client_id);

enum class ClientOrder { ByName, RecentFirst };

struct ClientFilter {
    /// That shop's clients plus the clients of no shop; every client when absent.
    std::optional<std::int64_t> boutique_id;
    /// Words separated by white space; each must be found in the name, first name or telephone (case aside).
    std::string search;
    int limit = DEFAULT_LIST_LIMIT;
    int offset = 0;
    ClientOrder order = ClientOrder::ByName;
};

/// Active clients matching the filter, by name (then id) or newest first.
std::vector<records::Client> list_clients(db::Session& session, const ClientFilter& filter = {});
/// The client with that id, active or not.
std::optional<records::Client> get_client(db::Session& session, std::int64_t client_id);
/// The clients with those ids, active or not, by id, with one query; ids of no client are left out.
std::map<std::int64_t, records::Client> find_clients(db::Session& session, std::span<const std::int64_t> client_ids);

/// Stores a new client (validated here). Refuses invalid values and a shop that does not exist.
core::Outcome<records::Client> create_client(db::Session& session, ClientCreate input);
/// The optional fields that an edit form can empty; `nom` and `phone` can never be emptied.
enum class ClearableField { Ncc, Prenom, Email, Ville, Adresse, Notes };
inline constexpr ClearableField CLEARABLE_FIELDS[] = {ClearableField::Ncc, ClearableField::Prenom,
    ClearableField::Email, ClearableField::Ville, ClearableField::Adresse, ClearableField::Notes};
/// The form and column name of a clearable field ("ncc", "prenom", ...).
std::string_view field_name(ClearableField field);

/// Sets every supplied field (validated here), then empties the fields of `clear`, in one transaction. Refuses an
/// unknown id ("Client introuvable"), invalid values and a shop that does not exist.
core::Outcome<records::Client> update_client(db::Session& session, std::int64_t client_id, ClientUpdate changes,
    std::span<const ClearableField> clear = {});

enum class Deletion {
    Deactivate,      // the client leaves lists and pickers and keeps everything
    Force,           // deleted for good, refused while repairs point to it
    ForceWithCascade // deleted for good with its repairs, their invoices, payments, history and photos
};

/// Deactivates or deletes a client. Refuses an unknown id ("Client introuvable") and a forced deletion without
/// cascade while repairs point to the client ("Impossible : {n} réparation(s) rattachée(s)"). A deletion writes
/// the audit entry "client.deleted" in the same transaction and then removes the repairs' photo folders.
core::Outcome<> delete_client(db::Session& session, std::int64_t client_id, Deletion mode,
    std::optional<std::int64_t> author_id, std::optional<std::string> ip_address);

struct ClientStats {
    std::int64_t nb_repairs = 0;   // every repair of the client, any status, any shop
    double total_depense = 0.0;    // paid on the client's invoices that are not cancelled
};

/// The statistics of one client (zeros for an unknown id).
ClientStats client_stats(db::Session& session, std::int64_t client_id);
/// The statistics of many clients with one grouped query; every requested id has an entry.
std::map<std::int64_t, ClientStats> client_stats_for(db::Session& session, std::span<const std::int64_t> client_ids);

} // namespace client_service

namespace records {

/// A client belongs to its own shop only.
scoping::ShopLinks shop_links(const Client& client);

} // namespace records
