#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"

namespace records {

/// One attempt to certify an invoice with the tax platform; failed attempts stay recorded.
struct FneCertification {
    std::int64_t id = 0;
    std::int64_t invoice_id = 0;
    std::string statut = "ok";
    std::optional<std::string> reference_dgi;
    std::optional<std::string> ncc;
    std::optional<std::string> qr_url;
    std::optional<std::int64_t> solde_fne;
    bool alerte_stickers = false;
    std::string mode = "test";
    std::optional<std::string> erreur;
    std::optional<std::string> reponse;
    core::DateTime created_at{};
    /// The rate asked for and the seller name sent: what an automatic retry asks again.
    std::optional<std::int64_t> taux_taxe;
    std::optional<std::string> vendeur;
    /// The attempt failed for a network reason (no connection, time-out, HTTP 5xx): the same request may go
    /// through later, and the retry job takes the invoice up again.
    bool echec_reseau = false;

    /// Only a successful certification in production mode has fiscal value.
    bool officielle() const { return statut == "ok" && mode == "production"; }
};

} // namespace records
