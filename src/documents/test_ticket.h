#pragma once

#include <string>

#include "core/clock.h"

namespace records {
struct Boutique;
}

namespace documents {

/// The ticket that proves a shop's printer settings on paper: its logo, accents in the configured code page, the
/// width and transport, a solid band and a half-tone band that show a weak print head, and a column ruler with a
/// full line of `cols` characters. `now` is printed in the server's local time.
std::string build_test_ticket(const records::Boutique* shop, core::DateTime now = core::now_utc());

/// The column ruler of `cols` positions: the tens digit at each multiple of 10, "+" at each other multiple of 5,
/// "." elsewhere.
std::string column_ruler(int cols);

} // namespace documents
