#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "db/forward.h"
#include "documents/table_export.h"
#include "records/user.h"

// The workshop's data taken out for accounting: clients, repairs, invoices, payments and stock movements, each as
// one table of the rows the user may see (their shop's, with clients' personal data masked for the roles that may
// not see it), written row by row as the database hands them over.
namespace export_service {

inline constexpr std::array<std::string_view, 5> EXPORTERS = {"clients", "repairs", "invoices", "payments", "stock"};

/// What of the workshop a user's export holds.
struct Viewer {
    /// Only this shop's records and those of no shop; nothing: every shop.
    std::optional<std::int64_t> boutique_id;
    bool can_see_pii = false;

    static Viewer of(const records::User& user);
};

bool is_export(std::string_view kind);

/// Writes the kind's header and rows to the writer (without finishing it). A kind outside EXPORTERS is a
/// programming error: std::invalid_argument "Export inconnu : {kind}" (callers check `is_export` first).
void write_export(db::Session& session, std::string_view kind, const Viewer& viewer,
    documents::table_export::TableWriter& writer);

} // namespace export_service
