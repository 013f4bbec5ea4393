#pragma once

#include <string_view>

#include "core/outcome.h"

namespace documents {
struct PrinterConfig;
}

// Delivery of finished ticket bytes to a shop's thermal printer.
namespace outside {

/// Delivers the bytes with the configuration's transport (kind lower-cased, empty meaning "file"):
/// - "file": nothing is sent, "Octets prêts (mode téléchargement)";
/// - "bridge": nothing is sent by the server, "Impression déléguée au poste local (ORVA Print Bridge)";
/// - "network": raw TCP to "host[:port]" (port 9100 by default), at most 5 seconds for each of resolving,
///   connecting and sending: "Imprimé sur {host}:{port}"; refuses "Adresse imprimante manquante. Format attendu :
///   192.168.1.50:9100", "Port invalide : '{port}'" (also outside 0..65535, with the range), "Délai dépassé en se
///   connectant à {host}:{port}", "Erreur réseau : {system's text}";
/// - "windows": a raw job on the Windows print spooler queue named by the target (the default printer when empty);
/// - any other kind: "Transport inconnu : '{kind}'".
/// Never throws for a printer's or a network's failure.
core::Outcome<> send_bytes(std::string_view data, const documents::PrinterConfig& config);

} // namespace outside
