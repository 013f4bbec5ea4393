// Request targets and their query strings, as the server core reads them from the request line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const core::Outcome<server::Target> target = server::split_target(input);
    if (target.ok && !server::is_valid_utf8(target.object->path))
        __builtin_trap();
    const core::Outcome<web::NameValues> pairs = server::parse_urlencoded(input);
    if (pairs.ok)
        for (const auto& [name, value] : *pairs.object)
            if (!server::is_valid_utf8(name) || !server::is_valid_utf8(value))
                __builtin_trap();
    return 0;
}
