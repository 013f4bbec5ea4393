#pragma once

#include <vector>

#include "db/text_index.h"

// The text indexes of the searched tables (see db/text_index.h): each holds the columns that the table's searches
// test with LIKE.
namespace records {

inline const db::TextIndex CLIENTS_TEXT{"clients_text", "clients", {"nom", "prenom", "phone"}};
inline const db::TextIndex REPAIRS_TEXT{
    "repairs_text", "repairs", {"reference", "device_brand", "device_model", "serial_number"}};
inline const db::TextIndex INVOICES_TEXT{"invoices_text", "invoices", {"reference"}};

inline const std::vector<db::TextIndex> TEXT_INDEXES = {CLIENTS_TEXT, REPAIRS_TEXT, INVOICES_TEXT};

} // namespace records
