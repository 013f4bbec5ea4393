// orva-seed: fills a data directory with a large, realistic workshop for benchmarks and demonstrations.
//
//   orva-seed [DATA_DIR]        (default: ORVA_DATA_DIR, then the usual data directory rule)
//
// Three shops, staff accounts (password ORVA_SEED_PASSWORD, default "orva-bench-2024"), 50 000 clients with
// French and Ivorian names, 2 000 components, 200 000 repairs with the history of their way through the workflow,
// the parts used by some of them, invoices and payments for the finished ones, and 20 000 stock movements over the
// last year.
// Everything goes in through the database in one transaction with prepared statements reused, and a fixed
// random seed makes two runs identical. A database that already holds clients is left alone.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <random>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/clock.h"
#include "core/config.h"
#include "db/schema.h"
#include "db/session.h"
#include "records/tables.h"
#include "db/values.h"
#include "services/user_service.h"

namespace {

using namespace std::chrono_literals;

constexpr int CLIENT_COUNT = 50'000;
constexpr int REPAIR_COUNT = 200'000;
constexpr int COMPONENT_COUNT = 2'000;
constexpr int MOVEMENT_COUNT = 20'000;
constexpr const char* DEFAULT_PASSWORD = "orva-bench-2024";

constexpr std::array SHOPS = {"ORVA Plateau", "ORVA Yopougon", "ORVA Bouaké"};
constexpr std::array SURNAMES = {"Kouassi", "Koné", "Traoré", "Yao", "Kouamé", "Bamba", "Ouattara", "Diabaté",
    "Coulibaly", "Konan", "N'Guessan", "Touré", "Cissé", "Diallo", "Soro", "Fofana", "Sangaré", "Aka", "Kouadio",
    "Brou", "Koffi", "Assi", "Tanoh", "Gnagne", "Dosso", "Keita", "Camara", "Sylla", "Doumbia", "Kaboré",
    "Martin", "Bernard", "Dubois", "Durand", "Lefèvre", "Moreau", "Laurent", "Simon", "Michel", "Garnier",
    "Faure", "Rousseau", "Blanc", "Guérin", "Muller", "Bonnet", "Chevalier", "François", "Legrand", "Gauthier"};
constexpr std::array FIRST_NAMES = {"Awa", "Aminata", "Fatou", "Mariam", "Adjoua", "Affoué", "Akissi", "Amenan",
    "Ahou", "Salimata", "Aïcha", "Kadiatou", "Koffi", "Kouakou", "Yao", "Kouamé", "Moussa", "Ibrahim", "Seydou",
    "Drissa", "Lassina", "Souleymane", "Yves", "Serge", "Jean", "Marie", "Pierre", "Sophie", "Claire", "Éric",
    "Hélène", "Joël", "Émilie", "Arnaud", "Céline", "Thierry", "Nadège", "Franck", "Roseline", "Désiré"};
constexpr std::array TOWNS = {"Abidjan", "Abidjan", "Abidjan", "Bouaké", "Yamoussoukro", "San-Pédro", "Daloa",
    "Korhogo", "Man", "Gagnoa", "Grand-Bassam", "Divo"};
constexpr std::array DISTRICTS = {"Cocody", "Plateau", "Yopougon", "Marcory", "Treichville", "Adjamé", "Abobo",
    "Koumassi", "Port-Bouët", "Riviera"};
constexpr std::array BRANDS = {"Samsung", "Apple", "Tecno", "Infinix", "Itel", "Xiaomi", "Huawei", "Oppo",
    "HP", "Lenovo", "Dell"};
constexpr std::array MODELS = {"Galaxy A14", "Galaxy S21", "iPhone 11", "iPhone 13", "Spark 10", "Camon 20",
    "Hot 30", "Note 12", "A70", "Redmi 12", "P30 Lite", "Reno 8", "Pavilion 15", "ThinkPad T480", "Latitude 5490"};
constexpr std::array PROBLEMS = {"Écran cassé", "Ne charge plus", "Batterie gonflée", "Pas de son",
    "Tombé dans l'eau", "Redémarre en boucle", "Caméra floue", "Connecteur de charge abîmé", "Clavier HS",
    "Mot de passe oublié"};
// Weighted towards finished work, as in a shop that has been open a few years.
constexpr std::array STATUSES = {"livré", "livré", "livré", "livré", "livré", "prêt", "prêt", "en_cours",
    "diagnostic", "reçu", "reçu", "en_attente_pièces", "annulé", "devis"};
constexpr std::string_view SYMBOLS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::array PARTS = {"Écran", "Vitre tactile", "Batterie", "Connecteur de charge", "Nappe", "Caméra arrière",
    "Haut-parleur", "Micro", "Coque arrière", "Bouton power", "Clavier", "Disque SSD", "Chargeur", "Câble USB-C",
    "Protection verre trempé"};
constexpr std::array PART_CATEGORIES = {"Écrans", "Écrans", "Batteries", "Connectique", "Nappes", "Caméras", "Audio",
    "Audio", "Coques", "Boutons", "Claviers", "Stockage", "Accessoires", "Accessoires", "Accessoires"};
constexpr std::array SUPPLIERS = {"Shenzhen Parts Co", "Abidjan Mobile Pièces", "Adjamé Gros", "Dubaï Telecom"};

/// The statuses a repair went through to reach its own, from its intake (a quote stays a quote).
std::vector<std::string_view> way_to(std::string_view status)
{
    if (status == "devis")
        return {"devis"};
    if (status == "annulé")
        return {"reçu", "annulé"};
    static constexpr std::array MAIN_LINE = {"reçu", "diagnostic", "en_cours", "prêt", "livré"};
    if (status == "en_attente_pièces")
        return {"reçu", "diagnostic", "en_attente_pièces"};
    std::vector<std::string_view> way;
    for (const std::string_view step : MAIN_LINE) {
        way.push_back(step);
        if (step == status)
            break;
    }
    return way;
}

class Seeder {
public:
    explicit Seeder(db::Session& session) : m_session(session), m_random(20240601) {}

    std::vector<std::int64_t> add_shops();
    void add_clients(std::span<const std::int64_t> shops);
    /// Each shop's technician is at the same position as the shop.
    void add_repairs(std::span<const std::int64_t> shops, std::span<const std::int64_t> technicians);
    /// The catalogue of parts and accessories; a few withdrawn.
    void add_components();
    /// Movements of the last year: receptions, adjustments, parts used by repairs and counter sales.
    void add_movements(std::span<const std::int64_t> users);

    int invoices() const { return m_invoices; }
    int history_rows() const { return m_history_rows; }
    int component_rows() const { return m_component_rows; }

private:
    struct ClientRow {
        std::int64_t id;
        std::optional<std::int64_t> boutique_id;
        core::DateTime created_at;
    };

    template <class Items>
    auto pick(const Items& items)
    {
        return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(m_random)];
    }
    bool chance(double probability) { return std::bernoulli_distribution(probability)(m_random); }
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    std::string phone();
    std::size_t shop_of(const ClientRow& client, std::span<const std::int64_t> shops);
    std::string reference(std::string_view prefix, std::unordered_set<std::string>& taken);
    core::DateTime moment_after(core::DateTime start);
    void add_invoice(std::int64_t repair_id, const ClientRow& client, core::DateTime at, std::string_view status);
    void add_history(std::int64_t repair_id, std::string_view status, core::DateTime created_at,
        std::optional<std::int64_t> author);
    void add_parts(std::int64_t repair_id, core::DateTime at);

    db::Session& m_session;
    std::mt19937_64 m_random;
    std::vector<ClientRow> m_clients;
    std::unordered_set<std::string> m_repair_references;
    std::unordered_set<std::string> m_invoice_references;
    std::vector<std::int64_t> m_repair_ids;
    std::vector<std::int64_t> m_component_ids;
    std::optional<SQLite::Statement> m_insert_invoice;
    std::optional<SQLite::Statement> m_insert_payment;
    std::optional<SQLite::Statement> m_insert_history;
    std::optional<SQLite::Statement> m_insert_part;
    int m_invoices = 0;
    int m_history_rows = 0;
    int m_component_rows = 0;
};

std::string Seeder::phone()
{
    static constexpr std::array PREFIXES = {"01", "05", "07", "07", "07"};
    std::string number = pick(PREFIXES);
    for (int i = 0; i < 8; ++i)
        number += static_cast<char>('0' + between(0, 9));
    return number.substr(0, 2) + " " + number.substr(2, 2) + " " + number.substr(4, 2) + " " + number.substr(6, 2) +
           " " + number.substr(8, 2);
}

std::string Seeder::reference(std::string_view prefix, std::unordered_set<std::string>& taken)
{
    for (;;) {
        std::string candidate(prefix);
        candidate += '-';
        for (int i = 0; i < 4; ++i)
            candidate += pick(SYMBOLS);
        if (taken.insert(candidate).second)
            return candidate;
    }
}

/// A moment between `start` and now, so that records are spread over the shop's life.
core::DateTime Seeder::moment_after(core::DateTime start)
{
    const long long span = std::chrono::duration_cast<std::chrono::seconds>(core::now_utc() - start).count();
    return start + std::chrono::seconds(std::uniform_int_distribution<long long>(0, std::max(span, 1LL))(m_random));
}

std::vector<std::int64_t> Seeder::add_shops()
{
    SQLite::Statement insert = m_session.prepare(
        "INSERT INTO boutiques (nom, ville, telephone, pays, code_pays, currency, actif, printer_logo, created_at) "
        "VALUES (:nom, :ville, :telephone, 'Côte d''Ivoire', '+225', 'XOF', 1, 0, :now)");
    std::vector<std::int64_t> ids;
    for (const char* nom : SHOPS) {
        db::bind(insert, ":nom", nom);
        db::bind(insert, ":ville", std::string(nom).ends_with("Bouaké") ? "Bouaké" : "Abidjan");
        db::bind(insert, ":telephone", phone());
        db::bind(insert, ":now", core::now_utc() - std::chrono::days(3 * 365));
        insert.exec();
        insert.reset();
        ids.push_back(m_session.last_insert_id());
    }
    return ids;
}

void Seeder::add_clients(std::span<const std::int64_t> shops)
{
    SQLite::Statement insert = m_session.prepare(
        "INSERT INTO clients (nom, prenom, phone, email, ville, adresse, ncc, notes, actif, boutique_id, created_at) "
        "VALUES (:nom, :prenom, :phone, :email, :ville, :adresse, :ncc, NULL, :actif, :boutique_id, :created_at)");
    const core::DateTime opening = core::now_utc() - std::chrono::days(3 * 365);
    for (int i = 0; i < CLIENT_COUNT; ++i) {
        const bool company = chance(0.05);
        const std::string nom = company ? std::string("Ets ") + pick(SURNAMES) + " & Fils" : pick(SURNAMES);
        const std::optional<std::string> prenom =
            company || chance(0.1) ? std::nullopt : std::optional<std::string>(pick(FIRST_NAMES));
        const std::optional<std::int64_t> shop = chance(0.15) ? std::nullopt : std::optional(pick(shops));
        const core::DateTime created_at = moment_after(opening);
        db::bind(insert, ":nom", nom);
        db::bind(insert, ":prenom", prenom);
        db::bind(insert, ":phone", phone());
        db::bind(insert, ":email", chance(0.3) ? std::optional<std::string>("client" + std::to_string(i) + "@mail.ci")
                                               : std::nullopt);
        db::bind(insert, ":ville", pick(TOWNS));
        db::bind(insert, ":adresse", chance(0.4) ? std::optional<std::string>(std::string(pick(DISTRICTS)) + ", rue " +
                                                                              std::to_string(between(1, 300)))
                                                 : std::nullopt);
        db::bind(insert, ":ncc", company ? std::optional<std::string>("CI" + std::to_string(between(1000000, 9999999)) +
                                                                      pick(SYMBOLS.substr(0, 26)))
                                         : std::nullopt);
        db::bind(insert, ":actif", !chance(0.02));
        db::bind(insert, ":boutique_id", shop);
        db::bind(insert, ":created_at", created_at);
        insert.exec();
        insert.reset();
        m_clients.push_back({m_session.last_insert_id(), shop, created_at});
    }
}

/// The position of the client's shop; a client of no shop still brought the device to one of them.
std::size_t Seeder::shop_of(const ClientRow& client, std::span<const std::int64_t> shops)
{
    if (!client.boutique_id)
        return std::uniform_int_distribution<std::size_t>(0, shops.size() - 1)(m_random);
    return static_cast<std::size_t>(std::find(shops.begin(), shops.end(), *client.boutique_id) - shops.begin());
}

void Seeder::add_repairs(std::span<const std::int64_t> shops, std::span<const std::int64_t> technicians)
{
    SQLite::Statement insert = m_session.prepare(
        "INSERT INTO repairs (reference, client_id, technician_id, boutique_id, device_brand, device_model, "
        "serial_number, problem_desc, status, priority, estimated_cost, final_cost, deposit_amount, warranty_days, "
        "created_at, updated_at, completed_at) VALUES (:reference, :client_id, :technician_id, :boutique_id, :brand, "
        ":model, :serial, :problem, :status, :priority, :estimated, :final, :deposit, 90, :created_at, :updated_at, "
        ":completed_at)");
    static constexpr std::array PRIORITIES = {"low", "medium", "medium", "medium", "high", "urgent"};
    for (int i = 0; i < REPAIR_COUNT; ++i) {
        const ClientRow& client = pick(m_clients);
        const std::size_t shop = shop_of(client, shops);
        const std::string status = pick(STATUSES);
        const core::DateTime created_at = moment_after(client.created_at);
        const bool finished = status == "livré" || status == "annulé";
        const double estimate = between(5, 150) * 1000.0;
        db::bind(insert, ":reference", reference("ORV", m_repair_references));
        db::bind(insert, ":client_id", client.id);
        db::bind(insert, ":technician_id", chance(0.8) ? std::optional(technicians[shop]) : std::nullopt);
        db::bind(insert, ":boutique_id", shops[shop]);
        db::bind(insert, ":brand", pick(BRANDS));
        db::bind(insert, ":model", pick(MODELS));
        db::bind(insert, ":serial", std::to_string(between(100000000, 999999999)));
        db::bind(insert, ":problem", pick(PROBLEMS));
        db::bind(insert, ":status", status);
        db::bind(insert, ":priority", pick(PRIORITIES));
        db::bind(insert, ":estimated", estimate);
        db::bind(insert, ":final", status == "livré" ? std::optional(estimate) : std::nullopt);
        db::bind(insert, ":deposit", chance(0.3) ? 5000.0 : 0.0);
        db::bind(insert, ":created_at", created_at);
        db::bind(insert, ":updated_at", created_at + 48h);
        db::bind(insert, ":completed_at", finished ? std::optional(created_at + 72h) : std::nullopt);
        insert.exec();
        insert.reset();
        const std::int64_t repair_id = m_session.last_insert_id();
        m_repair_ids.push_back(repair_id);
        add_history(repair_id, status, created_at, technicians[shop]);
        if (status == "en_cours" || status == "prêt" || status == "livré")
            add_parts(repair_id, created_at + 24h);
        if (status == "livré" || status == "prêt")
            add_invoice(repair_id, client, created_at + 72h, status == "livré" ? "paid" : pick(std::array{
                "unpaid", "partial", "cancelled"}));
    }
}

/// "Création" in the first status of the repair's way, then one row per move, a few hours apart.
void Seeder::add_history(std::int64_t repair_id, std::string_view status, core::DateTime created_at,
    std::optional<std::int64_t> author)
{
    if (!m_insert_history)
        m_insert_history.emplace(m_session.prepare(
            "INSERT INTO repair_history (repair_id, status, note, author_id, created_at) "
            "VALUES (:id, :status, :note, :author, :at)"));
    const std::vector<std::string_view> way = way_to(status);
    for (std::size_t step = 0; step < way.size(); ++step) {
        const std::string note = step == 0 ? std::string("Création")
                                           : "Statut : " + std::string(way[step - 1]) + " → " + std::string(way[step]);
        db::bind(*m_insert_history, ":id", repair_id);
        db::bind(*m_insert_history, ":status", way[step]);
        db::bind(*m_insert_history, ":note", note);
        db::bind(*m_insert_history, ":author", author);
        db::bind(*m_insert_history, ":at", created_at + std::chrono::hours(6 * step));
        m_insert_history->exec();
        m_insert_history->reset();
        ++m_history_rows;
    }
}

/// Two repairs in five that reached the bench used one or two parts.
void Seeder::add_parts(std::int64_t repair_id, core::DateTime at)
{
    if (!chance(0.4))
        return;
    if (!m_insert_part)
        m_insert_part.emplace(m_session.prepare(
            "INSERT INTO repair_components (repair_id, component_id, quantity, unit_price_at_use, created_at) "
            "VALUES (:repair_id, :component_id, :quantity, :price, :at)"));
    for (int part = between(1, 2); part > 0; --part) {
        db::bind(*m_insert_part, ":repair_id", repair_id);
        db::bind(*m_insert_part, ":component_id", pick(m_component_ids));
        db::bind(*m_insert_part, ":quantity", between(1, 2));
        db::bind(*m_insert_part, ":price", between(1, 120) * 500.0);
        db::bind(*m_insert_part, ":at", at);
        m_insert_part->exec();
        m_insert_part->reset();
        ++m_component_rows;
    }
}

void Seeder::add_invoice(std::int64_t repair_id, const ClientRow& client, core::DateTime at, std::string_view status)
{
    if (!m_insert_invoice) {
        m_insert_invoice.emplace(m_session.prepare(
            "INSERT INTO invoices (reference, repair_id, client_id, total_amount, paid_amount, status, created_at, "
            "updated_at) VALUES (:reference, :repair_id, :client_id, :total, :paid, :status, :at, :at)"));
        m_insert_payment.emplace(m_session.prepare(
            "INSERT INTO payments (invoice_id, amount, method, created_at) VALUES (:invoice_id, :amount, :method, :at)"));
    }
    static constexpr std::array METHODS = {"cash", "cash", "cash", "mobile_money", "card"};
    const double total = between(5, 150) * 1000.0;
    const double paid = status == "paid" ? total : status == "partial" ? total / 2 : 0.0;
    db::bind(*m_insert_invoice, ":reference", reference("FAC", m_invoice_references));
    db::bind(*m_insert_invoice, ":repair_id", repair_id);
    db::bind(*m_insert_invoice, ":client_id", client.id);
    db::bind(*m_insert_invoice, ":total", total);
    db::bind(*m_insert_invoice, ":paid", paid);
    db::bind(*m_insert_invoice, ":status", status);
    db::bind(*m_insert_invoice, ":at", at);
    m_insert_invoice->exec();
    m_insert_invoice->reset();
    ++m_invoices;
    if (paid <= 0)
        return;
    db::bind(*m_insert_payment, ":invoice_id", m_session.last_insert_id());
    db::bind(*m_insert_payment, ":amount", paid);
    db::bind(*m_insert_payment, ":method", pick(METHODS));
    db::bind(*m_insert_payment, ":at", at);
    m_insert_payment->exec();
    m_insert_payment->reset();
}

void Seeder::add_components()
{
    SQLite::Statement insert = m_session.prepare(
        "INSERT INTO components (reference, name, category, quantity, unit_price, stock_alert_threshold, supplier, "
        "location, barcode, actif, created_at, updated_at) VALUES (:reference, :name, :category, :quantity, :price, "
        ":threshold, :supplier, :location, :barcode, :actif, :at, :at)");
    const core::DateTime opening = core::now_utc() - std::chrono::days(3 * 365);
    for (int i = 0; i < COMPONENT_COUNT; ++i) {
        const std::size_t part = static_cast<std::size_t>(between(0, static_cast<int>(PARTS.size()) - 1));
        const core::DateTime at = moment_after(opening);
        db::bind(insert, ":reference", "CMP-" + std::to_string(10000 + i));
        db::bind(insert, ":name", std::string(PARTS[part]) + " " + pick(BRANDS) + " " + pick(MODELS));
        db::bind(insert, ":category", PART_CATEGORIES[part]);
        db::bind(insert, ":quantity", between(0, 40));
        db::bind(insert, ":price", between(1, 120) * 500.0);
        db::bind(insert, ":threshold", between(0, 5));
        db::bind(insert, ":supplier", pick(SUPPLIERS));
        db::bind(insert, ":location", std::string("Étagère ") + SYMBOLS[static_cast<std::size_t>(between(0, 7))] +
                                          "-" + std::to_string(between(1, 9)));
        db::bind(insert, ":barcode", std::to_string(6'900'000'000'000LL + i * 7919LL));
        db::bind(insert, ":actif", !chance(0.02));
        db::bind(insert, ":at", at);
        insert.exec();
        insert.reset();
        m_component_ids.push_back(m_session.last_insert_id());
    }
}

void Seeder::add_movements(std::span<const std::int64_t> users)
{
    SQLite::Statement insert = m_session.prepare(
        "INSERT INTO stock_movements (component_id, delta, reason, repair_id, user_id, note, created_at) "
        "VALUES (:component_id, :delta, :reason, :repair_id, :user_id, :note, :at)");
    static constexpr std::array REASONS = {"in", "adjust", "repair", "repair", "repair", "sale", "sale"};
    const core::DateTime year_ago = core::now_utc() - std::chrono::days(365);
    for (int i = 0; i < MOVEMENT_COUNT; ++i) {
        const std::string reason = pick(REASONS);
        const bool repair = reason == "repair";
        const int units = between(1, reason == "in" ? 20 : 3);
        db::bind(insert, ":component_id", pick(m_component_ids));
        db::bind(insert, ":delta", reason == "in" || (reason == "adjust" && chance(0.5)) ? units : -units);
        db::bind(insert, ":reason", reason);
        const std::optional<std::int64_t> repair_id = repair ? std::optional(pick(m_repair_ids)) : std::nullopt;
        db::bind(insert, ":repair_id", repair_id);
        db::bind(insert, ":user_id", reason == "in" ? std::nullopt : std::optional(pick(users)));
        db::bind(insert, ":note", repair ? std::optional<std::string>("Utilisé pour réparation")
                                  : reason == "sale" ? std::optional<std::string>("Vente comptoir") : std::nullopt);
        db::bind(insert, ":at", moment_after(year_ago));
        insert.exec();
        insert.reset();
    }
}

std::int64_t count_clients()
{
    db::Session session;
    SQLite::Statement query = session.prepare("SELECT COUNT(*) FROM clients");
    query.executeStep();
    return query.getColumn(0).getInt64();
}

/// Accounts made through the account service, so that they sign in like any other.
std::int64_t add_account(const std::string& username, const std::string& password, const std::string& role,
    std::optional<std::int64_t> boutique_id)
{
    db::Session session;
    const core::Outcome<records::User> created = user_service::create_user(
        session, {.username = username, .password = password, .role = role, .boutique_id = boutique_id});
    if (!created.ok)
        throw std::runtime_error("compte " + username + " : " + created.message);
    return created.object->id;
}

void seed()
{
    const std::string password = core::env_non_empty("ORVA_SEED_PASSWORD").value_or(DEFAULT_PASSWORD);
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::int64_t> shops;
    {
        db::Session session;
        db::Transaction tx(session);
        shops = Seeder(session).add_shops();
        tx.commit();
    }
    add_account("admin", password, "admin", std::nullopt);
    add_account("accueil", password, "secretariat", shops.front());
    std::vector<std::int64_t> technicians;
    for (std::size_t i = 0; i < shops.size(); ++i)
        technicians.push_back(add_account("tech" + std::to_string(i + 1), password, "technicien", shops[i]));

    db::Session session;
    db::Transaction tx(session);
    Seeder seeder(session);
    seeder.add_clients(shops);
    seeder.add_components();
    seeder.add_repairs(shops, technicians);
    seeder.add_movements(technicians);
    tx.commit();

    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::cout << "Atelier rempli en " << elapsed.count() << " ms : " << shops.size() << " boutiques, " << CLIENT_COUNT
              << " clients, " << REPAIR_COUNT << " réparations (" << seeder.history_rows()
              << " lignes d'historique, " << seeder.component_rows() << " pièces utilisées), " << seeder.invoices()
              << " factures, " << COMPONENT_COUNT << " composants, " << MOVEMENT_COUNT << " mouvements de stock.\n"
              << "Comptes : admin, accueil (secrétariat, " << SHOPS[0] << "), tech1..tech" << shops.size()
              << " ; mot de passe : " << (password == DEFAULT_PASSWORD ? password : "(ORVA_SEED_PASSWORD)") << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::cerr << "usage : orva-seed [DOSSIER_DE_DONNÉES]\n";
        return 2;
    }
    try {
        if (argc == 2)
            ::setenv("ORVA_DATA_DIR", argv[1], 1);
        core::install_config(core::load_config());
        db::open_engine(core::config().db_path);
        {
            db::Session session;
            db::init_db(session, records::model_tables());
        }
        if (count_clients() > 0) {
            std::cerr << "La base " << core::config().db_path << " contient déjà des clients : rien n'est ajouté.\n";
            return 1;
        }
        seed();
        db::close_engine();
    } catch (const std::exception& error) {
        std::cerr << "orva-seed : " << error.what() << std::endl;
        return 1;
    }
    return EXIT_SUCCESS;
}
