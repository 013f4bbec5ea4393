// orva-seed: fills a data directory with a large, realistic workshop for benchmarks and demonstrations.
//
//   orva-seed [DATA_DIR]        (default: ORVA_DATA_DIR, then the usual data directory rule)
//
// Three shops, staff accounts (password ORVA_SEED_PASSWORD, default "orva-bench-2024"), 50 000 clients with
// French and Ivorian names, 2 000 components, 200 000 repairs with the history of their way through the workflow,
// the parts used by some of them, invoices for the finished ones, 20 000 stock movements over the last year, and
// two years of each shop's till: one closed cash session a day with its float, movements and customer payments
// (300 000 payments in all; yesterday's session of the first shop is a busy day of 400), and today's session open;
// then 150 000 counter sales spread over those sessions (about three lines each, most paid at once, some part-paid,
// unpaid or cancelled) with their payments.
// Everything goes in through the database in one transaction with prepared statements reused, and a fixed
// random seed makes two runs identical. A database that already holds clients is left alone.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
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
#include "db/session.h"
#include "records/tables.h"
#include "db/values.h"
#include "services/user_service.h"

namespace {

using namespace std::chrono_literals;

// These counts size the whole workshop; PAYMENT_COUNT is the total of invoice payments, split
// between payments before the till, the closed days and today's sessions.
constexpr int CLIENT_COUNT = 50'000;
constexpr int REPAIR_COUNT = 200'000;
constexpr int COMPONENT_COUNT = 2'000;
constexpr int MOVEMENT_COUNT = 20'000;
constexpr int PAYMENT_COUNT = 300'000;
// Each shop gets one closed session for each of these days, ending yesterday.
constexpr int TILL_DAYS = 730;
// Taken by the busy day alone: the first shop's last closed day.
constexpr int BUSY_DAY_PAYMENTS = 400;
// Payments in each shop's open session of today.
constexpr int TODAY_PAYMENTS = 30;
constexpr int SALE_COUNT = 150'000;
// Used when ORVA_SEED_PASSWORD is unset or empty; the summary prints the password only when it is
// this default.
constexpr const char* DEFAULT_PASSWORD = "orva-bench-2024";

// The shop count set here drives the number of technician and cashier accounts and of tills; a
// name ending in "Bouaké" puts the shop in that town, every other in Abidjan.
constexpr std::array SHOPS = {"ORVA Plateau", "ORVA Yopougon", "ORVA Bouaké"};
// Used both for clients' names and for the companies' "Ets … & Fils" names.
constexpr std::array SURNAMES = {"Kouassi", "Koné", "Traoré", "Yao", "Kouamé", "Bamba", "Ouattara", "Diabaté",
    "Coulibaly", "Konan", "N'Guessan", "Touré", "Cissé", "Diallo", "Soro", "Fofana", "Sangaré", "Aka", "Kouadio",
    "Brou", "Koffi", "Assi", "Tanoh", "Gnagne", "Dosso", "Keita", "Camara", "Sylla", "Doumbia", "Kaboré",
    "Martin", "Bernard", "Dubois", "Durand", "Lefèvre", "Moreau", "Laurent", "Simon", "Michel", "Garnier",
    "Faure", "Rousseau", "Blanc", "Guérin", "Muller", "Bonnet", "Chevalier", "François", "Legrand", "Gauthier"};
constexpr std::array FIRST_NAMES = {"Awa", "Aminata", "Fatou", "Mariam", "Adjoua", "Affoué", "Akissi", "Amenan",
    "Ahou", "Salimata", "Aïcha", "Kadiatou", "Koffi", "Kouakou", "Yao", "Kouamé", "Moussa", "Ibrahim", "Seydou",
    "Drissa", "Lassina", "Souleymane", "Yves", "Serge", "Jean", "Marie", "Pierre", "Sophie", "Claire", "Éric",
    "Hélène", "Joël", "Émilie", "Arnaud", "Céline", "Thierry", "Nadège", "Franck", "Roseline", "Désiré"};
// Abidjan is listed three times, so it is drawn about three times in twelve.
constexpr std::array TOWNS = {"Abidjan", "Abidjan", "Abidjan", "Bouaké", "Yamoussoukro", "San-Pédro", "Daloa",
    "Korhogo", "Man", "Gagnoa", "Grand-Bassam", "Divo"};
constexpr std::array DISTRICTS = {"Cocody", "Plateau", "Yopougon", "Marcory", "Treichville", "Adjamé", "Abobo",
    "Koumassi", "Port-Bouët", "Riviera"};
// Brands and models are drawn independently, so a repair's brand and model need not belong
// together.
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
// Repair, invoice, session and sale references draw four of these 36 symbols, so each prefix has 1
// 679 616 possible references; the first 26 (letters) end a company's ncc and the first eight name
// shelves.
constexpr std::string_view SYMBOLS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// PARTS and PART_CATEGORIES are read with one shared position, so they must keep the same length
// and order.
constexpr std::array PARTS = {"Écran", "Vitre tactile", "Batterie", "Connecteur de charge", "Nappe", "Caméra arrière",
    "Haut-parleur", "Micro", "Coque arrière", "Bouton power", "Clavier", "Disque SSD", "Chargeur", "Câble USB-C",
    "Protection verre trempé"};
constexpr std::array PART_CATEGORIES = {"Écrans", "Écrans", "Batteries", "Connectique", "Nappes", "Caméras", "Audio",
    "Audio", "Coques", "Boutons", "Claviers", "Stockage", "Accessoires", "Accessoires", "Accessoires"};
// A component's supplier, drawn with no link to the part.
constexpr std::array SUPPLIERS = {"Shenzhen Parts Co", "Abidjan Mobile Pièces", "Adjamé Gros", "Dubaï Telecom"};
// Cash first, then the mobile-money operators, as at an Ivorian counter.
constexpr std::array PAYMENT_METHODS = {"cash", "cash", "cash", "cash", "cash", "orange_money", "orange_money",
    "mtn_money", "wave", "wave", "moov_money", "card"};
// Labels of sale lines that refer to no component.
constexpr std::array FREE_LINES = {"Crédit Orange 1000", "Crédit MTN 2000", "Recharge Moov 500", "Pose film protecteur",
    "Transfert de données", "Mise à jour logiciel", "Carte SIM"};
// Labels of the till's expense movements.
constexpr std::array EXPENSES = {"Carburant groupe électrogène", "Crédit téléphone", "Transport livraison",
    "Fournitures bureau", "Eau et café"};

/// The statuses a repair went through to reach its own, from its intake (a quote stays a quote).
std::vector<std::string_view> way_to(std::string_view status)
{
    // A quote never entered the workflow, and a cancelled repair is taken as cancelled straight
    // after intake.
    if (status == "devis")
        return {"devis"};
    if (status == "annulé")
        return {"reçu", "annulé"};
    static constexpr std::array MAIN_LINE = {"reçu", "diagnostic", "en_cours", "prêt", "livré"};
    if (status == "en_attente_pièces")
        return {"reçu", "diagnostic", "en_attente_pièces"};
    // Walks the main line up to the status, included: "prêt" gives reçu, diagnostic, en_cours,
    // prêt; a status not on the line gives all five steps.
    std::vector<std::string_view> way;
    for (const std::string_view step : MAIN_LINE) {
        way.push_back(step);
        if (step == status)
            break;
    }
    return way;
}

/// Random choices from a fixed seed, so that two runs give the same workshop.
class Dice {
public:
    // Each seeder is built with its own seed, so adding draws to one does not shift the others'
    // draws.
    explicit Dice(std::uint64_t seed) : m_random(seed) {}

protected:
    template <class Items>
    auto pick(const Items& items)
    {
        // Uniform position over the whole range; items must not be empty, since size() - 1 would
        // wrap. Over a string_view it returns one char.
        return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(m_random)];
    }
    bool chance(double probability) { return std::bernoulli_distribution(probability)(m_random); }
    // Both bounds are included: between(1, 2) gives 1 or 2.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    /// "{prefix}-" and four symbols, drawn again while `taken` holds them.
    std::string reference(std::string_view prefix, std::unordered_set<std::string>& taken);

    std::mt19937_64 m_random;
};

// Draws again until the candidate is new, and leaves it recorded in taken; with 200 000 repair
// references drawn, later draws collide more often but still end.
std::string Dice::reference(std::string_view prefix, std::unordered_set<std::string>& taken)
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

/// An invoice that customers pay: its shop's position, when it was raised, and what it was paid before the till.
struct InvoiceSeed {
    // shop is the position in the shops span, not the shop's id; paid is the amount used only when
    // the invoice is settled before the till.
    std::int64_t id;
    std::size_t shop;
    core::DateTime created_at;
    double paid;
};

class Seeder : private Dice {
public:
    // The session is held by reference and must outlive the seeder.
    explicit Seeder(db::Session& session) : Dice(20240601), m_session(session) {}

    std::vector<std::int64_t> add_shops();
    void add_clients(std::span<const std::int64_t> shops);
    /// Each shop's technician is at the same position as the shop.
    void add_repairs(std::span<const std::int64_t> shops, std::span<const std::int64_t> technicians);
    /// The catalogue of parts and accessories; a few withdrawn.
    void add_components();
    /// Movements of the last year: receptions, adjustments, parts used by repairs and counter sales.
    void add_movements(std::span<const std::int64_t> users);

    // Counters for the summary line printed at the end.
    int invoices() const { return m_invoices; }
    /// The invoices not cancelled and not left unpaid, which the till's payments settle.
    std::vector<InvoiceSeed> payable_invoices() { return std::move(m_payable); }
    int history_rows() const { return m_history_rows; }
    int component_rows() const { return m_component_rows; }

private:
    // Kept in memory so repairs can pick a client and come after its creation date without reading
    // the table back; boutique_id is empty for a client of no shop.
    struct ClientRow {
        std::int64_t id;
        std::optional<std::int64_t> boutique_id;
        core::DateTime created_at;
    };

    /// A repair to come: its client and shop, and when it came in.
    struct RepairPlan {
        ClientRow client;
        std::size_t shop;
        core::DateTime created_at;
    };

    std::string phone();
    void add_repair(SQLite::Statement& insert, const RepairPlan& plan, std::span<const std::int64_t> shops,
        std::span<const std::int64_t> technicians);
    std::size_t shop_of(const ClientRow& client, std::span<const std::int64_t> shops);
    core::DateTime moment_after(core::DateTime start);
    void add_invoice(std::int64_t repair_id, const ClientRow& client, std::size_t shop, core::DateTime at,
        std::string_view status);
    void add_history(std::int64_t repair_id, std::string_view status, core::DateTime created_at,
        std::optional<std::int64_t> author);
    void add_parts(std::int64_t repair_id, core::DateTime at);

    // Every statement runs on this session, inside the caller's transaction.
    db::Session& m_session;
    std::vector<ClientRow> m_clients;
    // One set per prefix, so repair and invoice references are each unique among their own.
    std::unordered_set<std::string> m_repair_references;
    std::unordered_set<std::string> m_invoice_references;
    // Filled by add_repairs and read by add_movements, so repairs must be added first;
    // m_component_ids likewise must be filled by add_components before add_repairs uses it for
    // parts.
    std::vector<std::int64_t> m_repair_ids;
    std::vector<std::int64_t> m_component_ids;
    // Prepared on first use and then reused, rebound and reset for every row.
    std::optional<SQLite::Statement> m_insert_invoice;
    std::optional<SQLite::Statement> m_insert_history;
    std::optional<SQLite::Statement> m_insert_part;
    std::vector<InvoiceSeed> m_payable;
    int m_invoices = 0;
    int m_history_rows = 0;
    int m_component_rows = 0;
};

// "07" is three of the five prefixes; the ten digits are then grouped by two, for example "07 12
// 34 56 78".
std::string Seeder::phone()
{
    static constexpr std::array PREFIXES = {"01", "05", "07", "07", "07"};
    std::string number = pick(PREFIXES);
    for (int i = 0; i < 8; ++i)
        number += static_cast<char>('0' + between(0, 9));
    return number.substr(0, 2) + " " + number.substr(2, 2) + " " + number.substr(4, 2) + " " + number.substr(6, 2) +
           " " + number.substr(8, 2);
}

/// A moment between `start` and now, so that records are spread over the shop's life.
core::DateTime Seeder::moment_after(core::DateTime start)
{
    // The span runs from start to now in seconds; if start is not in the past, max keeps the upper
    // bound at 1, so the moment is start or one second after.
    const long long span = std::chrono::duration_cast<std::chrono::seconds>(core::now_utc() - start).count();
    return start + std::chrono::seconds(std::uniform_int_distribution<long long>(0, std::max(span, 1LL))(m_random));
}

std::vector<std::int64_t> Seeder::add_shops()
{
    // Country, dialling code and currency are the same for every shop.
    SQLite::Statement insert = m_session.prepare(
        "INSERT INTO boutiques (nom, ville, telephone, pays, code_pays, currency, actif, printer_logo, created_at) "
        "VALUES (:nom, :ville, :telephone, 'Côte d''Ivoire', '+225', 'XOF', 1, 0, :now)");
    std::vector<std::int64_t> ids;
    for (const char* nom : SHOPS) {
        db::bind(insert, ":nom", nom);
        db::bind(insert, ":ville", std::string(nom).ends_with("Bouaké") ? "Bouaké" : "Abidjan");
        db::bind(insert, ":telephone", phone());
        // Shops date from three years ago, the same opening used for clients and components, so
        // those come after their shops.
        db::bind(insert, ":now", core::now_utc() - std::chrono::days(3 * 365));
        insert.exec();
        insert.reset();
        // Read right after exec, before any other insert on the session changes the last id.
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
        // About 5% are companies: they get the "Ets … & Fils" name, no first name and an ncc;
        // about 10% of the others have no first name.
        const bool company = chance(0.05);
        const std::string nom = company ? std::string("Ets ") + pick(SURNAMES) + " & Fils" : pick(SURNAMES);
        const std::optional<std::string> prenom =
            company || chance(0.1) ? std::nullopt : std::optional<std::string>(pick(FIRST_NAMES));
        // About 15% of clients belong to no shop.
        const std::optional<std::int64_t> shop = chance(0.15) ? std::nullopt : std::optional(pick(shops));
        const core::DateTime created_at = moment_after(opening);
        db::bind(insert, ":nom", nom);
        db::bind(insert, ":prenom", prenom);
        db::bind(insert, ":phone", phone());
        // The address uses the loop index, so every email differs.
        db::bind(insert, ":email", chance(0.3) ? std::optional<std::string>("client" + std::to_string(i) + "@mail.ci")
                                               : std::nullopt);
        db::bind(insert, ":ville", pick(TOWNS));
        db::bind(insert, ":adresse", chance(0.4) ? std::optional<std::string>(std::string(pick(DISTRICTS)) + ", rue " +
                                                                              std::to_string(between(1, 300)))
                                                 : std::nullopt);
        // An ncc is "CI", seven digits and one letter.
        db::bind(insert, ":ncc", company ? std::optional<std::string>("CI" + std::to_string(between(1000000, 9999999)) +
                                                                      pick(SYMBOLS.substr(0, 26)))
                                         : std::nullopt);
        db::bind(insert, ":actif", !chance(0.02));
        db::bind(insert, ":boutique_id", shop);
        db::bind(insert, ":created_at", created_at);
        insert.exec();
        insert.reset();
        // The client's date is kept so that its repairs are dated after it.
        m_clients.push_back({m_session.last_insert_id(), shop, created_at});
    }
}

/// The position of the client's shop; a client of no shop still brought the device to one of them.
std::size_t Seeder::shop_of(const ClientRow& client, std::span<const std::int64_t> shops)
{
    // A client of no shop goes to a random shop on each repair; otherwise find returns the shop's
    // position, since add_clients drew the id from the same span that seed passes here.
    if (!client.boutique_id)
        return std::uniform_int_distribution<std::size_t>(0, shops.size() - 1)(m_random);
    return static_cast<std::size_t>(std::find(shops.begin(), shops.end(), *client.boutique_id) - shops.begin());
}

/// The repairs in the order they came in, as a shop's records are: ids follow the intake dates, so the recent
/// repairs and invoices that the pages read most sit together at the end of their tables.
void Seeder::add_repairs(std::span<const std::int64_t> shops, std::span<const std::int64_t> technicians)
{
    // Plans are drawn first and sorted by date before any insert, so repair ids, and the ids of
    // their history, parts and invoices, follow the intake order.
    std::vector<RepairPlan> plans;
    plans.reserve(REPAIR_COUNT);
    for (int i = 0; i < REPAIR_COUNT; ++i) {
        // Clients are drawn with replacement: one may have many repairs, another none.
        const ClientRow client = pick(m_clients);
        plans.push_back(
            {.client = client, .shop = shop_of(client, shops), .created_at = moment_after(client.created_at)});
    }
    std::sort(plans.begin(), plans.end(),
        [](const RepairPlan& a, const RepairPlan& b) { return a.created_at < b.created_at; });
    SQLite::Statement insert = m_session.prepare(
        "INSERT INTO repairs (reference, client_id, technician_id, boutique_id, device_brand, device_model, "
        "serial_number, problem_desc, status, priority, estimated_cost, final_cost, deposit_amount, warranty_days, "
        "created_at, updated_at, completed_at) VALUES (:reference, :client_id, :technician_id, :boutique_id, :brand, "
        ":model, :serial, :problem, :status, :priority, :estimated, :final, :deposit, 90, :created_at, :updated_at, "
        ":completed_at)");
    for (const RepairPlan& plan : plans)
        add_repair(insert, plan, shops, technicians);
}

void Seeder::add_repair(SQLite::Statement& insert, const RepairPlan& plan, std::span<const std::int64_t> shops,
    std::span<const std::int64_t> technicians)
{
    static constexpr std::array PRIORITIES = {"low", "medium", "medium", "medium", "high", "urgent"};
    // Drawn from the weighted list, so about five repairs in fourteen are delivered.
    const std::string status = pick(STATUSES);
    const bool finished = status == "livré" || status == "annulé";
    // Between 5 000 and 150 000 in steps of 1 000.
    const double estimate = between(5, 150) * 1000.0;
    db::bind(insert, ":reference", reference("ORV", m_repair_references));
    db::bind(insert, ":client_id", plan.client.id);
    // Relies on technicians and shops sharing positions, as seed builds them; about one repair in
    // five has no technician.
    db::bind(insert, ":technician_id", chance(0.8) ? std::optional(technicians[plan.shop]) : std::nullopt);
    db::bind(insert, ":boutique_id", shops[plan.shop]);
    db::bind(insert, ":brand", pick(BRANDS));
    db::bind(insert, ":model", pick(MODELS));
    db::bind(insert, ":serial", std::to_string(between(100000000, 999999999)));
    db::bind(insert, ":problem", pick(PROBLEMS));
    db::bind(insert, ":status", status);
    db::bind(insert, ":priority", pick(PRIORITIES));
    db::bind(insert, ":estimated", estimate);
    // Only delivered repairs have a final cost, equal to their estimate.
    db::bind(insert, ":final", status == "livré" ? std::optional(estimate) : std::nullopt);
    db::bind(insert, ":deposit", chance(0.3) ? 5000.0 : 0.0);
    db::bind(insert, ":created_at", plan.created_at);
    db::bind(insert, ":updated_at", plan.created_at + 48h);
    // Delivered and cancelled repairs are completed three days after intake.
    db::bind(insert, ":completed_at", finished ? std::optional(plan.created_at + 72h) : std::nullopt);
    insert.exec();
    insert.reset();
    const std::int64_t repair_id = m_session.last_insert_id();
    m_repair_ids.push_back(repair_id);
    // The history is signed by the shop's technician even when the repair itself has none.
    add_history(repair_id, status, plan.created_at, technicians[plan.shop]);
    // Only repairs that reached the bench may have used parts, dated a day after intake.
    if (status == "en_cours" || status == "prêt" || status == "livré")
        add_parts(repair_id, plan.created_at + 24h);
    // A delivered repair's invoice is paid; a ready one's is drawn among unpaid, partial and
    // cancelled. Other statuses get no invoice.
    if (status == "livré" || status == "prêt")
        add_invoice(repair_id, plan.client, plan.shop, plan.created_at + 72h,
            status == "livré" ? "paid" : pick(std::array{"unpaid", "partial", "cancelled"}));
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
        // The first row reads "Création"; each later one names the move, as "Statut : diagnostic →
        // en_cours".
        const std::string note = step == 0 ? std::string("Création")
                                           : "Statut : " + std::string(way[step - 1]) + " → " + std::string(way[step]);
        db::bind(*m_insert_history, ":id", repair_id);
        db::bind(*m_insert_history, ":status", way[step]);
        db::bind(*m_insert_history, ":note", note);
        db::bind(*m_insert_history, ":author", author);
        // Rows are six hours apart: a "prêt" repair gets four rows at +0, +6, +12 and +18 hours.
        db::bind(*m_insert_history, ":at", created_at + std::chrono::hours(6 * step));
        m_insert_history->exec();
        m_insert_history->reset();
        ++m_history_rows;
    }
}

/// Two repairs in five that reached the bench used one or two parts.
void Seeder::add_parts(std::int64_t repair_id, core::DateTime at)
{
    // Three repairs in five that reach here use no part, and no draw of parts is made for them.
    if (!chance(0.4))
        return;
    if (!m_insert_part)
        m_insert_part.emplace(m_session.prepare(
            "INSERT INTO repair_components (repair_id, component_id, quantity, unit_price_at_use, created_at) "
            "VALUES (:repair_id, :component_id, :quantity, :price, :at)"));
    for (int part = between(1, 2); part > 0; --part) {
        db::bind(*m_insert_part, ":repair_id", repair_id);
        // Any component, with a price drawn below that need not match its catalogue price.
        db::bind(*m_insert_part, ":component_id", pick(m_component_ids));
        db::bind(*m_insert_part, ":quantity", between(1, 2));
        // From 500 to 60 000 in steps of 500.
        db::bind(*m_insert_part, ":price", between(1, 120) * 500.0);
        db::bind(*m_insert_part, ":at", at);
        m_insert_part->exec();
        m_insert_part->reset();
        ++m_component_rows;
    }
}

/// The invoice alone: its payments come with the till (TillSeeder), which also sets what it was paid.
void Seeder::add_invoice(std::int64_t repair_id, const ClientRow& client, std::size_t shop, core::DateTime at,
    std::string_view status)
{
    if (!m_insert_invoice)
        m_insert_invoice.emplace(m_session.prepare(
            "INSERT INTO invoices (reference, repair_id, client_id, total_amount, paid_amount, status, created_at, "
            "updated_at) VALUES (:reference, :repair_id, :client_id, :total, 0, :status, :at, :at)"));
    // The invoice total is drawn on its own, not taken from the repair's estimate.
    const double total = between(5, 150) * 1000.0;
    db::bind(*m_insert_invoice, ":reference", reference("FAC", m_invoice_references));
    db::bind(*m_insert_invoice, ":repair_id", repair_id);
    db::bind(*m_insert_invoice, ":client_id", client.id);
    db::bind(*m_insert_invoice, ":total", total);
    // Settled by the payments to come; what the till leaves unsettled is set when they are in.
    db::bind(*m_insert_invoice, ":status", status == "paid" || status == "partial" ? "unpaid" : status);
    db::bind(*m_insert_invoice, ":at", at);
    m_insert_invoice->exec();
    m_insert_invoice->reset();
    ++m_invoices;
    if (status == "paid" || status == "partial")
        m_payable.push_back({m_session.last_insert_id(), shop, at, status == "paid" ? total : total / 2});
}

void Seeder::add_components()
{
    SQLite::Statement insert = m_session.prepare(
        "INSERT INTO components (reference, name, category, quantity, unit_price, stock_alert_threshold, supplier, "
        "location, barcode, actif, created_at, updated_at) VALUES (:reference, :name, :category, :quantity, :price, "
        ":threshold, :supplier, :location, :barcode, :actif, :at, :at)");
    const core::DateTime opening = core::now_utc() - std::chrono::days(3 * 365);
    for (int i = 0; i < COMPONENT_COUNT; ++i) {
        // One position chooses both the part's name and its category.
        const std::size_t part = static_cast<std::size_t>(between(0, static_cast<int>(PARTS.size()) - 1));
        const core::DateTime at = moment_after(opening);
        // References CMP-10000 to CMP-11999, unique without the dice.
        db::bind(insert, ":reference", "CMP-" + std::to_string(10000 + i));
        db::bind(insert, ":name", std::string(PARTS[part]) + " " + pick(BRANDS) + " " + pick(MODELS));
        db::bind(insert, ":category", PART_CATEGORIES[part]);
        db::bind(insert, ":quantity", between(0, 40));
        db::bind(insert, ":price", between(1, 120) * 500.0);
        db::bind(insert, ":threshold", between(0, 5));
        db::bind(insert, ":supplier", pick(SUPPLIERS));
        // A shelf letter from A to H and a number from 1 to 9, for example "Étagère C-4".
        db::bind(insert, ":location", std::string("Étagère ") + SYMBOLS[static_cast<std::size_t>(between(0, 7))] +
                                          "-" + std::to_string(between(1, 9)));
        // Each index gives its own code: i = 2 gives 6900000015838.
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
    // Repairs are three of the seven reasons and sales two.
    static constexpr std::array REASONS = {"in", "adjust", "repair", "repair", "repair", "sale", "sale"};
    const core::DateTime year_ago = core::now_utc() - std::chrono::days(365);
    for (int i = 0; i < MOVEMENT_COUNT; ++i) {
        const std::string reason = pick(REASONS);
        const bool repair = reason == "repair";
        // Receptions bring in up to 20 units, other movements up to 3.
        const int units = between(1, reason == "in" ? 20 : 3);
        db::bind(insert, ":component_id", pick(m_component_ids));
        // Receptions add stock, half of the adjustments add and half remove, repairs and sales
        // remove.
        db::bind(insert, ":delta", reason == "in" || (reason == "adjust" && chance(0.5)) ? units : -units);
        db::bind(insert, ":reason", reason);
        // Any repair may be named, not only those that have part rows.
        const std::optional<std::int64_t> repair_id = repair ? std::optional(pick(m_repair_ids)) : std::nullopt;
        db::bind(insert, ":repair_id", repair_id);
        // Receptions have no user.
        db::bind(insert, ":user_id", reason == "in" ? std::nullopt : std::optional(pick(users)));
        db::bind(insert, ":note", repair ? std::optional<std::string>("Utilisé pour réparation")
                                  : reason == "sale" ? std::optional<std::string>("Vente comptoir") : std::nullopt);
        db::bind(insert, ":at", moment_after(year_ago));
        insert.exec();
        insert.reset();
    }
}

/// Two years of each shop's till: a session a day, opened with a float in the morning and closed with a count in
/// the evening, with its cash movements and its customer payments on the invoices raised the month before; then
/// today's session, still open. The invoices raised before the till existed were paid in one go, with no session.
/// At the end each invoice's paid amount and status follow its payments.
class TillSeeder : private Dice {
public:
    TillSeeder(db::Session& session, std::span<const std::int64_t> shops, std::span<const std::int64_t> cashiers);

    void add(std::vector<InvoiceSeed> invoices);

    int sessions() const { return m_sessions; }
    int payments() const { return m_payments; }

private:
    /// One day of one shop's till.
    struct Day {
        std::size_t shop;
        core::DateTime opens;
        core::DateTime closes;
        int payments;
        bool closed;
    };

    void prepare_statements();
    int add_early_payments(std::vector<InvoiceSeed>& invoices, core::DateTime till_start);
    std::vector<int> payments_per_day(int days, int payments);
    void add_day(const Day& day);
    double add_movements(std::int64_t session_id, const Day& day, double float_amount);
    void add_movement(std::int64_t session_id, const Day& day, std::string_view kind, double amount,
        std::string_view label, core::DateTime at);
    double add_payments(std::int64_t session_id, const Day& day);
    void add_payment(std::optional<std::int64_t> session_id, std::int64_t invoice_id, double amount,
        std::string_view method, std::int64_t user_id, core::DateTime at);
    std::int64_t invoice_before(std::size_t shop, core::DateTime moment);
    void settle_invoices();

    db::Session& m_session;
    // The spans do not own their ids: the caller's vectors must outlive the seeder, as they do in
    // seed.
    std::span<const std::int64_t> m_shops;
    std::span<const std::int64_t> m_cashiers;
    /// Each shop's payable invoices, oldest first.
    std::vector<std::vector<InvoiceSeed>> m_invoices;
    std::unordered_set<std::string> m_references;
    std::optional<SQLite::Statement> m_insert_session;
    std::optional<SQLite::Statement> m_close_session;
    std::optional<SQLite::Statement> m_insert_movement;
    std::optional<SQLite::Statement> m_insert_payment;
    int m_sessions = 0;
    int m_payments = 0;
};

TillSeeder::TillSeeder(db::Session& session, std::span<const std::int64_t> shops,
    std::span<const std::int64_t> cashiers)
    : Dice(20240602), m_session(session), m_shops(shops), m_cashiers(cashiers), m_invoices(shops.size())
{
    prepare_statements();
}

void TillSeeder::prepare_statements()
{
    // Sessions go in open and, for closed days, are closed by the update below, which gives them
    // the opener as closer.
    m_insert_session.emplace(m_session.prepare(
        "INSERT INTO cash_sessions (reference, boutique_id, opened_by_id, status, opening_amount, notes_open, "
        "opened_at) VALUES (:reference, :boutique_id, :user_id, 'open', :opening, NULL, :at)"));
    m_close_session.emplace(m_session.prepare(
        "UPDATE cash_sessions SET status = 'closed', theoretical_amount = :theoretical, counted_amount = :counted, "
        "variance = :variance, closed_by_id = opened_by_id, closed_at = :at WHERE id = :id"));
    m_insert_movement.emplace(m_session.prepare(
        "INSERT INTO cash_movements (session_id, user_id, kind, amount, label, created_at) "
        "VALUES (:session_id, :user_id, :kind, :amount, :label, :at)"));
    m_insert_payment.emplace(m_session.prepare(
        "INSERT INTO payments (invoice_id, amount, method, user_id, cash_session_id, created_at) "
        "VALUES (:invoice_id, :amount, :method, :user_id, :session_id, :at)"));
}

void TillSeeder::add(std::vector<InvoiceSeed> invoices)
{
    // Days start at midnight UTC, and the till starts TILL_DAYS days before today.
    const core::DateTime today = std::chrono::floor<std::chrono::days>(core::now_utc());
    const core::DateTime till_start = today - std::chrono::days(TILL_DAYS);
    // The early payments come first: they sort the invoices and fill each shop's list with those
    // left for the till.
    const int early = add_early_payments(invoices, till_start);
    const int closed_days = static_cast<int>(m_shops.size()) * TILL_DAYS;
    // What is left for the closed days: for example with 20 000 early payments, 300 000 − 20 000 −
    // 3 × 30 = 279 910 over 2 190 days.
    const std::vector<int> counts = payments_per_day(
        closed_days, PAYMENT_COUNT - early - static_cast<int>(m_shops.size()) * TODAY_PAYMENTS);
    // Shops in the outer loop, so shop s's day d reads counts[s × TILL_DAYS + d], and day
    // TILL_DAYS − 1 of shop 0 is yesterday.
    for (std::size_t shop = 0; shop < m_shops.size(); ++shop)
        for (int day = 0; day < TILL_DAYS; ++day) {
            const core::DateTime morning = till_start + std::chrono::days(day);
            // Opens between 7:15 and 7:45, closes at 19:00.
            add_day({.shop = shop, .opens = morning + 7h + std::chrono::minutes(between(15, 45)),
                .closes = morning + 19h, .payments = counts[shop * TILL_DAYS + static_cast<std::size_t>(day)],
                .closed = true});
        }
    // Today's drawers were opened two hours ago, whatever the hour: their payments are in the past.
    for (std::size_t shop = 0; shop < m_shops.size(); ++shop)
        add_day({.shop = shop, .opens = core::now_utc() - 2h, .closes = core::now_utc(), .payments = TODAY_PAYMENTS,
            .closed = false});
    // Runs once every invoice payment is in, so the sums are complete.
    settle_invoices();
}

/// The invoices raised before the till: one payment each, in no session. The others wait for the till's days.
int TillSeeder::add_early_payments(std::vector<InvoiceSeed>& invoices, core::DateTime till_start)
{
    // Oldest first, so each shop's list is in date order as it is filled.
    std::sort(invoices.begin(), invoices.end(),
        [](const InvoiceSeed& a, const InvoiceSeed& b) { return a.created_at < b.created_at; });
    int early = 0;
    for (const InvoiceSeed& invoice : invoices) {
        if (invoice.created_at >= till_start) {
            m_invoices[invoice.shop].push_back(invoice);
            continue;
        }
        // Paid in full or in half as drawn, one hour after the invoice was raised, by the shop's
        // cashier and in no session.
        add_payment(std::nullopt, invoice.id, invoice.paid, pick(PAYMENT_METHODS), m_cashiers[invoice.shop],
            invoice.created_at + 1h);
        ++early;
    }
    return early;
}

/// How many payments each closed day takes: the busy day (the first shop's yesterday) its 400, the others the rest,
/// unevenly but summing exactly.
std::vector<int> TillSeeder::payments_per_day(int days, int payments)
{
    // The busy day is position TILL_DAYS − 1, which the caller's order makes the first shop's
    // yesterday.
    const int busy = TILL_DAYS - 1;
    const int rest = payments - BUSY_DAY_PAYMENTS;
    // Every other day gets rest / (days − 1), and the remainder goes one each to the first
    // ordinary days: 279 510 over 2 189 days gives 127 each and 128 to the first 1 507, skipping
    // the busy day.
    std::vector<int> counts(static_cast<std::size_t>(days), rest / (days - 1));
    counts[static_cast<std::size_t>(busy)] = BUSY_DAY_PAYMENTS;
    for (int i = 0, extra = rest % (days - 1); extra > 0; ++i)
        if (i != busy) {
            ++counts[static_cast<std::size_t>(i)];
            --extra;
        }
    // Quiet and busier days: payments move from one ordinary day to another, the total unchanged.
    for (int move = 0; move < days; ++move) {
        const int from = between(0, days - 1);
        const int to = between(0, days - 1);
        const int amount = between(0, counts[static_cast<std::size_t>(from)] / 3);
        if (from == busy || to == busy)
            continue;
        counts[static_cast<std::size_t>(from)] -= amount;
        counts[static_cast<std::size_t>(to)] += amount;
    }
    return counts;
}

void TillSeeder::add_day(const Day& day)
{
    // Between 10 000 and 50 000 in steps of 5 000.
    const double float_amount = between(2, 10) * 5000.0;
    db::bind(*m_insert_session, ":reference", reference("CASH", m_references));
    db::bind(*m_insert_session, ":boutique_id", m_shops[day.shop]);
    db::bind(*m_insert_session, ":user_id", m_cashiers[day.shop]);
    db::bind(*m_insert_session, ":opening", float_amount);
    db::bind(*m_insert_session, ":at", day.opens);
    m_insert_session->exec();
    m_insert_session->reset();
    const std::int64_t session_id = m_session.last_insert_id();
    ++m_sessions;
    // The drawer should hold the float, the movements' effect and the cash payments: float 20 000,
    // an expense of 3 000 and 45 000 in cash give 62 000.
    const double expected = float_amount + add_movements(session_id, day, float_amount) + add_payments(session_id, day);
    // Today's sessions are left open, with no count.
    if (!day.closed)
        return;
    // Most evenings the drawer is right; now and then a few hundred francs are missing or over.
    const double variance = chance(0.8) ? 0.0 : between(-4, 4) * 250.0;
    db::bind(*m_close_session, ":theoretical", expected);
    db::bind(*m_close_session, ":counted", expected + variance);
    db::bind(*m_close_session, ":variance", variance);
    db::bind(*m_close_session, ":at", day.closes);
    db::bind(*m_close_session, ":id", session_id);
    m_close_session->exec();
    m_close_session->reset();
}

/// The float, and the day's expenses, cash brought in, bank deposit and corrections; answers their effect on the
/// drawer.
double TillSeeder::add_movements(std::int64_t session_id, const Day& day, double float_amount)
{
    // The float is recorded as a movement but left out of the effect, since add_day already counts
    // it.
    add_movement(session_id, day, "opening_float", float_amount, "Fond de caisse à l'ouverture", day.opens);
    double effect = 0.0;
    if (chance(0.6)) {
        const double amount = between(1, 10) * 500.0;
        add_movement(session_id, day, "expense", amount, pick(EXPENSES), day.opens + 3h);
        effect -= amount;
    }
    if (chance(0.2)) {
        const double amount = between(1, 4) * 5000.0;
        add_movement(session_id, day, "cash_in", amount, "Complément monnaie", day.opens + 1h);
        effect += amount;
    }
    // Bank deposits happen only on closed days, half an hour before closing.
    if (day.closed && chance(0.3)) {
        const double amount = between(2, 10) * 5000.0;
        add_movement(session_id, day, "cash_out", amount, "Dépôt banque", day.closes - 30min);
        effect -= amount;
    }
    if (chance(0.05)) {
        add_movement(session_id, day, "correction", 500.0, "Erreur de saisie", day.opens + 5h);
        effect += 500.0;
    }
    return effect;
}

void TillSeeder::add_movement(std::int64_t session_id, const Day& day, std::string_view kind, double amount,
    std::string_view label, core::DateTime at)
{
    db::bind(*m_insert_movement, ":session_id", session_id);
    db::bind(*m_insert_movement, ":user_id", m_cashiers[day.shop]);
    db::bind(*m_insert_movement, ":kind", kind);
    db::bind(*m_insert_movement, ":amount", amount);
    db::bind(*m_insert_movement, ":label", label);
    // Moments after closing are moved back to it: today's sessions last two hours, so an expense
    // at opening + 3h is stamped at the closing time, now.
    db::bind(*m_insert_movement, ":at", std::min(at, day.closes));
    m_insert_movement->exec();
    m_insert_movement->reset();
}

/// The day's payments, in the order they were taken; answers the cash among them.
double TillSeeder::add_payments(std::int64_t session_id, const Day& day)
{
    const long long open_seconds = std::chrono::duration_cast<std::chrono::seconds>(day.closes - day.opens).count();
    std::vector<long long> offsets(static_cast<std::size_t>(day.payments));
    for (long long& offset : offsets)
        offset = std::uniform_int_distribution<long long>(0, open_seconds - 1)(m_random);
    // Sorted so payments are inserted, and numbered, in time order.
    std::sort(offsets.begin(), offsets.end());
    double cash = 0.0;
    for (const long long offset : offsets) {
        const core::DateTime at = day.opens + std::chrono::seconds(offset);
        // From 500 to 30 000, with no link to the invoice's total.
        const double amount = between(1, 60) * 500.0;
        const std::string_view method = pick(PAYMENT_METHODS);
        add_payment(session_id, invoice_before(day.shop, at), amount, method, m_cashiers[day.shop], at);
        // Only cash reaches the drawer; mobile money and card are left out of the count.
        if (method == "cash")
            cash += amount;
    }
    return cash;
}

void TillSeeder::add_payment(std::optional<std::int64_t> session_id, std::int64_t invoice_id, double amount,
    std::string_view method, std::int64_t user_id, core::DateTime at)
{
    db::bind(*m_insert_payment, ":invoice_id", invoice_id);
    db::bind(*m_insert_payment, ":amount", amount);
    db::bind(*m_insert_payment, ":method", method);
    db::bind(*m_insert_payment, ":user_id", user_id);
    db::bind(*m_insert_payment, ":session_id", session_id);
    db::bind(*m_insert_payment, ":at", at);
    m_insert_payment->exec();
    m_insert_payment->reset();
    ++m_payments;
}

/// One of the shop's invoices raised in the month before the moment (any earlier one when the month has none).
std::int64_t TillSeeder::invoice_before(std::size_t shop, core::DateTime moment)
{
    const std::vector<InvoiceSeed>& invoices = m_invoices[shop];
    // A shop with no invoice from the till's period stops the whole seed.
    if (invoices.empty())
        throw std::runtime_error("aucune facture à encaisser pour la boutique " + std::to_string(m_shops[shop]));
    const auto raised_at = [](const InvoiceSeed& invoice, core::DateTime at) { return invoice.created_at < at; };
    // last is the first invoice raised at or after the moment, first the first raised at or after
    // 30 days before, so [first, last) holds the month's invoices: for a moment on 10 March at
    // noon, those raised since 8 February at noon.
    auto last = std::lower_bound(invoices.begin(), invoices.end(), moment, raised_at);
    auto first = std::lower_bound(invoices.begin(), last, moment - std::chrono::days(30), raised_at);
    // With nothing raised before the moment, the whole list is taken, later invoices included.
    if (last == invoices.begin())
        last = invoices.end();  // nothing raised yet: the workshop's first days take any invoice
    // With nothing in the month, the range widens to every invoice raised before the moment.
    if (first == last)
        first = invoices.begin();
    return first[std::uniform_int_distribution<std::ptrdiff_t>(0, last - first - 1)(m_random)].id;
}

/// Each invoice paid what its payments add up to; one paid beyond its total was settled at that total.
void TillSeeder::settle_invoices()
{
    // Every SET expression reads the row's values before the update, so the status compares with
    // the old total: a 20 000 invoice paid 5 000 and 18 000 gets 23 000 paid, a total of 23 000
    // and "paid". Invoices with no payment are left as they are.
    m_session.execute(
        "UPDATE invoices SET paid_amount = paid.total, total_amount = max(invoices.total_amount, paid.total), "
        "status = CASE WHEN paid.total >= invoices.total_amount THEN 'paid' ELSE 'partial' END "
        "FROM (SELECT invoice_id, SUM(amount) AS total FROM payments GROUP BY invoice_id) AS paid "
        "WHERE invoices.id = paid.invoice_id");
}

/// The counter sales of the till's days: each session takes its share, rung up while it was open, by its shop's
/// cashier; a sale has one to five lines, mostly stock items at their catalogue price, sometimes a free line, and
/// now and then a discount. Most are paid at once in their session, some part-paid, some left unpaid, a few
/// cancelled. Stock quantities are left as they are: the seed's stock is a picture, not an account.
class SaleSeeder : private Dice {
public:
    // The session is held by reference and must outlive the seeder.
    explicit SaleSeeder(db::Session& session) : Dice(20240603), m_session(session) {}

    void add(std::span<const std::int64_t> shops, std::span<const std::int64_t> cashiers);

    int sales() const { return m_sales; }
    int lines() const { return m_lines; }
    int payments() const { return m_payments; }

private:
    // shop is the shop's position; closes is the closing time, or now for a session still open.
    struct Till {
        std::int64_t id;
        std::size_t shop;
        core::DateTime opens;
        core::DateTime closes;
    };
    struct Item {
        std::int64_t id;
        std::string name;
        double price;
    };

    std::vector<Till> tills(std::span<const std::int64_t> shops);
    void load_items();
    void add_sale(const Till& till, std::span<const std::int64_t> shops, std::int64_t cashier);
    double add_lines(std::int64_t sale_id);

    db::Session& m_session;
    std::vector<Item> m_items;
    std::unordered_set<std::string> m_references;
    std::optional<SQLite::Statement> m_insert_sale;
    std::optional<SQLite::Statement> m_insert_line;
    std::optional<SQLite::Statement> m_insert_payment;
    std::optional<SQLite::Statement> m_settle;
    int m_sales = 0;
    int m_lines = 0;
    int m_payments = 0;
};

// Reads back every session, open ones included, oldest first, so sales spread over the sessions in
// time order.
std::vector<SaleSeeder::Till> SaleSeeder::tills(std::span<const std::int64_t> shops)
{
    SQLite::Statement query = m_session.prepare(
        "SELECT id, boutique_id, opened_at, coalesce(closed_at, :now) FROM cash_sessions ORDER BY opened_at, id");
    db::bind(query, ":now", core::now_utc());
    std::vector<Till> tills;
    while (query.executeStep()) {
        const std::int64_t shop_id = query.getColumn(1).getInt64();
        // The position of the session's shop in shops.
        tills.push_back({.id = query.getColumn(0).getInt64(),
            .shop = static_cast<std::size_t>(std::find(shops.begin(), shops.end(), shop_id) - shops.begin()),
            .opens = db::read_datetime(query.getColumn(2)), .closes = db::read_datetime(query.getColumn(3))});
    }
    return tills;
}

void SaleSeeder::load_items()
{
    // Only active components are sold, and there must be at least one for pick.
    SQLite::Statement query = m_session.prepare("SELECT id, name, unit_price FROM components WHERE actif = 1");
    while (query.executeStep())
        m_items.push_back({query.getColumn(0).getInt64(), db::read_text(query.getColumn(1)),
            query.getColumn(2).getDouble()});
}

void SaleSeeder::add(std::span<const std::int64_t> shops, std::span<const std::int64_t> cashiers)
{
    load_items();
    // A sale is inserted empty and open to get its id for the lines, then updated once its lines
    // and payment are known.
    m_insert_sale.emplace(m_session.prepare(
        "INSERT INTO sales (reference, boutique_id, client_id, user_id, cash_session_id, subtotal, discount, "
        "total_amount, paid_amount, status, created_at, updated_at) VALUES (:reference, :shop, NULL, :user_id, "
        ":session_id, 0, 0, 0, 0, 'open', :at, :at)"));
    m_insert_line.emplace(m_session.prepare(
        "INSERT INTO sale_lines (sale_id, component_id, label, unit_price, quantity, line_total) "
        "VALUES (:sale_id, :component_id, :label, :price, :quantity, :total)"));
    m_insert_payment.emplace(m_session.prepare(
        "INSERT INTO payments (sale_id, amount, method, user_id, cash_session_id, created_at) "
        "VALUES (:sale_id, :amount, :method, :user_id, :session_id, :at)"));
    m_settle.emplace(m_session.prepare(
        "UPDATE sales SET subtotal = :subtotal, discount = :discount, total_amount = :total, paid_amount = :paid, "
        "status = :status WHERE id = :id"));
    // Must run after the till is seeded: with no session the division below has nothing to index.
    const std::vector<Till> all = tills(shops);
    for (std::size_t i = 0; i < static_cast<std::size_t>(SALE_COUNT); ++i) {
        // Consecutive sales share a session: with 2 193 sessions (3 × 730 + 3) each takes about 68
        // sales.
        const Till& till = all[i * all.size() / static_cast<std::size_t>(SALE_COUNT)];
        add_sale(till, shops, cashiers[till.shop]);
    }
}

void SaleSeeder::add_sale(const Till& till, std::span<const std::int64_t> shops, std::int64_t cashier)
{
    const long long open_seconds = std::chrono::duration_cast<std::chrono::seconds>(till.closes - till.opens).count();
    // max keeps the range valid for a session with no length.
    const core::DateTime at =
        till.opens + std::chrono::seconds(std::uniform_int_distribution<long long>(0, std::max(open_seconds - 1, 0LL))(m_random));
    db::bind(*m_insert_sale, ":reference", reference("TKT", m_references));
    db::bind(*m_insert_sale, ":shop", shops[till.shop]);
    db::bind(*m_insert_sale, ":user_id", cashier);
    db::bind(*m_insert_sale, ":session_id", till.id);
    db::bind(*m_insert_sale, ":at", at);
    m_insert_sale->exec();
    m_insert_sale->reset();
    const std::int64_t sale_id = m_session.last_insert_id();
    ++m_sales;

    const double subtotal = add_lines(sale_id);
    // One sale in ten gets 250 to 1 000 off, never more than its subtotal.
    const double discount = chance(0.1) ? std::min(subtotal, between(1, 4) * 250.0) : 0.0;
    const double total = subtotal - discount;
    const int fate = between(1, 100);  // 85 paid, 5 part-paid, 5 unpaid, 5 cancelled
    // A part-paid sale pays half, rounded down: 7 750 gives 3 875.
    const double paid = fate <= 85 ? total : fate <= 90 ? std::floor(total / 2) : 0.0;
    const std::string_view status = fate <= 85 ? "paid" : fate <= 90 ? "partial" : fate <= 95 ? "open" : "cancelled";
    // The payment is taken in the sale's session, at the sale's moment, and only when something is
    // paid.
    if (paid > 0) {
        db::bind(*m_insert_payment, ":sale_id", sale_id);
        db::bind(*m_insert_payment, ":amount", paid);
        db::bind(*m_insert_payment, ":method", pick(PAYMENT_METHODS));
        db::bind(*m_insert_payment, ":user_id", cashier);
        db::bind(*m_insert_payment, ":session_id", till.id);
        db::bind(*m_insert_payment, ":at", at);
        m_insert_payment->exec();
        m_insert_payment->reset();
        ++m_payments;
    }
    // Writes the amounts and status that the insert left at zero and open.
    db::bind(*m_settle, ":subtotal", subtotal);
    db::bind(*m_settle, ":discount", discount);
    db::bind(*m_settle, ":total", total);
    db::bind(*m_settle, ":paid", paid);
    db::bind(*m_settle, ":status", status);
    db::bind(*m_settle, ":id", sale_id);
    m_settle->exec();
    m_settle->reset();
}

/// One to five lines, three on average; answers their sum.
double SaleSeeder::add_lines(std::int64_t sale_id)
{
    double subtotal = 0.0;
    // Uniform from one to five, three on average.
    for (int n = between(1, 5); n > 0; --n) {
        const bool free_line = chance(0.15);
        // A free line carries id 0 but is bound with no component.
        const Item item = free_line ? Item{0, std::string(pick(FREE_LINES)), between(1, 10) * 500.0} : pick(m_items);
        const int quantity = chance(0.8) ? 1 : between(2, 3);
        db::bind(*m_insert_line, ":sale_id", sale_id);
        db::bind(*m_insert_line, ":component_id", free_line ? std::nullopt : std::optional(item.id));
        db::bind(*m_insert_line, ":label", item.name);
        db::bind(*m_insert_line, ":price", item.price);
        db::bind(*m_insert_line, ":quantity", quantity);
        db::bind(*m_insert_line, ":total", item.price * quantity);
        m_insert_line->exec();
        m_insert_line->reset();
        subtotal += item.price * quantity;
        ++m_lines;
    }
    return subtotal;
}

// Counted in its own session, after the schema is prepared.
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
    // The timer starts before the shops, so the printed time covers accounts and every insert.
    const std::string password = core::env_non_empty("ORVA_SEED_PASSWORD").value_or(DEFAULT_PASSWORD);
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::int64_t> shops;
    {
        db::Session session;
        db::Transaction tx(session);
        shops = Seeder(session).add_shops();
        tx.commit();
    }
    // The admin belongs to no shop and the secretariat to the first; technicians and cashiers are
    // made per shop at the same position, which add_repairs and the till rely on.
    add_account("admin", password, "admin", std::nullopt);
    add_account("accueil", password, "secretariat", shops.front());
    std::vector<std::int64_t> technicians;
    std::vector<std::int64_t> cashiers;
    for (std::size_t i = 0; i < shops.size(); ++i) {
        technicians.push_back(add_account("tech" + std::to_string(i + 1), password, "technicien", shops[i]));
        cashiers.push_back(add_account("caisse" + std::to_string(i + 1), password, "caissier", shops[i]));
    }

    // Everything else goes in one transaction, in an order the seeders need: clients and
    // components before repairs, repairs before movements and invoices' payments, the till's
    // sessions before the sales.
    db::Session session;
    db::Transaction tx(session);
    Seeder seeder(session);
    seeder.add_clients(shops);
    seeder.add_components();
    seeder.add_repairs(shops, technicians);
    // Technicians are the users named on stock movements.
    seeder.add_movements(technicians);
    TillSeeder till(session, shops, cashiers);
    till.add(seeder.payable_invoices());
    SaleSeeder counter(session);
    counter.add(shops, cashiers);
    tx.commit();

    // Measured after the commit, so the time includes writing the transaction.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::cout << "Atelier rempli en " << elapsed.count() << " ms : " << shops.size() << " boutiques, " << CLIENT_COUNT
              << " clients, " << REPAIR_COUNT << " réparations (" << seeder.history_rows()
              << " lignes d'historique, " << seeder.component_rows() << " pièces utilisées), " << seeder.invoices()
              << " factures, " << COMPONENT_COUNT << " composants, " << MOVEMENT_COUNT << " mouvements de stock, "
              << till.sessions() << " sessions de caisse, " << till.payments() << " paiements de factures, "
              << counter.sales() << " ventes comptoir (" << counter.lines() << " lignes, " << counter.payments()
              << " paiements).\n"
              << "Comptes : admin, accueil (secrétariat, " << SHOPS[0] << "), tech1..tech" << shops.size()
              << ", caisse1..caisse" << shops.size()
              << " ; mot de passe : " << (password == DEFAULT_PASSWORD ? password : "(ORVA_SEED_PASSWORD)") << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    // At most one argument, the data directory.
    if (argc > 2) {
        std::cerr << "usage : orva-seed [DOSSIER_DE_DONNÉES]\n";
        return 2;
    }
    try {
        // Set before the configuration is loaded, so the argument replaces any ORVA_DATA_DIR
        // already set.
        if (argc == 2)
            ::setenv("ORVA_DATA_DIR", argv[1], 1);
        core::install_config(core::load_config());
        db::open_engine(core::config().db_path);
        {
            db::Session session;
            // The schema is prepared before counting, so a fresh data directory has its tables.
            records::prepare_schema(session);
        }
        // A database that already has clients gets nothing added, and the run ends with status 1.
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
