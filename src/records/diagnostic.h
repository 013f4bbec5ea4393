#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"

namespace records {

/// A local copy of one fault of the central diagnostic service, keyed by the service's id.
struct LocalFault {
    std::string id;
    std::string domaine;
    std::optional<std::string> device_brand;
    std::optional<std::string> device_model;
    std::string symptom;
    std::string probable_causes = "[]";  // JSON list of {"cause", "weight", "procedure"}
    std::optional<std::string> source = "community";
    core::DateTime updated_at{};
};

/// One diagnosis made on this station, waiting to be sent to the central service.
struct DiagnosticEvent {
    std::int64_t id = 0;
    std::string client_event_id;
    std::string domaine;
    std::optional<std::string> device_brand;
    std::optional<std::string> device_model;
    std::string symptom;
    std::optional<std::string> chosen_cause;
    std::optional<bool> resolved;
    std::optional<std::int64_t> repair_id;
    core::DateTime occurred_at{};
    bool synced = false;
};

/// The synchronisation cursor with the central service: a single row with id 1.
struct SyncState {
    std::int64_t id = 1;
    std::optional<core::DateTime> faults_cursor;
    std::optional<core::DateTime> last_sync_at;
};

} // namespace records
