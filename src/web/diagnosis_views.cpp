#include "web/diagnosis_views.h"

#include <cmath>

#include "core/formatting.h"
#include "web/values.h"

namespace web {

namespace {

/// Where the causes come from, as the technician reads it.
std::string source_label(const diagnostic_service::DiagnoseResult& result)
{
    if (result.source == diagnostic_service::SOURCE_CORE)
        return "Réponse du service central de diagnostic";
    if (result.source == diagnostic_service::SOURCE_LOCAL)
        return "D'après la base locale des pannes (hors ligne)";
    return "Aucune cause connue pour ce symptôme.";
}

/// A weight as a share: a local diagnosis weighs its first cause 1, that is "100 %".
std::string weight_text(double weight)
{
    return std::to_string(std::lround(weight * 100.0)) + " %";
}

Values result_value(const diagnostic_service::DiagnoseResult& result, std::int64_t repair_id)
{
    Values value;
    value.set("source_label", source_label(result));
    value.set("has_causes", !result.causes.empty());
    Values causes = list_value();
    for (const diagnostic_service::ProbableCause& cause : result.causes) {
        Values item;
        item.set("cause", cause.cause);
        item.set("weight", weight_text(cause.weight));
        item.set("procedure", non_empty_text(cause.procedure));
        item.set("repair_id", std::to_string(repair_id));
        item["event_id"] = optional_id(result.event_id);
        append(causes, std::move(item));
    }
    value["causes"] = std::move(causes);
    return value;
}

Values past_value(const std::vector<records::DiagnosticEvent>& events)
{
    Values rows = list_value();
    for (const records::DiagnosticEvent& event : events) {
        Values row;
        row.set("occurred_at", core::format_moment(event.occurred_at));
        row.set("domaine", event.domaine);
        row.set("symptom", event.symptom);
        row.set("chosen_cause", non_empty_text(event.chosen_cause));
        append(rows, std::move(row));
    }
    return rows;
}

} // namespace

Values DiagnosisPanel::to_data() const
{
    Values panel;
    panel.set("repair_id", std::to_string(repair_id));
    panel.set("symptom", symptom);
    panel.set("domaine", domaine);
    panel.set("device_model", device_model);
    Values domain_list = list_value();
    for (const std::string& domain : domains)
        append(domain_list, object_of({{"name", domain}}));
    panel["domains"] = std::move(domain_list);
    panel["result"] = result ? result_value(*result, repair_id) : Values{false};
    panel["past"] = past_value(past);
    panel.set("has_past", !past.empty());
    if (error)
        panel.set("error", *error);
    return panel;
}

} // namespace web
