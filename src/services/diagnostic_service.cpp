/*
 * Diagnoses a symptom with the central service when a client with an id is configured, and
 * otherwise by trigram similarity against the local fault base; it can also record each diagnosis
 * as an event. Local faults are loaded one domain at a time into a process-wide cache
 * (FaultIndex). The cache is tied to one database file and is dropped whenever faults are stored.
 * Synchronisation sends unsynced events in batches of up to 200 and receives faults newer than the
 * saved cursor. It applies each answer in one transaction that marks events synced, upserts the
 * faults and saves the next cursor. diagnose() does not validate its request; validate() trims it
 * and checks the lengths.
 */
#include "services/diagnostic_service.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/logging.h"
#include "core/text.h"
#include "db/session.h"
#include "db/values.h"
#include "outside/core_client.h"
#include "services/fault_matching.h"
#include "services/validation.h"

namespace diagnostic_service {

using json = nlohmann::ordered_json;
using records::DiagnosticEvent;
using records::LocalFault;

namespace {

constexpr std::string_view LOGGER = "orva.services.diagnostic";
/// Events sent per synchronisation call, so that a long offline period does not make one huge request.
constexpr std::size_t SYNC_BATCH = 200;

// ---- Causes as the fault base and the central service write them.

std::optional<ProbableCause> read_cause(const json& entry)
{
    // Entries that are not objects, such as a bare string or number, are dropped by read_causes
    // and not counted anywhere.
    if (!entry.is_object())
        return std::nullopt;
    // A missing or wrongly typed "cause" or "weight" keeps the struct's default; combine_causes
    // later skips causes whose text is empty.
    ProbableCause cause;
    if (const auto text = entry.find("cause"); text != entry.end() && text->is_string())
        cause.cause = text->get<std::string>();
    if (const auto weight = entry.find("weight"); weight != entry.end() && weight->is_number())
        cause.weight = weight->get<double>();
    // A procedure that is not a string (an object or a list) is kept as compact JSON text; the
    // replace handler substitutes invalid UTF-8 instead of throwing.
    if (const auto procedure = entry.find("procedure"); procedure != entry.end() && !procedure->is_null())
        cause.procedure = procedure->is_string() ? procedure->get<std::string>()
                                                 : procedure->dump(-1, ' ', false, json::error_handler_t::replace);
    return cause;
}

std::vector<ProbableCause> read_causes(const json& list)
{
    std::vector<ProbableCause> causes;
    // Anything but an array yields no causes. This includes the discarded value that
    // json::parse(..., false) returns for malformed text.
    if (!list.is_array())
        return causes;
    for (const json& entry : list)
        if (std::optional<ProbableCause> cause = read_cause(entry))
            causes.push_back(std::move(*cause));
    return causes;
}

// ---- The local fault base in memory: per domain, every fault with its trigrams and causes, in database order.

constexpr const char* FAULT_COLUMNS =
    "id, domaine, device_brand, device_model, symptom, probable_causes, source, updated_at";

// Column positions must follow FAULT_COLUMNS. A NULL probable_causes reads as "[]", which parses
// to an empty cause list.
LocalFault read_fault(const SQLite::Statement& row)
{
    return LocalFault{
        .id = db::read_text(row.getColumn(0)),
        .domaine = db::read_text(row.getColumn(1)),
        .device_brand = db::read_optional_text(row.getColumn(2)),
        .device_model = db::read_optional_text(row.getColumn(3)),
        .symptom = db::read_text(row.getColumn(4)),
        .probable_causes = db::read_optional_text(row.getColumn(5)).value_or("[]"),
        .source = db::read_optional_text(row.getColumn(6)),
        .updated_at = db::read_datetime(row.getColumn(7)),
    };
}

// Causes are parsed once when a domain loads, so matching never re-reads the JSON text of a fault.
struct IndexedFault {
    LocalFault fault;
    std::vector<ProbableCause> causes;
};

/// A domain's faults in database order, with their trigrams indexed by the same numbers.
struct DomainFaults {
    // The invariant is that faults[i] and the i-th set added to trigrams describe the same fault.
    // match() relies on similarities() returning scores in that same order.
    std::vector<IndexedFault> faults;
    fault_matching::TrigramIndex trigrams;
};

DomainFaults load_domain(db::Session& session, const std::string& domaine)
{
    // The row id is the order of insertion, which is the order the database returns the rows of a domain in.
    SQLite::Statement query = session.prepare(
        std::string("SELECT ") + FAULT_COLUMNS + " FROM local_faults WHERE domaine = :domaine ORDER BY rowid");
    db::bind(query, ":domaine", domaine);
    DomainFaults domain;
    while (query.executeStep()) {
        LocalFault fault = read_fault(query);
        // The trigram set is added just before push_back, so both sequences grow together and
        // their indices stay aligned.
        domain.trigrams.add(fault_matching::trigram_set(fault.symptom));
        // Parsing never throws here: malformed stored text becomes a discarded value, and
        // read_causes turns that into no causes.
        std::vector<ProbableCause> causes = read_causes(json::parse(fault.probable_causes, nullptr, false));
        domain.faults.push_back({std::move(fault), std::move(causes)});
    }
    return domain;
}

/// The prepared faults, shared by the request threads. Local faults change only through store_faults(), which
/// forgets everything; another database file (a test's) starts afresh.
class FaultIndex {
public:
    // Looks up the domain under the lock and returns the cached entry if present. On a miss it
    // notes the generation, loads without holding the lock and relocks. It stores the result only
    // if neither a forget() nor a change of database happened meanwhile. Two threads may load the
    // same domain at once; both results are valid and the later store wins.
    std::shared_ptr<const DomainFaults> faults_of(db::Session& session, const std::string& domaine)
    {
        // The file name decides which database the cache belongs to. A session on any other file
        // empties the cache first.
        const std::string database = session.connection().getFilename();
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(m_mutex);
            // forget_locked adopts the new file name and bumps the generation, so a load still
            // running for the old file will not be cached.
            if (m_database != database)
                forget_locked(database);
            if (const auto found = m_domains.find(domaine); found != m_domains.end())
                return found->second;
            generation = m_generation;
        }
        // The SELECT runs outside the lock, so other request threads can keep using the cache
        // while a domain loads.
        auto loaded = std::make_shared<const DomainFaults>(load_domain(session, domaine));
        std::lock_guard lock(m_mutex);
        // Faults stored while this one loaded make it stale: it serves this query only.
        if (m_generation == generation && m_database == database)
            m_domains[domaine] = loaded;
        // The caller receives its own shared_ptr, so a later forget() never frees faults that are
        // still being matched.
        return loaded;
    }

    // Drops every domain but keeps the current database name; the generation bump stops loads
    // already in flight from being stored.
    void forget()
    {
        std::lock_guard lock(m_mutex);
        forget_locked(m_database);
    }

private:
    // Must be called with m_mutex held.
    void forget_locked(const std::string& database)
    {
        m_database = database;
        m_domains.clear();
        ++m_generation;
    }

    std::mutex m_mutex;
    std::string m_database;
    // Incremented on each forget. A loader compares the value it saw before loading with the value
    // after, to detect a forget in between.
    std::uint64_t m_generation = 0;
    // Entries are shared and const, so readers never copy them and clearing the map does not
    // invalidate results already handed out.
    std::map<std::string, std::shared_ptr<const DomainFaults>> m_domains;
};

FaultIndex& fault_index()
{
    // A function-local static is built on first use with thread-safe initialisation; there is one
    // cache per process.
    static FaultIndex index;
    return index;
}

struct ScoredFault {
    // Points into a DomainFaults and is valid only while that object is alive.
    const IndexedFault* fault;
    double score;
};

/// The matches of a query, best first, with the faults they point into (kept alive by `faults`).
struct Matches {
    // Holds the domain's faults so that every pointer in `scored` stays valid as long as this
    // value exists.
    std::shared_ptr<const DomainFaults> faults;
    std::vector<ScoredFault> scored;
};

Matches match(db::Session& session, const FaultQuery& query)
{
    Matches matches{.faults = fault_index().faults_of(session, query.domaine)};
    // A limit of 0 or below gives no matches, but the domain is still loaded and cached.
    if (query.limit <= 0)
        return matches;
    const std::vector<double> scores = matches.faults->trigrams.similarities(fault_matching::trigram_set(query.symptom));
    // An absent or empty model means no model filter. Otherwise the fault's model must be exactly
    // equal, so faults with no model are excluded.
    const bool by_model = query.device_model && !query.device_model->empty();
    for (std::size_t number = 0; number < scores.size(); ++number) {
        const IndexedFault& indexed = matches.faults->faults[number];
        // The threshold is inclusive: a score equal to it is kept.
        if (scores[number] >= query.threshold && (!by_model || indexed.fault.device_model == query.device_model))
            matches.scored.push_back({&indexed, scores[number]});
    }
    // The sort is stable, so among equal scores the fault inserted earlier comes first. That fault
    // is the one local_diagnosis reports as fault_id.
    std::stable_sort(matches.scored.begin(), matches.scored.end(),
        [](const ScoredFault& a, const ScoredFault& b) { return a.score > b.score; });
    // Truncation happens after sorting, so only the `limit` best are kept.
    if (matches.scored.size() > static_cast<std::size_t>(query.limit))
        matches.scored.resize(static_cast<std::size_t>(query.limit));
    return matches;
}

// ---- Diagnosis.

/// Rounded to 3 decimals as the decimal nearest to the exact binary value, like Python's round(x, 3).
double round_to_thousandths(double value)
{
    // snprintf with "%.3f" rounds the exact binary value, and strtod reads the text back. For
    // example 2/3 becomes 0.667.
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return std::strtod(text, nullptr);
}

/// Each cause's weights times the scores of its faults, added up, ranked, and scaled so that the first weighs 1.
std::vector<ProbableCause> combine_causes(const std::vector<ScoredFault>& matches)
{
    // Example: fault A scores 0.6 with causes X (weight 1) and Y (0.5), and fault B scores 0.4
    // with Y (1). Then Y = 0.3 + 0.4 = 0.7 and X = 0.6. After ranking and scaling, Y = 1 and X =
    // 0.857.
    std::vector<ProbableCause> combined;
    std::unordered_map<std::string, std::size_t> position;
    for (const ScoredFault& match : matches) {
        for (const ProbableCause& entry : match.fault->causes) {
            if (entry.cause.empty())
                continue;
            // The first occurrence of a cause text fixes its rank position and its procedure.
            // Later faults naming the same cause only add weight.
            const auto [slot, first_seen] = position.try_emplace(entry.cause, combined.size());
            if (first_seen)
                combined.push_back({.cause = entry.cause, .weight = 0.0, .procedure = entry.procedure});
            combined[slot->second].weight += entry.weight * match.score;
        }
    }
    // The stable sort keeps first-seen order among equal weights.
    std::stable_sort(combined.begin(), combined.end(),
        [](const ProbableCause& a, const ProbableCause& b) { return a.weight > b.weight; });
    // With no causes, or a top weight of 0, the divisor is 1 to avoid division by zero; the
    // weights then stay as summed.
    const double highest = combined.empty() || combined.front().weight == 0.0 ? 1.0 : combined.front().weight;
    for (ProbableCause& cause : combined)
        cause.weight = round_to_thousandths(cause.weight / highest);
    return combined;
}

// An absent value becomes JSON null, so the key is always sent.
json nullable(const std::optional<std::string>& value)
{
    return value ? json(*value) : json(nullptr);
}

std::optional<DiagnoseResult> central_diagnosis(const DiagnoseRequest& request)
{
    const std::shared_ptr<outside::CoreClient> client = outside::get_core_client();
    // No client, or a client without an id, gives nothing, and diagnose() falls back to the local
    // base.
    if (!client || !client->client_id())
        return std::nullopt;
    const std::optional<json> answer = client->diagnose(json{
        {"domaine", request.domaine},
        {"symptom", request.symptom},
        {"device_brand", nullable(request.device_brand)},
        {"device_model", nullable(request.device_model)},
    });
    // An empty answer from the client also falls back to the local base.
    if (!answer)
        return std::nullopt;
    // The source is "core" even when the answer carries no usable causes.
    DiagnoseResult result{.source = std::string(SOURCE_CORE)};
    if (const auto causes = answer->find("causes"); causes != answer->end())
        result.causes = read_causes(*causes);
    // fault_id is taken only when it is a string; otherwise it keeps its default.
    if (const auto fault_id = answer->find("fault_id"); fault_id != answer->end() && fault_id->is_string())
        result.fault_id = fault_id->get<std::string>();
    return result;
}

DiagnoseResult local_diagnosis(db::Session& session, const DiagnoseRequest& request)
{
    // Only domain, symptom and model are set, so FaultQuery's own defaults decide the threshold
    // and the limit.
    const Matches matches = match(session, {.domaine = request.domaine, .symptom = request.symptom,
                                               .device_model = request.device_model});
    DiagnoseResult result{.causes = combine_causes(matches.scored)};
    // The source is "empty" whenever no cause survives, even if faults matched. In that case
    // fault_id is still set to the best match.
    result.source = std::string(result.causes.empty() ? SOURCE_EMPTY : SOURCE_LOCAL);
    if (!matches.scored.empty())
        result.fault_id = matches.scored.front().fault->fault.id;
    return result;
}

/// A random (version 4) UUID in its text form.
std::string new_uuid()
{
    unsigned char bytes[16];
    // The function throws rather than build an identifier from bytes that were not filled.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("Impossible d'obtenir des octets aléatoires");
    // Sets the version nibble to 4.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // Sets the two variant bits to binary 10.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    // The 16 bytes give 32 hex digits, which are split 8-4-4-4-12 with dashes.
    const std::string hex = core::to_hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
        hex.substr(20);
}

// Inserts a new event as unsynced, with a fresh client id and the current UTC time, and returns
// its row id.
std::int64_t record_event(db::Session& session, const DiagnoseRequest& request)
{
    db::Transaction tx(session);
    SQLite::Statement insert = session.prepare(
        "INSERT INTO diagnostic_events (client_event_id, domaine, device_brand, device_model, symptom, repair_id, "
        "occurred_at, synced) VALUES (:uuid, :domaine, :brand, :model, :symptom, :repair_id, :occurred_at, 0)");
    db::bind(insert, ":uuid", new_uuid());
    db::bind(insert, ":domaine", request.domaine);
    db::bind(insert, ":brand", request.device_brand);
    db::bind(insert, ":model", request.device_model);
    db::bind(insert, ":symptom", request.symptom);
    db::bind(insert, ":repair_id", request.repair_id);
    db::bind(insert, ":occurred_at", core::now_utc());
    insert.exec();
    // The id is read before the commit, inside the transaction, so it is the id of this insert.
    const std::int64_t event_id = session.last_insert_id();
    tx.commit();
    return event_id;
}

} // namespace

// Copies each fault out of the cache, so the result does not depend on the cached index staying
// alive.
std::vector<LocalMatch> search(db::Session& session, const FaultQuery& query)
{
    std::vector<LocalMatch> found;
    for (const ScoredFault& scored : match(session, query).scored)
        found.push_back({scored.fault->fault, scored.score});
    return found;
}

std::optional<LocalMatch> best(db::Session& session, FaultQuery query)
{
    // Only the limit is forced; the threshold and model filter of the query still apply.
    query.limit = 1;
    std::vector<LocalMatch> found = search(session, query);
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

core::Outcome<DiagnoseRequest> validate(DiagnoseRequest request)
{
    // Trimming happens before the checks, so a symptom or domain of spaces only counts as missing.
    request.symptom = core::trim(request.symptom);
    request.domaine = core::trim(request.domaine);
    validation::Problems problems;
    problems.required("symptom", request.symptom, MAX_SYMPTOM_LENGTH);
    problems.required("domaine", request.domaine, 20);
    // The brand and model are not trimmed; only their lengths are checked.
    problems.at_most("device_brand", request.device_brand, 80);
    problems.at_most("device_model", request.device_model, 120);
    if (const std::optional<std::string> text = problems.text())
        return core::refuse<DiagnoseRequest>(*text);
    return core::accept(std::move(request));
}

// The central service is asked first; the local base answers only when the central diagnosis gives
// nothing. The event is recorded after the diagnosis, whichever source answered.
DiagnoseResult diagnose(db::Session& session, const DiagnoseRequest& request)
{
    std::optional<DiagnoseResult> central = central_diagnosis(request);
    DiagnoseResult result = central ? std::move(*central) : local_diagnosis(session, request);
    if (request.recording == Recording::Record)
        result.event_id = record_event(session, request);
    return result;
}

// Resetting synced to 0 makes the next synchronisation send the feedback again. An unknown event
// id changes no row and raises no error.
void confirm_outcome(db::Session& session, std::int64_t event_id, std::optional<std::string> chosen_cause,
    bool resolved)
{
    db::Transaction tx(session);
    SQLite::Statement update = session.prepare(
        "UPDATE diagnostic_events SET chosen_cause = :chosen_cause, resolved = :resolved, synced = 0 WHERE id = :id");
    db::bind(update, ":chosen_cause", chosen_cause);
    db::bind(update, ":resolved", resolved);
    db::bind(update, ":id", event_id);
    update.exec();
    tx.commit();
}

// ---- Synchronisation.

namespace {

// On an existing id every column is replaced while the rowid stays, so the fault keeps its place
// in load_domain's order. The cache is not cleared here; store_faults and synchronise do that.
void upsert_fault(db::Session& session, const LocalFault& fault)
{
    SQLite::Statement upsert = session.prepare(
        "INSERT INTO local_faults (id, domaine, device_brand, device_model, symptom, probable_causes, source, "
        "updated_at) VALUES (:id, :domaine, :brand, :model, :symptom, :causes, :source, :updated_at) "
        "ON CONFLICT(id) DO UPDATE SET domaine = excluded.domaine, device_brand = excluded.device_brand, "
        "device_model = excluded.device_model, symptom = excluded.symptom, "
        "probable_causes = excluded.probable_causes, source = excluded.source, updated_at = excluded.updated_at");
    db::bind(upsert, ":id", fault.id);
    db::bind(upsert, ":domaine", fault.domaine);
    db::bind(upsert, ":brand", fault.device_brand);
    db::bind(upsert, ":model", fault.device_model);
    db::bind(upsert, ":symptom", fault.symptom);
    db::bind(upsert, ":causes", fault.probable_causes);
    db::bind(upsert, ":source", fault.source);
    db::bind(upsert, ":updated_at", fault.updated_at);
    upsert.exec();
}

constexpr const char* EVENT_COLUMNS = "id, client_event_id, domaine, device_brand, device_model, symptom, "
                                      "chosen_cause, resolved, repair_id, occurred_at, synced";

DiagnosticEvent read_event(const SQLite::Statement& row)
{
    // A NULL resolved stays unknown; any non-zero stored value reads as true.
    const std::optional<std::int64_t> resolved = db::read_optional_int(row.getColumn(7));
    return DiagnosticEvent{
        .id = row.getColumn(0).getInt64(),
        .client_event_id = db::read_text(row.getColumn(1)),
        .domaine = db::read_text(row.getColumn(2)),
        .device_brand = db::read_optional_text(row.getColumn(3)),
        .device_model = db::read_optional_text(row.getColumn(4)),
        .symptom = db::read_text(row.getColumn(5)),
        .chosen_cause = db::read_optional_text(row.getColumn(6)),
        .resolved = resolved ? std::optional<bool>(*resolved != 0) : std::nullopt,
        .repair_id = db::read_optional_int(row.getColumn(8)),
        .occurred_at = db::read_datetime(row.getColumn(9)),
        .synced = db::read_bool(row.getColumn(10)),
    };
}

// Returns the oldest unsynced events first, at most SYNC_BATCH of them.
std::vector<DiagnosticEvent> unsynced_events(db::Session& session)
{
    SQLite::Statement query = session.prepare(
        std::string("SELECT ") + EVENT_COLUMNS + " FROM diagnostic_events WHERE synced = 0 ORDER BY id LIMIT :limit");
    db::bind(query, ":limit", static_cast<long long>(SYNC_BATCH));
    std::vector<DiagnosticEvent> events;
    while (query.executeStep())
        events.push_back(read_event(query));
    return events;
}

} // namespace

std::vector<std::string> known_domains(db::Session& session)
{
    SQLite::Statement query = session.prepare("SELECT DISTINCT domaine FROM local_faults ORDER BY domaine");
    std::vector<std::string> domains;
    while (query.executeStep())
        domains.push_back(db::read_text(query.getColumn(0)));
    return domains;
}

// Returns the events of one repair, newest first.
std::vector<DiagnosticEvent> events_of_repair(db::Session& session, std::int64_t repair_id)
{
    SQLite::Statement query = session.prepare(std::string("SELECT ") + EVENT_COLUMNS +
                                              " FROM diagnostic_events WHERE repair_id = :repair_id ORDER BY id DESC");
    db::bind(query, ":repair_id", repair_id);
    std::vector<DiagnosticEvent> events;
    while (query.executeStep())
        events.push_back(read_event(query));
    return events;
}

std::optional<DiagnosticEvent> find_event(db::Session& session, std::int64_t event_id)
{
    SQLite::Statement query =
        session.prepare(std::string("SELECT ") + EVENT_COLUMNS + " FROM diagnostic_events WHERE id = :id");
    db::bind(query, ":id", event_id);
    if (!query.executeStep())
        return std::nullopt;
    return read_event(query);
}

namespace {

/// An event as the central service receives it. The repair id is left out: it means nothing off this station.
json event_json(const DiagnosticEvent& event)
{
    // occurred_at is sent in the short date-time form.
    return json{
        {"client_event_id", event.client_event_id},
        {"domaine", event.domaine},
        {"device_brand", nullable(event.device_brand)},
        {"device_model", nullable(event.device_model)},
        {"symptom", event.symptom},
        {"chosen_cause", nullable(event.chosen_cause)},
        {"resolved", event.resolved ? json(*event.resolved) : json(nullptr)},
        {"occurred_at", core::format_datetime_short(event.occurred_at)},
    };
}

// The sync state is a single row with id 1. A missing row or a NULL cursor gives none, and sync is
// then called without a cursor.
std::optional<core::DateTime> faults_cursor(db::Session& session)
{
    SQLite::Statement query = session.prepare("SELECT faults_cursor FROM diagnostic_sync_state WHERE id = 1");
    if (!query.executeStep())
        return std::nullopt;
    return db::read_optional_datetime(query.getColumn(0));
}

/// A time the central service wrote: the stored form or ISO 8601, in UTC ("Z" or "+00:00" accepted).
std::optional<core::DateTime> read_service_time(const json& value)
{
    // A non-string value gives nothing, and the callers then fall back to their own default.
    if (!value.is_string())
        return std::nullopt;
    std::string text = value.get<std::string>();
    // A trailing "Z" or "+00:00" is removed before parsing. Any other offset is left as it is for
    // parse_datetime to judge.
    for (const std::string_view utc : {"Z", "+00:00"})
        if (text.ends_with(utc))
            text.resize(text.size() - utc.size());
    return core::parse_datetime(text);
}

std::optional<std::string> optional_text(const json& item, const char* name)
{
    const auto member = item.find(name);
    if (member == item.end() || !member->is_string())
        return std::nullopt;
    return member->get<std::string>();
}

/// A fault of the answer; nothing when it lacks an id, a domain or a symptom.
std::optional<LocalFault> read_fault_json(const json& item, core::DateTime now)
{
    if (!item.is_object())
        return std::nullopt;
    const std::optional<std::string> id = optional_text(item, "id");
    const std::optional<std::string> domaine = optional_text(item, "domaine");
    const std::optional<std::string> symptom = optional_text(item, "symptom");
    // The id and domain must be non-empty, while an empty symptom string is accepted.
    if (!id || id->empty() || !domaine || domaine->empty() || !symptom)
        return std::nullopt;
    // Causes that are not an array are stored as "[]". The source defaults to "community", and a
    // missing or unreadable updated_at becomes the time the answer was read.
    const auto causes = item.find("probable_causes");
    const auto updated_at = item.find("updated_at");
    return LocalFault{
        .id = *id,
        .domaine = *domaine,
        .device_brand = optional_text(item, "device_brand"),
        .device_model = optional_text(item, "device_model"),
        .symptom = *symptom,
        .probable_causes = causes != item.end() && causes->is_array()
            ? causes->dump(-1, ' ', false, json::error_handler_t::replace)
            : "[]",
        .source = optional_text(item, "source").value_or("community"),
        .updated_at = (updated_at != item.end() ? read_service_time(*updated_at) : std::nullopt).value_or(now),
    };
}

std::vector<LocalFault> faults_of_answer(const json& answer)
{
    std::vector<LocalFault> faults;
    const auto list = answer.find("faults");
    if (list == answer.end() || !list->is_array())
        return faults;
    // One timestamp is shared by every fault of the answer that lacks its own.
    const core::DateTime now = core::now_utc();
    std::size_t ignored = 0;
    for (const json& item : *list) {
        if (std::optional<LocalFault> fault = read_fault_json(item, now))
            faults.push_back(std::move(*fault));
        else
            ++ignored;
    }
    if (ignored > 0)
        core::logger(LOGGER)->warn("Synchronisation : {} défaut(s) du core ignoré(s) (id, domaine ou symptôme absent)",
            ignored);
    return faults;
}

/// Marks the events synced, unless feedback changed them after they were read: that feedback still has to go.
std::size_t mark_synced(db::Session& session, const std::vector<DiagnosticEvent>& events)
{
    // IS compares NULLs as equal. An event whose cause or resolution was changed by
    // confirm_outcome after it was read matches no row, so it stays unsynced.
    std::size_t marked = 0;
    SQLite::Statement update = session.prepare("UPDATE diagnostic_events SET synced = 1 WHERE id = :id AND "
                                               "chosen_cause IS :chosen_cause AND resolved IS :resolved");
    for (const DiagnosticEvent& event : events) {
        update.reset();
        db::bind(update, ":id", event.id);
        db::bind(update, ":chosen_cause", event.chosen_cause);
        db::bind(update, ":resolved", event.resolved);
        // exec() returns the rows changed, 0 or 1 for each event.
        marked += static_cast<std::size_t>(update.exec());
    }
    return marked;
}

void save_sync_state(db::Session& session, const std::optional<core::DateTime>& cursor)
{
    SQLite::Statement upsert = session.prepare(
        "INSERT INTO diagnostic_sync_state (id, faults_cursor, last_sync_at) VALUES (1, :cursor, :now) "
        "ON CONFLICT(id) DO UPDATE SET faults_cursor = excluded.faults_cursor, last_sync_at = excluded.last_sync_at");
    db::bind(upsert, ":cursor", cursor);
    db::bind(upsert, ":now", core::now_utc());
    upsert.exec();
}

/// Applies one answer in one transaction; answers how many events were marked synced.
std::size_t apply_answer(db::Session& session, const json& answer, const std::vector<DiagnosticEvent>& sent,
    const std::vector<LocalFault>& faults, const std::optional<core::DateTime>& cursor)
{
    // The service's server_time becomes the next cursor; when it is missing or unreadable, the
    // previous cursor is saved again.
    const auto server_time = answer.find("server_time");
    const std::optional<core::DateTime> received =
        server_time != answer.end() ? read_service_time(*server_time) : std::nullopt;
    // The marks, the faults and the cursor are committed together or not at all.
    db::Transaction tx(session);
    const std::size_t marked = mark_synced(session, sent);
    for (const LocalFault& fault : faults)
        upsert_fault(session, fault);
    save_sync_state(session, received ? received : cursor);
    tx.commit();
    return marked;
}

} // namespace

void store_faults(db::Session& session, const std::vector<LocalFault>& faults)
{
    db::Transaction tx(session);
    for (const LocalFault& fault : faults)
        upsert_fault(session, fault);
    tx.commit();
    // The cache is dropped after the commit, so the next query reloads; loads started before this
    // are not cached because of the generation check.
    fault_index().forget();
}

// Each round sends a batch of events with the current cursor and applies the answer. Another round
// follows only when the batch was full and at least one event was marked.
SyncReport synchronise(db::Session& session, outside::CoreClient& client)
{
    SyncReport report;
    while (true) {
        const std::vector<DiagnosticEvent> events = unsynced_events(session);
        const std::optional<core::DateTime> cursor = faults_cursor(session);
        json sent = json::array();
        for (const DiagnosticEvent& event : events)
            sent.push_back(event_json(event));
        const std::optional<json> answer =
            client.sync(sent, cursor ? std::optional(core::format_datetime_short(*cursor)) : std::nullopt);
        // A failed call returns the totals so far; `reached` stays false only when the first call
        // fails.
        if (!answer)
            return report;
        report.reached = true;
        const std::vector<LocalFault> faults = faults_of_answer(*answer);
        const std::size_t marked = apply_answer(session, *answer, events, faults, cursor);
        // The cache is dropped only when the answer brought faults.
        if (!faults.empty())
            fault_index().forget();
        // Only events actually marked are counted. A changed event that stays unsynced is not
        // counted.
        report.events_sent += marked;
        report.faults_stored += faults.size();
        // A full batch may hide more events; a batch of which nothing could be marked would come back forever.
        if (events.size() < SYNC_BATCH || marked == 0)
            return report;
    }
}

// Uses its own Session and logs every exception instead of letting it escape. It does nothing when
// no client with an id is configured.
void run_sync_job()
{
    try {
        const std::shared_ptr<outside::CoreClient> client = outside::get_core_client();
        if (!client || !client->client_id())
            return;
        db::Session session;
        const SyncReport report = synchronise(session, *client);
        if (report.reached)
            core::logger(LOGGER)->info("Synchronisation diagnostic : {} événement(s) envoyé(s), {} défaut(s) reçu(s)",
                report.events_sent, report.faults_stored);
    } catch (const std::exception& e) {
        core::logger(LOGGER)->error("Échec de la synchronisation diagnostic : {}", e.what());
    }
}

} // namespace diagnostic_service
