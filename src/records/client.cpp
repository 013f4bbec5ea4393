#include "records/client.h"

#include "core/text.h"
#include "records/columns.h"
#include "records/tables.h"

namespace records {

std::string Client::display_name() const
{
    if (prenom && !prenom->empty())
        return core::trim(*prenom + " " + nom);
    return nom;
}

db::Table clients_table()
{
    using db::Column, db::Kind, db::OnDelete;
    using namespace columns;
    return db::Table{.name = "clients",
        .columns = {
            id(),
            Column{.name = "nom", .kind = Kind::Text, .width = 120, .nullable = false, .index = true},
            text("prenom", 120),
            Column{.name = "phone", .kind = Kind::Text, .width = 40, .nullable = false, .index = true},
            text("email", 120),
            text("ville", 80),
            text("adresse", 255),
            text("ncc", 40),
            text("notes", 1000),
            Column{.name = "actif", .kind = Kind::Boolean, .nullable = false, .program_default = true},
            indexed(foreign("boutique_id", "boutiques", OnDelete::SetNull)),
            stamp("created_at"),
        },
        .indexes = {
            // The pickers list the most recent clients first.
            {.name = "ix_clients_created_at", .columns = {"created_at"}},
            // The word search reads these columns only: walking this index in name order tests each word without
            // fetching the row, and stops as soon as the page is full.
            {.name = "ix_clients_search", .columns = {"actif", "nom", "prenom", "phone", "boutique_id"}},
            // The dashboard counts a shop's active clients from this index alone.
            {.name = "ix_clients_boutique_active", .columns = {"boutique_id", "actif"}},
        }};
}

} // namespace records
