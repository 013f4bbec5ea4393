/*
 * Writes the station's tables (clients, repairs, invoices, payments, stock movements) as rows for
 * a table export, limited to what a viewer may see. Viewer::of derives the viewer from a user: an
 * optional shop and whether client personal data may be shown. write_export picks the exporter by
 * kind; each exporter writes a header, then runs one query whose WHERE clause comes from shop_rule
 * and whose :shop parameter is bound by prepare, and writes one row per result. Without the
 * personal-data right, names become masked names and contact columns are left empty.
 */
#include "services/export_service.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/text.h"
#include "db/session.h"
#include "db/values.h"
#include "records/client.h"
#include "services/client_service.h"
#include "services/invoice_service.h"
#include "services/permissions.h"
#include "services/scoping.h"

namespace export_service {

namespace {

namespace out = documents::table_export;
using documents::table_export::Row;
using documents::table_export::TableWriter;

// Longest problem description kept in the repair export, passed to core::utf8_prefix.
constexpr std::size_t PROBLEM_LENGTH = 200;

/// The rows of one shop and of no shop, or of every shop: `{column}` is the shop column of the query.
std::string shop_rule(const Viewer& viewer, std::string_view column)
{
    // No shop means the viewer sees every shop, so the condition is always true.
    if (!viewer.boutique_id)
        return "1";
    // Rows with no shop are shown to every shop. Where the column comes from a LEFT JOIN, as
    // r.boutique_id does for invoices and stock movements, a row with no repair has a null shop
    // and so appears for every shop.
    return "(" + std::string(column) + " IS NULL OR " + std::string(column) + " = :shop)";
}

// Binds :shop under the same condition that makes shop_rule emit it, so the placeholder and the
// binding stay in step; every exporter builds its SQL with shop_rule and prepares it here.
SQLite::Statement prepare(db::Session& session, const std::string& sql, const Viewer& viewer)
{
    SQLite::Statement query = session.prepare(sql);
    if (viewer.boutique_id)
        db::bind(query, ":shop", *viewer.boutique_id);
    return query;
}

std::string text_at(SQLite::Statement& query, int index)
{
    return db::read_text(query.getColumn(index));
}

/// A client's name as the viewer may see it, from the id, nom and prenom columns starting at `first`.
std::string client_name(SQLite::Statement& query, int first, const Viewer& viewer)
{
    // A null id means the LEFT JOIN found no client, so the cell is empty rather than a masked
    // name.
    if (query.getColumn(first).isNull())
        return {};
    const std::int64_t id = query.getColumn(first).getInt64();
    // The masked name depends only on the id; nom and prenom are never read for such viewers.
    if (!viewer.can_see_pii)
        return client_service::masked_name(id);
    records::Client client;
    client.nom = text_at(query, first + 1);
    client.prenom = db::read_optional_text(query.getColumn(first + 2));
    return client.display_name();
}

/// A staff member's display name from the nom, prenom and username columns starting at `first`.
std::string staff_name(SQLite::Statement& query, int first)
{
    records::User user;
    user.nom = db::read_optional_text(query.getColumn(first));
    user.prenom = db::read_optional_text(query.getColumn(first + 1));
    user.username = text_at(query, first + 2);
    return user.display_name();
}

void export_clients(db::Session& session, const Viewer& viewer, TableWriter& writer)
{
    // The header order must match the Row built below, cell for cell.
    writer.header({"ID", "Nom", "Prénom", "Téléphone", "Email", "Ville", "Adresse", "Actif", "Boutique ID", "Créé le"});
    SQLite::Statement query = prepare(session,
        "SELECT id, nom, prenom, phone, email, ville, adresse, actif, boutique_id, created_at FROM clients WHERE "
            + shop_rule(viewer, "boutique_id") + " ORDER BY id",
        viewer);
    // Blanks prenom, phone, email, ville and adresse (columns 2 to 6) for viewers without the
    // personal-data right.
    const auto personal = [&](int index) { return out::text(viewer.can_see_pii ? text_at(query, index) : ""); };
    while (query.executeStep()) {
        const std::int64_t id = query.getColumn(0).getInt64();
        // Actif is a flag, non-zero giving "oui"; a null boutique_id gives an empty cell instead
        // of 0.
        const Row row{out::integer(id),
            out::text(viewer.can_see_pii ? text_at(query, 1) : client_service::masked_name(id)), personal(2),
            personal(3), personal(4), personal(5), personal(6),
            out::text(query.getColumn(7).getInt() != 0 ? "oui" : "non"),
            query.getColumn(8).isNull() ? out::text("") : out::integer(query.getColumn(8).getInt64()),
            out::moment(text_at(query, 9))};
        writer.row(row);
    }
}

void export_repairs(db::Session& session, const Viewer& viewer, TableWriter& writer)
{
    writer.header({"Référence", "Client", "Téléphone", "Marque", "Modèle", "Numéro série", "Problème", "Statut",
        "Priorité", "Coût estimé", "Coût final", "Acompte", "Technicien", "Boutique", "Reçu le", "Livré le"});
    // Column indexes used below: 1 to 3 client id, nom, prenom; 4 phone; 14 to 17 technician id,
    // nom, prenom, username; 18 shop name.
    SQLite::Statement query = prepare(session,
        "SELECT r.reference, c.id, c.nom, c.prenom, c.phone, r.device_brand, r.device_model, r.serial_number, "
        "r.problem_desc, r.status, r.priority, r.estimated_cost, r.final_cost, r.deposit_amount, u.id, u.nom, "
        "u.prenom, u.username, b.nom, r.created_at, r.completed_at FROM repairs r "
        "LEFT JOIN clients c ON c.id = r.client_id LEFT JOIN users u ON u.id = r.technician_id "
        "LEFT JOIN boutiques b ON b.id = r.boutique_id WHERE " + shop_rule(viewer, "r.boutique_id")
            + " ORDER BY r.id DESC",
        viewer);
    while (query.executeStep()) {
        // A null final cost and a zero final cost both end up as an empty cell below.
        const double final_cost = query.getColumn(12).isNull() ? 0.0 : query.getColumn(12).getDouble();
        // The technician's id (column 14) being null means no user joined, so staff_name is called
        // only when a technician exists.
        const Row row{out::text(text_at(query, 0)), out::text(client_name(query, 1, viewer)),
            out::text(viewer.can_see_pii ? text_at(query, 4) : ""), out::text(text_at(query, 5)),
            out::text(text_at(query, 6)), out::text(text_at(query, 7)),
            out::text(core::utf8_prefix(text_at(query, 8), PROBLEM_LENGTH)), out::text(text_at(query, 9)),
            out::text(text_at(query, 10)), out::amount(query.getColumn(11).getDouble()),
            final_cost == 0.0 ? out::text("") : out::amount(final_cost), out::amount(query.getColumn(13).getDouble()),
            out::text(query.getColumn(14).isNull() ? "" : staff_name(query, 15)), out::text(text_at(query, 18)),
            out::moment(text_at(query, 19)), out::moment(text_at(query, 20))};
        writer.row(row);
    }
}

void export_invoices(db::Session& session, const Viewer& viewer, TableWriter& writer)
{
    writer.header({"Référence", "Réparation", "Client", "Total", "Payé", "Reste", "Statut", "Date"});
    // The shop filter goes through the invoice's repair, not its client.
    SQLite::Statement query = prepare(session,
        "SELECT i.reference, r.reference, c.id, c.nom, c.prenom, i.total_amount, i.paid_amount, i.status, "
        "i.created_at FROM invoices i LEFT JOIN repairs r ON r.id = i.repair_id "
        "LEFT JOIN clients c ON c.id = i.client_id WHERE " + shop_rule(viewer, "r.boutique_id")
            + " ORDER BY i.id DESC",
        viewer);
    while (query.executeStep()) {
        const double total = query.getColumn(5).getDouble();
        const double paid = query.getColumn(6).getDouble();
        // Reste is derived as total minus paid, e.g. 150 total and 100 paid give 50; an overpaid
        // invoice gives a negative amount.
        const Row row{out::text(text_at(query, 0)), out::text(text_at(query, 1)),
            out::text(client_name(query, 2, viewer)), out::amount(total), out::amount(paid), out::amount(total - paid),
            out::text(text_at(query, 7)), out::moment(text_at(query, 8))};
        writer.row(row);
    }
}

void export_payments(db::Session& session, const Viewer& viewer, TableWriter& writer)
{
    writer.header({"Date", "Facture", "Client", "Méthode", "Référence", "Montant", "Note"});
    // The selected columns and the client join use the alias i, which must be defined by
    // invoice_service::PAYMENT_SHOP_JOINS; the shop column also comes from invoice_service so both
    // exports filter payments alike.
    SQLite::Statement query = prepare(session,
        std::string("SELECT p.created_at, i.reference, c.id, c.nom, c.prenom, p.method, p.reference, p.amount, "
                    "p.note FROM payments AS p")
            + invoice_service::PAYMENT_SHOP_JOINS + " LEFT JOIN clients AS c ON c.id = i.client_id WHERE "
            + shop_rule(viewer, invoice_service::PAYMENT_SHOP) + " ORDER BY p.id DESC",
        viewer);
    while (query.executeStep()) {
        const Row row{out::moment(text_at(query, 0)), out::text(text_at(query, 1)),
            out::text(client_name(query, 2, viewer)), out::text(text_at(query, 5)), out::text(text_at(query, 6)),
            out::amount(query.getColumn(7).getDouble()), out::text(text_at(query, 8))};
        writer.row(row);
    }
}

void export_stock(db::Session& session, const Viewer& viewer, TableWriter& writer)
{
    writer.header({"Date", "Composant", "Référence", "Mouvement", "Type", "Réparation", "Note"});
    // The inner join on components drops movements whose component row is missing; the LEFT JOIN
    // keeps movements with no repair.
    SQLite::Statement query = prepare(session,
        "SELECT m.created_at, k.name, k.reference, m.delta, m.reason, r.reference, m.note FROM stock_movements m "
        "JOIN components k ON k.id = m.component_id LEFT JOIN repairs r ON r.id = m.repair_id WHERE "
            + shop_rule(viewer, "r.boutique_id") + " ORDER BY m.id DESC",
        viewer);
    while (query.executeStep()) {
        // The movement's delta is written as a signed integer, so stock leaving is negative as
        // stored.
        const Row row{out::moment(text_at(query, 0)), out::text(text_at(query, 1)), out::text(text_at(query, 2)),
            out::integer(query.getColumn(3).getInt64()), out::text(text_at(query, 4)), out::text(text_at(query, 5)),
            out::text(text_at(query, 6))};
        writer.row(row);
    }
}

} // namespace

// The shop is the user's effective shop with no shop asked for; the personal-data right depends on
// the role alone.
Viewer Viewer::of(const records::User& user)
{
    return Viewer{.boutique_id = scoping::effective_boutique(user, std::nullopt),
        .can_see_pii = permissions::can_see_client_pii(user.role)};
}

bool is_export(std::string_view kind)
{
    // Only names listed in EXPORTERS are accepted; each one must also have a branch in
    // write_export, or it reaches the throw there.
    return std::find(EXPORTERS.begin(), EXPORTERS.end(), kind) != EXPORTERS.end();
}

void write_export(db::Session& session, std::string_view kind, const Viewer& viewer, TableWriter& writer)
{
    // An unknown kind throws std::invalid_argument naming the kind, so callers should check
    // is_export first.
    if (kind == "clients")
        export_clients(session, viewer, writer);
    else if (kind == "repairs")
        export_repairs(session, viewer, writer);
    else if (kind == "invoices")
        export_invoices(session, viewer, writer);
    else if (kind == "payments")
        export_payments(session, viewer, writer);
    else if (kind == "stock")
        export_stock(session, viewer, writer);
    else
        throw std::invalid_argument("Export inconnu : " + std::string(kind));
}

} // namespace export_service
