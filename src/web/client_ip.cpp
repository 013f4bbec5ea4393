#include "web/client_ip.h"

#include "core/text.h"

namespace web {

namespace {

constexpr std::size_t MAX_FORWARDED_LENGTH = 64;
constexpr const char* FORWARDED_HEADERS[] = {"cf-connecting-ip", "x-real-ip"};

} // namespace

bool is_loopback(std::string_view address)
{
    constexpr std::string_view MAPPED_PREFIX = "::ffff:";
    if (core::starts_with(core::to_lower_ascii(address), MAPPED_PREFIX))
        address.remove_prefix(MAPPED_PREFIX.size());
    return address == "::1" || core::starts_with(address, "127.");
}

std::optional<std::string> client_ip(const Request& request)
{
    if (is_loopback(request.peer_address))
        for (const char* name : FORWARDED_HEADERS) {
            const std::string value = core::trim(request.header(name).value_or(""));
            if (!value.empty())
                return core::utf8_prefix(value, MAX_FORWARDED_LENGTH);
        }
    if (request.peer_address.empty())
        return std::nullopt;
    return request.peer_address;
}

} // namespace web
