#pragma once

#include <span>
#include <string_view>
#include <utility>

namespace core {

using Label = std::pair<std::string_view, std::string_view>;

/// Repair statuses, in workflow order (drop-downs and validation messages follow it).
inline constexpr std::string_view REPAIR_STATUSES[] = {
    "devis", "reçu", "diagnostic", "en_attente_pièces", "en_cours", "prêt", "livré", "annulé"};
inline constexpr std::string_view REPAIR_PRIORITIES[] = {"low", "medium", "high", "urgent"};
inline constexpr std::string_view INVOICE_STATUSES[] = {"unpaid", "partial", "paid", "cancelled"};
inline constexpr std::string_view SALE_STATUSES[] = {"open", "partial", "paid", "cancelled"};

/// The French words of the priorities, as tickets print them and pages show them.
inline constexpr Label REPAIR_PRIORITY_LABELS[] = {
    {"low", "Basse"}, {"medium", "Moyenne"}, {"high", "Haute"}, {"urgent", "Urgente"}};

inline constexpr Label REPAIR_STATUS_LABELS[] = {
    {"devis", "Devis"}, {"reçu", "Reçu"}, {"diagnostic", "Diagnostic"},
    {"en_attente_pièces", "En attente de pièces"}, {"en_cours", "En cours"}, {"prêt", "Prêt"},
    {"livré", "Livré"}, {"annulé", "Annulé"}};
inline constexpr Label INVOICE_STATUS_LABELS[] = {
    {"unpaid", "Impayée"}, {"partial", "Partielle"}, {"paid", "Payée"}, {"cancelled", "Annulée"}};
inline constexpr Label SALE_STATUS_LABELS[] = {
    {"open", "Ouverte"}, {"partial", "Partielle"}, {"paid", "Payée"}, {"cancelled", "Annulée"}};

/// How the customers' tracking page and the owner's summary name a repair's status.
inline constexpr Label PUBLIC_STATUS_LABELS[] = {
    {"devis", "Devis en attente"}, {"reçu", "Appareil reçu"}, {"diagnostic", "Diagnostic en cours"},
    {"en_attente_pièces", "En attente de pièces"}, {"en_cours", "Réparation en cours"},
    {"prêt", "Prêt à récupérer"}, {"livré", "Livré"}, {"annulé", "Annulé"}};

/// Repair labels, then invoice labels, then sale labels; keys shared by two maps carry the same label.
inline constexpr Label STATUS_LABELS[] = {
    {"devis", "Devis"}, {"reçu", "Reçu"}, {"diagnostic", "Diagnostic"},
    {"en_attente_pièces", "En attente de pièces"}, {"en_cours", "En cours"}, {"prêt", "Prêt"},
    {"livré", "Livré"}, {"annulé", "Annulé"}, {"unpaid", "Impayée"}, {"partial", "Partielle"},
    {"paid", "Payée"}, {"cancelled", "Annulée"}, {"open", "Ouverte"}};

/// The French label of a status value, or the value itself when it has none.
constexpr std::string_view status_label(std::string_view value)
{
    for (const Label& label : STATUS_LABELS)
        if (label.first == value)
            return label.second;
    return value;
}

/// The label of the value in the table, or the value itself when it has none.
constexpr std::string_view label_of(std::string_view value, std::span<const Label> labels)
{
    for (const Label& label : labels)
        if (label.first == value)
            return label.second;
    return value;
}

} // namespace core
