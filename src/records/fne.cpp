#include "records/fne.h"

#include "records/columns.h"
#include "records/tables.h"

namespace records {

db::Table fne_certifications_table()
{
    using db::Column, db::Kind, db::OnDelete;
    using namespace columns;
    using namespace std::literals;
    return db::Table{.name = "fne_certifications",
        .columns = {
            id(),
            required(indexed(foreign("invoice_id", "invoices", OnDelete::Cascade))),
            Column{.name = "statut", .kind = Kind::Text, .width = 10, .nullable = false, .program_default = "ok"sv},
            indexed(text("reference_dgi", 60)),
            text("ncc", 40),
            text("qr_url", 255),
            integer("solde_fne"),
            Column{.name = "alerte_stickers", .kind = Kind::Boolean, .nullable = false, .program_default = false},
            Column{.name = "mode", .kind = Kind::Text, .width = 12, .nullable = false, .program_default = "test"sv},
            long_text("erreur"),
            long_text("reponse"),
            stamp("created_at"),
            integer("taux_taxe"),
            text("vendeur", 120),
            Column{.name = "echec_reseau", .kind = Kind::Boolean, .nullable = false, .program_default = false},
        },
        .indexes = {
            // The invoices waiting for a retry are looked for among the network failures only, in invoice order.
            {.name = "ix_fne_certifications_retry", .columns = {"echec_reseau", "invoice_id"}},
        }};
}

} // namespace records
