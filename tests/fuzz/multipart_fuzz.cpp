// multipart/form-data bodies. The first line of the input is the Content-Type, the rest the body, so that the
// fuzzer explores boundaries as well as layouts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t line_end = input.find('\n');
    const std::string_view content_type
        = line_end == std::string_view::npos ? "multipart/form-data; boundary=b" : input.substr(0, line_end);
    const std::string_view body = line_end == std::string_view::npos ? input : input.substr(line_end + 1);
    const core::Outcome<server::FormBody> form = server::parse_multipart(content_type, body);
    if (!form.ok)
        return 0;
    if (form.object->fields.size() + form.object->files.size() > server::MAX_FIELDS)
        __builtin_trap();
    for (const auto& [name, value] : form.object->fields)
        if (!server::is_valid_utf8(name) || !server::is_valid_utf8(value) || value.size() > server::MAX_TEXT_PART_BYTES)
            __builtin_trap();
    return 0;
}
