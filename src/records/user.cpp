#include "records/user.h"

#include "db/registry.h"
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
    using db::Column, db::Kind;
    return db::Table{.name = "users",
        .columns = {
            Column{.name = "id", .kind = Kind::Integer, .nullable = false, .primary_key = true},
            Column{.name = "username", .kind = Kind::Text, .width = 80, .nullable = false, .unique = true,
                .index = true},
            Column{.name = "email", .kind = Kind::Text, .width = 120},
            Column{.name = "hashed_password", .kind = Kind::Text, .width = 255, .nullable = false},
            Column{.name = "role", .kind = Kind::Text, .width = 30, .nullable = false,
                .program_default = std::string_view("technicien")},
            Column{.name = "nom", .kind = Kind::Text, .width = 120},
            Column{.name = "prenom", .kind = Kind::Text, .width = 120},
            Column{.name = "phone", .kind = Kind::Text, .width = 40},
            Column{.name = "actif", .kind = Kind::Boolean, .nullable = false, .program_default = true},
            Column{.name = "lang", .kind = Kind::Text, .width = 5, .nullable = false,
                .program_default = std::string_view("fr"), .database_default = "'fr'"},
            Column{.name = "boutique_id", .kind = Kind::Integer,
                .foreign_key = db::ForeignKey{.table = "boutiques", .on_delete = db::OnDelete::SetNull}},
            Column{.name = "created_at", .kind = Kind::DateTime, .nullable = false, .program_default = db::Now{}},
            Column{.name = "failed_login_count", .kind = Kind::Integer, .nullable = false,
                .program_default = 0LL},
            Column{.name = "locked_until", .kind = Kind::DateTime},
        }};
}

} // namespace records
