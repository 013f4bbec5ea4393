#pragma once

#include <optional>
#include <string>

#include "web/http.h"

namespace web {

/// The client address the audit journal records. Behind a reverse proxy on the same machine (a loopback peer),
/// the first non-empty of "cf-connecting-ip" and "x-real-ip", trimmed and cut to 64 characters; otherwise, or
/// without those headers, the peer's own address (nothing when unknown). A remote peer cannot choose what is
/// recorded by sending those headers.
std::optional<std::string> client_ip(const Request& request);

/// True for 127.0.0.0/8, "::1" and IPv4 loopback written as an IPv6 address ("::ffff:127.0.0.1").
bool is_loopback(std::string_view address);

} // namespace web
