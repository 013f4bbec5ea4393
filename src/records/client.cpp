#include "records/client.h"

#include "records/columns.h"
#include "records/tables.h"

namespace records {

namespace {

std::string trim_blanks(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

std::string Client::display_name() const
{
    if (prenom && !prenom->empty())
        return trim_blanks(*prenom + " " + nom);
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
            // The pickers list the most recent clients first.
            indexed(stamp("created_at")),
        },
        // The word search reads these columns only: walking this index in name order tests each word without
        // fetching the row, and stops as soon as the page is full.
        .indexes = {{.name = "ix_clients_search", .columns = {"actif", "nom", "prenom", "phone", "boutique_id"}}}};
}

} // namespace records
