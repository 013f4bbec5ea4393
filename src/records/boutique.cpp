#include "records/boutique.h"

#include "records/columns.h"
#include "records/tables.h"

namespace records {

db::Table boutiques_table()
{
    using db::Column, db::Kind;
    using namespace columns;
    return db::Table{.name = "boutiques",
        .columns = {
            id(),
            Column{.name = "nom", .kind = Kind::Text, .width = 120, .nullable = false},
            text("adresse", 255),
            text("ville", 80),
            text("telephone", 40),
            text("email", 120),
            text("code_postal", 20),
            text("pays", 2),
            text("code_pays", 8),
            text("currency", 8),
            text("logo_path", 255),
            text("slogan", 200),
            text("rccm", 80),
            text("num_contribuable", 80),
            text("site_web", 120),
            text("fne_etablissement", 120),
            text("fne_point_vente", 120),
            Column{.name = "actif", .kind = Kind::Boolean, .nullable = false, .program_default = true},
            stamp("created_at"),
            text("printer_kind", 20),
            text("printer_target", 120),
            integer("printer_width"),
            integer("printer_codepage"),
            text("printer_bridge_url", 200),
            text("printer_bridge_token", 120),
            integer("printer_cols"),
            text("printer_header", 200),
            text("printer_footer", 200),
            Column{.name = "printer_logo", .kind = Kind::Boolean, .nullable = false, .program_default = false,
                .database_default = "0"},
            text("etiquette_garantie", 40),
            integer("garantie_jours"),
            Column{.name = "prevenir_pret_auto", .kind = Kind::Boolean, .nullable = false, .program_default = false,
                .database_default = "0"},
        }};
}

} // namespace records
