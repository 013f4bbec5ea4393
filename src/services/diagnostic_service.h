#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/outcome.h"
#include "db/forward.h"
#include "records/diagnostic.h"

namespace outside {
class CoreClient;
}

// Diagnostics: probable causes of a symptom, from the central diagnostic service when it answers and from the
// station's local fault base otherwise; every diagnosis recorded as an event for the central service, with the
// technician's feedback; and the synchronisation that sends the events and refreshes the local faults.
namespace diagnostic_service {

/// The lowest similarity that counts as a match.
inline constexpr double DIAGNOSE_THRESHOLD = 0.3;
/// The most matching faults a local diagnosis combines.
inline constexpr int DIAGNOSE_TOP_N = 5;

inline constexpr std::string_view SOURCE_CORE = "core";
inline constexpr std::string_view SOURCE_LOCAL = "local";
inline constexpr std::string_view SOURCE_EMPTY = "empty";

/// One probable cause, its weight and the repair procedure.
struct ProbableCause {
    std::string cause;
    double weight = 0.0;
    /// The procedure as the fault base writes it: a text, or any other JSON value in its JSON form.
    std::optional<std::string> procedure;

    bool operator==(const ProbableCause&) const = default;
};

/// A local fault and the similarity of its symptom to the one searched, from 0 to 1.
struct LocalMatch {
    records::LocalFault fault;
    double score = 0.0;
};

struct FaultQuery {
    std::string domaine;
    std::string symptom;
    double threshold = DIAGNOSE_THRESHOLD;
    int limit = DIAGNOSE_TOP_N;
    /// Only the faults of exactly this model, when given and not empty.
    std::optional<std::string> device_model;
};

/// The faults of the domain (and model) whose symptom scores at least the threshold, best first (equal scores in
/// the database's order), at most `limit` of them. Each fault's trigrams are prepared once and kept until the
/// local faults change.
std::vector<LocalMatch> search(db::Session& session, const FaultQuery& query);
/// The best match of search(), or nothing.
std::optional<LocalMatch> best(db::Session& session, FaultQuery query);

enum class Recording { Record, DoNotRecord };

struct DiagnoseRequest {
    std::string symptom;
    std::string domaine;
    std::optional<std::string> device_brand;
    std::optional<std::string> device_model;
    std::optional<std::int64_t> repair_id;
    Recording recording = Recording::Record;
};

struct DiagnoseResult {
    std::vector<ProbableCause> causes;
    std::string source = std::string(SOURCE_EMPTY);  // SOURCE_CORE, SOURCE_LOCAL or SOURCE_EMPTY
    std::optional<std::string> fault_id;
    std::optional<std::int64_t> event_id;
};

/// The longest symptom a technician may describe, in characters.
inline constexpr std::size_t MAX_SYMPTOM_LENGTH = 1000;

/// A request from a page: the symptom and the domain required (trimmed), each text within its column's length;
/// every problem named, joined with "; ".
core::Outcome<DiagnoseRequest> validate(DiagnoseRequest request);

/// The probable causes of a symptom. The central service's answer when the station is enrolled and the service
/// answers (its causes as they come); otherwise the causes of the best local matches, weighted by their scores and
/// scaled so that the first weighs 1. Records the diagnosis as an unsynced event unless asked not to. Never fails
/// because of the central service.
DiagnoseResult diagnose(db::Session& session, const DiagnoseRequest& request);

/// Records the technician's feedback on an event and queues it for the central service again; an unknown event id
/// is ignored.
void confirm_outcome(db::Session& session, std::int64_t event_id, std::optional<std::string> chosen_cause,
    bool resolved);

/// The domains of the local fault base, in alphabetical order.
std::vector<std::string> known_domains(db::Session& session);

/// The diagnoses made for a repair, newest first.
std::vector<records::DiagnosticEvent> events_of_repair(db::Session& session, std::int64_t repair_id);

/// The event with that id, or nothing.
std::optional<records::DiagnosticEvent> find_event(db::Session& session, std::int64_t event_id);

/// Inserts the faults, or updates those whose id is already known, in one transaction.
void store_faults(db::Session& session, const std::vector<records::LocalFault>& faults);

/// What one synchronisation did.
struct SyncReport {
    bool reached = false;          // the central service answered at least once
    std::size_t events_sent = 0;   // events it now holds in their current state
    std::size_t faults_stored = 0; // faults inserted or updated
};

/// Sends the unsynced events in batches and refreshes the faults changed since the cursor, one signed call per
/// batch (one call when nothing waits). After each answer, in one transaction: the events sent are marked synced
/// unless their feedback changed meanwhile, the answer's "faults" are stored by id, and its "server_time" becomes
/// the cursor. Stops at the first call without an answer.
SyncReport synchronise(db::Session& session, outside::CoreClient& client);

/// The scheduler's job: synchronises when the central service is configured and the station enrolled, with its own
/// database session. Logs what it did or why it failed; never raises.
void run_sync_job();

} // namespace diagnostic_service
