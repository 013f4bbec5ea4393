#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "documents/mono_image.h"

namespace records {
struct Boutique;
struct Repair;
} // namespace records

// The sticker a shop puts on a repaired device: one 1-bit image of exactly one label pitch of the 54 mm roll,
// composed here (text, QR code, frame) and sent as a single raster image, so the paper advances by exactly one
// label and the content is centred on the label rather than on the printer's wider head. No personal data of the
// customer: the sticker stays on a device that is resold and photographed.
namespace documents::sticker {

/// Dots per millimetre of the printers (203 dpi).
inline constexpr int POINTS_PAR_MM = 8;
/// The label's width (54 mm) and pitch (label and gap), measured on the roll: every sticker image has this size.
inline constexpr int LARGEUR_POINTS = 432;
inline constexpr int PAS_POINTS = 527;
/// The printer's own line spacing.
inline constexpr int LIGNE_POINTS = 33;
/// Room reserved above a QR code, counted from the current line, and the part of it given back: the code is
/// drawn one printer line below the current line.
inline constexpr int DESCENTE_QR = 3 * LIGNE_POINTS;
inline constexpr int REMONTE_QR = 2 * LIGNE_POINTS;
/// The bottom margin the content leaves free.
inline constexpr int MARGE_BASSE = 14;
inline constexpr std::array<std::string_view, 3> MODELES = {"tracabilite", "scelle", "mentions"};

/// What a sticker shows, built from the repair and its shop.
struct ChampsEtiquette {
    std::string ref;
    std::string date;       // "DD/MM/YYYY", the repair's creation day
    std::string boutique;   // the shop's name, or "ORVA TECHNOLOGIE", at most 28 characters
    std::string rccm;       // "RCCM {number}", or "RCCM"
    std::string contact;    // "{town} - {phone}" without a stray dash when one is missing
    std::string telephone;
    std::string site;       // the public base address without its scheme
    std::string garantie;   // the shop's sticker warranty text, or "12 mois"
    std::string url;        // the repair's tracking address, or the base address without a token

    friend bool operator==(const ChampsEtiquette&, const ChampsEtiquette&) = default;
};

/// The model printed for the name: one of MODELES, "tracabilite" for any other name.
std::string_view modele_effectif(std::string_view modele);

/// The label fields. The shop may be missing; its missing data leaves the fields empty.
ChampsEtiquette champs_depuis_reparation(const records::Repair& repair, const records::Boutique* shop,
    std::string_view base_url);

/// The largest scale from 1.00 by steps of 0.05 up to 2.20 at which the model's content fits the label (bottom at
/// most 513 dots, widest element at most 408), scanning up to the first scale that does not fit; 1.00 when even
/// that one does not.
double choisir_echelle(std::string_view modele, const ChampsEtiquette& champs);

/// The 432 × 527 sticker of the model drawn at the chosen scale: a frame, the model's lines centred, its QR code.
MonoImage composer(std::string_view modele, const ChampsEtiquette& champs);

/// ESC @, ESC a 0 and the whole image as one raster command: no centring, code page, line feed nor cut, so the
/// image alone advances the paper by one label (28 471 bytes for a sticker).
std::string vers_escpos(const MonoImage& image);

/// The ESC/POS bytes of one sticker of the model. A warranty text given (not empty) replaces the shop's; the
/// "mentions" model falls back to "3 mois" instead of "12 mois".
std::string construire(std::string_view modele, const records::Repair& repair, const records::Boutique* shop,
    std::string_view base_url = {}, std::optional<std::string_view> garantie = std::nullopt);

/// The composed sticker as a PNG image, for a preview on a page.
std::string apercu_png(std::string_view modele, const ChampsEtiquette& champs);

} // namespace documents::sticker
