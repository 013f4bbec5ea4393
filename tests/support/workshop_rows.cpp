#include "support/workshop_rows.h"

#include <stdexcept>
#include <utility>

#include "core/clock.h"
#include "core/outcome.h"
#include "db/session.h"
#include "db/values.h"
#include "services/boutique_service.h"
#include "services/client_service.h"
#include "services/user_service.h"

namespace support {

namespace {

/// The created object; a refusal fails the running test with the service's message.
template <class T>
T created_or_throw(core::Outcome<T> outcome, const std::string& what)
{
    if (!outcome.ok)
        throw std::runtime_error(what + " refused: " + outcome.message);
    return std::move(*outcome.object);
}

} // namespace

records::Boutique add_boutique(const std::string& nom)
{
    boutique_service::BoutiqueCreate input;
    input.nom = nom;
    return add_boutique(input);
}

records::Boutique add_boutique(const boutique_service::BoutiqueCreate& input)
{
    db::Session session;
    return created_or_throw(boutique_service::create_boutique(session, input), "shop " + input.nom.value_or(""));
}

records::User create_user(const std::string& username, const std::string& role, const std::string& password,
    std::optional<std::int64_t> boutique_id)
{
    const user_service::UserCreate input{
        .username = username, .password = password, .role = role, .boutique_id = boutique_id};
    db::Session session;
    return created_or_throw(user_service::create_user(session, input), "account " + username);
}

records::Client create_client(const std::string& nom, const std::string& phone,
    std::optional<std::int64_t> boutique_id, std::optional<std::string> prenom)
{
    return create_client(client_service::ClientCreate{
        .nom = nom, .prenom = std::move(prenom), .phone = phone, .boutique_id = boutique_id});
}

records::Client create_client(const client_service::ClientCreate& input)
{
    db::Session session;
    return created_or_throw(client_service::create_client(session, input), "client " + input.nom);
}

std::int64_t add_repair(const RepairRow& row)
{
    db::Session session;
    db::Transaction tx(session);
    SQLite::Statement insert = session.prepare(
        "INSERT INTO repairs (reference, client_id, boutique_id, status, priority, estimated_cost, deposit_amount, "
        "warranty_days, created_at, updated_at) VALUES (:reference, :client_id, :boutique_id, :status, 'medium', 0.0, "
        "0.0, 90, :now, :now)");
    db::bind(insert, ":reference", row.reference);
    db::bind(insert, ":client_id", row.client_id);
    db::bind(insert, ":boutique_id", row.boutique_id);
    db::bind(insert, ":status", row.status);
    db::bind(insert, ":now", core::now_utc());
    insert.exec();
    const std::int64_t repair_id = session.last_insert_id();
    SQLite::Statement history = session.prepare(
        "INSERT INTO repair_history (repair_id, status, note, created_at) VALUES (:id, :status, 'Création', :now)");
    db::bind(history, ":id", repair_id);
    db::bind(history, ":status", row.status);
    db::bind(history, ":now", core::now_utc());
    history.exec();
    tx.commit();
    return repair_id;
}

std::int64_t add_invoice(const InvoiceRow& row)
{
    db::Session session;
    db::Transaction tx(session);
    SQLite::Statement insert = session.prepare(
        "INSERT INTO invoices (reference, repair_id, client_id, total_amount, paid_amount, status, created_at, "
        "updated_at) VALUES (:reference, :repair_id, :client_id, :total, :paid, :status, :now, :now)");
    db::bind(insert, ":reference", row.reference);
    db::bind(insert, ":repair_id", row.repair_id);
    db::bind(insert, ":client_id", row.client_id);
    db::bind(insert, ":total", row.total_amount);
    db::bind(insert, ":paid", row.paid_amount);
    db::bind(insert, ":status", row.status);
    db::bind(insert, ":now", core::now_utc());
    insert.exec();
    const std::int64_t invoice_id = session.last_insert_id();
    if (row.paid_amount > 0) {
        SQLite::Statement payment = session.prepare(
            "INSERT INTO payments (invoice_id, amount, method, created_at) VALUES (:id, :amount, 'cash', :now)");
        db::bind(payment, ":id", invoice_id);
        db::bind(payment, ":amount", row.paid_amount);
        db::bind(payment, ":now", core::now_utc());
        payment.exec();
    }
    tx.commit();
    return invoice_id;
}

std::int64_t add_component(const ComponentRow& row)
{
    db::Session session;
    SQLite::Statement insert = session.prepare(
        "INSERT INTO components (reference, name, quantity, unit_price, stock_alert_threshold, actif, created_at, "
        "updated_at) VALUES (:reference, :name, :quantity, :unit_price, 0, :actif, :now, :now)");
    db::bind(insert, ":reference", row.reference);
    db::bind(insert, ":name", row.name);
    db::bind(insert, ":quantity", row.quantity);
    db::bind(insert, ":unit_price", row.unit_price);
    db::bind(insert, ":actif", row.actif);
    db::bind(insert, ":now", core::now_utc());
    insert.exec();
    return session.last_insert_id();
}

std::int64_t count_rows(const std::string& table, const std::string& column, std::int64_t value)
{
    db::Session session;
    // Table and column names come from the test's own code, never from input.
    SQLite::Statement query = session.prepare("SELECT COUNT(*) FROM " + table + " WHERE " + column + " = :value");
    db::bind(query, ":value", value);
    query.executeStep();
    return query.getColumn(0).getInt64();
}

} // namespace support
