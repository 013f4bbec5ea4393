#include "records/user.h"

#include "db/registry.h"
#include "records/columns.h"
#include "records/tables.h"

namespace records {

std::string User::display_name() const
{
    const std::string family = nom.value_or("");
    const std::string first = prenom.value_or("");
    if (!first.empty() && !family.empty())
        return first + " " + family;
    if (!family.empty())
        return family;
    return username;
}

db::Table users_table()
{
    using db::Column, db::Kind, db::OnDelete;
    using namespace columns;
    using namespace std::literals;
    return db::Table{.name = "users",
        .columns = {
            id(),
            Column{.name = "username", .kind = Kind::Text, .width = 80, .nullable = false, .unique = true,
                .index = true},
            text("email", 120),
            Column{.name = "hashed_password", .kind = Kind::Text, .width = 255, .nullable = false},
            Column{.name = "role", .kind = Kind::Text, .width = 30, .nullable = false,
                .program_default = "technicien"sv},
            text("nom", 120),
            text("prenom", 120),
            text("phone", 40),
            Column{.name = "actif", .kind = Kind::Boolean, .nullable = false, .program_default = true},
            Column{.name = "lang", .kind = Kind::Text, .width = 5, .nullable = false,
                .program_default = "fr"sv, .database_default = "'fr'"},
            foreign("boutique_id", "boutiques", OnDelete::SetNull),
            stamp("created_at"),
            Column{.name = "failed_login_count", .kind = Kind::Integer, .nullable = false,
                .program_default = 0LL},
            datetime("locked_until"),
        }};
}

} // namespace records
