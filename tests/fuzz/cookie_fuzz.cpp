// Cookie headers, and the round trip of a cookie value through Set-Cookie and back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const auto& [name, value] : server::parse_cookies(input))
        if (!server::is_valid_utf8(name) || !server::is_valid_utf8(value))
            __builtin_trap();

    const std::string value = server::replace_invalid_utf8(std::string(input));
    const web::Cookie cookie{.name = "c", .value = value, .path = "", .http_only = false, .same_site = ""};
    const web::NameValues read_back = server::parse_cookies(cookie.header_value());
    if (!value.empty() && (read_back.size() != 1 || read_back[0].second != value))
        __builtin_trap();
    return 0;
}
