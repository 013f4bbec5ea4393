// orva-bench-diagnostics: speed of the local fault matcher over a large fault base.
//
//   orva-bench-diagnostics [FAULTS] [QUERIES]      (defaults 20 000 faults of one domain, 300 queries)
//
// Fills a fresh database in a temporary folder with faults of the domain "smartphone" whose symptoms are 3 to 9
// words drawn from a repair vocabulary (fixed random seed), then times:
//   - the reference: reading the domain's rows (id, symptom, causes) from SQLite, what a search would cost if it
//     went back to the database each time;
//   - the first search, which prepares the trigrams of every fault of the domain once;
//   - searches and local diagnoses (not recorded) once the faults are prepared: median, 95th percentile, maximum.
// Goal: a search under 50 ms over 20 000 faults.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/config.h"
#include "db/schema.h"
#include "db/session.h"
#include "db/values.h"
#include "records/tables.h"
#include "services/diagnostic_service.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Both the stored faults and the queries are drawn from this one list, so each query shares words
// with many symptoms and the matcher has candidates to rank; a larger list lowers that overlap and
// changes what the figures measure.
constexpr std::array WORDS = {"écran", "noir", "tactile", "ne", "répond", "plus", "charge", "batterie", "gonflée",
    "chauffe", "redémarre", "seul", "bloqué", "logo", "wifi", "bluetooth", "réseau", "carte", "sim", "non",
    "détectée", "micro", "muet", "haut-parleur", "grésille", "vibreur", "caméra", "floue", "flash", "bouton",
    "volume", "power", "cassé", "vitre", "fissurée", "après", "chute", "eau", "oxydation", "connecteur", "lent",
    "lente", "pas", "de", "son", "image", "lignes", "vertes", "tache", "clignote", "s'éteint", "allume", "touche",
    "accueil", "empreinte", "face", "id", "gps", "perd", "signal", "appel", "coupe", "écouteur", "jack", "usb",
    "type-c", "lightning", "mémoire", "pleine", "application", "plante", "mise", "à", "jour", "échouée", "mode",
    "récupération", "boucle", "démarrage", "code", "pin", "oublié", "icloud", "verrouillé", "compte", "google",
    "rayures", "boîtier", "tordu", "nappe", "déconnectée", "rétroéclairage", "faible", "luminosité", "capteur",
    "proximité", "gyroscope", "rotation", "nfc", "paiement", "chargeur", "sans", "fil", "rapide", "lentement"};

// One engine with a fixed seed serves every draw in the program: the faults are drawn first, then
// the queries, so both are the same on each run as long as that order of calls is kept.
std::mt19937 random_engine(20'260'301);

// Draws a length from 3 to 9, then that many words, each chosen independently, so a symptom may
// repeat a word (for example "noir écran noir").
std::string random_symptom()
{
    std::uniform_int_distribution<int> length(3, 9);
    std::uniform_int_distribution<std::size_t> word(0, WORDS.size() - 1);
    std::string symptom;
    // The separator is added only once the string already holds a word, so the result has no
    // leading space and single spaces between words.
    for (int i = length(random_engine); i > 0; --i)
        symptom += (symptom.empty() ? "" : " ") + std::string(WORDS[word(random_engine)]);
    return symptom;
}

std::vector<records::LocalFault> make_faults(int count)
{
    std::vector<records::LocalFault> faults;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // The id ends in the index padded with zeros to twelve digits (i = 42 gives
        // "00000000-0000-4000-8000-000000000042"), so each fault gets a distinct id; models cycle
        // through 40 values and causes through 300.
        faults.push_back(records::LocalFault{.id = "00000000-0000-4000-8000-" + std::string(12 - n.size(), '0') + n,
            .domaine = "smartphone", .device_model = "Modèle " + std::to_string(i % 40),
            .symptom = random_symptom(),
            .probable_causes = R"([{"cause":"Cause )" + std::to_string(i % 300) +
                R"(","weight":0.8,"procedure":"Vérifier puis remplacer"},{"cause":"Nappe","weight":0.3}])",
            .updated_at = core::now_utc()});
    }
    return faults;
}

double milliseconds_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
    double median, p95, max;
};

// Runs the work count times, timing each call on its own, then sorts the times: the median is
// element size/2 and the 95th percentile element size*95/100. With 20 runs these are elements 10
// and 19, so the reference's p95 equals its maximum; count must be at least 1, or the indexing
// reads an empty vector.
Figures time_each(int count, const std::function<void(int)>& work)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        work(i);
        times.push_back(milliseconds_since(start));
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[times.size() * 95 / 100], times.back()};
}

void print(const char* what, const Figures& figures)
{
    std::cout << what << ": median " << figures.median << " ms, p95 " << figures.p95 << " ms, max " << figures.max
              << " ms\n";
}

// The config must be installed before the engine opens, because the engine is opened on its
// database path; init_db then creates the tables of records::model_tables in the fresh file.
void open_database(const fs::path& dir)
{
    core::Config config;
    config.data_dir = dir;
    config.db_path = dir / "orva.db";
    config.secret_key = "bench";
    core::install_config(config);
    db::open_engine(config.db_path);
    db::Session session;
    db::init_db(session, records::model_tables());
}

// Steps through every row of the domain and reads the symptom text, counting rows whose symptom is
// not empty; the caller discards the count and keeps only the time.
std::size_t read_domain_rows(db::Session& session)
{
    SQLite::Statement query = session.prepare(
        "SELECT id, symptom, probable_causes FROM local_faults WHERE domaine = 'smartphone' ORDER BY rowid");
    std::size_t rows = 0;
    while (query.executeStep())
        rows += db::read_text(query.getColumn(1)).empty() ? 0 : 1;
    return rows;
}

void run(int fault_count, int query_count)
{
    db::Session session;
    // The faults are stored before any query is drawn, so the queries continue the same random
    // sequence after the symptoms.
    diagnostic_service::store_faults(session, make_faults(fault_count));
    std::vector<std::string> queries;
    for (int i = 0; i < query_count; ++i)
        queries.push_back(random_symptom());

    const Figures reference = time_each(20, [&](int) { read_domain_rows(session); });
    // The first search is timed alone so its one-time preparation does not enter the search
    // figures; queries[0] is searched again inside the loop once the faults are prepared.
    const auto first = Clock::now();
    const auto first_matches = diagnostic_service::search(session, {.domaine = "smartphone", .symptom = queries[0]});
    const double first_ms = milliseconds_since(first);
    std::size_t matches = 0;
    const Figures search = time_each(query_count, [&](int i) {
        // Sums the match counts of every query, for the summary line only.
        matches += diagnostic_service::search(session, {.domaine = "smartphone", .symptom = queries[i]}).size();
    });
    // Diagnoses run after the search loop, so they start with the faults already prepared.
    const Figures diagnose = time_each(query_count, [&](int i) {
        diagnostic_service::diagnose(session, {.symptom = queries[i], .domaine = "smartphone",
                                                  .recording = diagnostic_service::Recording::DoNotRecord});
    });

    std::cout << fault_count << " faults of one domain, " << query_count << " queries (" << matches
              << " matches at or above 0.3 in all, first query " << first_matches.size() << ")\n";
    print("reference, reading the domain's rows from SQLite", reference);
    std::cout << "first search (prepares every fault's trigrams): " << first_ms << " ms\n";
    print("search", search);
    print("local diagnosis", diagnose);
    // For example a search median of 12 ms against a reference median of 4 ms prints 3.
    std::cout << "search median / reference median: " << search.median / reference.median << '\n';
    // The goal is judged on the 95th percentile, not on the median.
    std::cout << "goal: search under 50 ms: " << (search.p95 < 50.0 ? "met" : "NOT MET") << " (p95)\n";
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, which the check below rejects with the usage
    // line.
    const int fault_count = argc > 1 ? std::atoi(argv[1]) : 20'000;
    const int query_count = argc > 2 ? std::atoi(argv[2]) : 300;
    if (fault_count < 1 || query_count < 1) {
        std::cerr << "usage: orva-bench-diagnostics [FAULTS] [QUERIES]\n";
        return 2;
    }
    // The folder name carries the process id, so two runs at once use separate databases; the
    // folder is removed after the engine is closed.
    const fs::path dir = fs::temp_directory_path() / ("orva-bench-diagnostics-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    open_database(dir);
    run(fault_count, query_count);
    db::close_engine();
    fs::remove_all(dir);
    return 0;
}
