#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"

namespace records {

/// A shop: identity, address, tax identifiers, printer and warranty settings.
struct Boutique {
    std::int64_t id = 0;
    std::string nom;
    std::optional<std::string> adresse;
    std::optional<std::string> ville;
    std::optional<std::string> telephone;
    std::optional<std::string> email;
    std::optional<std::string> code_postal;
    std::optional<std::string> pays;
    std::optional<std::string> code_pays;
    std::optional<std::string> currency;
    std::optional<std::string> logo_path;
    std::optional<std::string> slogan;
    std::optional<std::string> rccm;
    std::optional<std::string> num_contribuable;
    std::optional<std::string> site_web;
    std::optional<std::string> fne_etablissement;
    std::optional<std::string> fne_point_vente;
    bool actif = true;
    core::DateTime created_at{};
    std::optional<std::string> printer_kind;
    std::optional<std::string> printer_target;
    std::optional<std::int64_t> printer_width;
    std::optional<std::int64_t> printer_codepage;
    std::optional<std::string> printer_bridge_url;
    std::optional<std::string> printer_bridge_token;
    std::optional<std::int64_t> printer_cols;
    std::optional<std::string> printer_header;
    std::optional<std::string> printer_footer;
    bool printer_logo = false;
    std::optional<std::string> etiquette_garantie;
    std::optional<std::int64_t> garantie_jours;
    /// The shop tells its clients by itself, with the standard message, when a device is ready.
    bool prevenir_pret_auto = false;
};

} // namespace records
