#pragma once

#include <optional>
#include <string>
#include <string_view>

// The settings of the tax authority's e-invoice platform (FNE): each key from its environment variable, else
// from "fne.json" in the data directory, else its default; read afresh at every call, never edited by a page.
// Settings that make no sense fall back to safe values with a warning in the application log, never an error.
namespace fne_settings {

inline constexpr const char* FNE_FILE = "fne.json";

inline constexpr std::string_view MODE_OFF = "off";
inline constexpr std::string_view MODE_TEST = "test";
inline constexpr std::string_view MODE_PRODUCTION = "production";

/// The platform's addresses as the tax authority gives them to companies, and the host each one is known by.
inline constexpr std::string_view TEST_BASE_URL = "http://54.247.95.108/ws";
inline constexpr std::string_view TEST_HOST = "54.247.95.108";
inline constexpr std::string_view PRODUCTION_BASE_URL = "https://www.services.fne.dgi.gouv.ci/ws";
inline constexpr std::string_view PRODUCTION_HOST = "fne.dgi.gouv.ci";

inline constexpr std::string_view DEFAULT_CHEMIN_CERTIFICATION = "/external/invoices/sign";
inline constexpr int TAUX_TAXE_CONNUS[] = {0, 9, 18};
inline constexpr std::string_view CODES_EXONERATION[] = {"TVAD", "TVAC"};

struct FneConfig {
    std::string mode = std::string(MODE_OFF);  // "off", "test" or "production"
    std::string api_key;
    std::string base_url;
    std::string ncc_emetteur;
    std::string code_exoneration = "TVAD";
    int taux_taxe = 0;
    std::string chemin_certification = std::string(DEFAULT_CHEMIN_CERTIFICATION);

    /// Certification is possible: a mode other than "off" and an API key.
    bool actif() const;
    /// Certifications carry fiscal value: mode "production".
    bool officielle() const;
};

/// A rate as people type it: a decimal comma read as a point, rounded to a whole number, halves to even (the
/// rounding mode in force by default); nothing when it is not a number.
std::optional<double> arrondir_taux(std::string_view text);
/// True for the rates the platform knows: 0, 9 and 18.
bool taux_connu(double rate);

/// The settings as they stand now, normalised, with the consistency guard between the mode and the address.
FneConfig get_fne_config();
bool fne_active();
bool fne_officielle();

} // namespace fne_settings
