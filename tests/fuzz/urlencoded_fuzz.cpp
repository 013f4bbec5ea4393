// application/x-www-form-urlencoded bodies, and the round trip of percent-encoded pairs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const core::Outcome<server::FormBody> form
        = server::parse_form_body("application/x-www-form-urlencoded", input);
    if (!form.ok)
        return 0;
    std::string encoded;
    for (const auto& [name, value] : form.object->fields)
        encoded += web::percent_encode(name) + "=" + web::percent_encode(value) + "&";
    const core::Outcome<web::NameValues> again = server::parse_urlencoded(encoded);
    if (!again.ok || *again.object != form.object->fields)
        __builtin_trap();
    return 0;
}
