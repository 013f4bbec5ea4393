#include "documents/qr_code.h"

#include <string>

#include <qrencode.h>

#include "documents/handle.h"

namespace documents {

namespace {

/// libqrencode refuses empty data in its string functions, but an input with no data gives the version 1 symbol.
QRcode* encode_empty()
{
    const Handle<QRinput, QRinput_free> input(QRinput_new2(0, QR_ECLEVEL_M));
    return input ? QRcode_encodeInput(input.get()) : nullptr;
}

} // namespace

std::optional<QrCode> encode_qr(std::string_view data)
{
    // The string function chooses numeric, alphanumeric and byte segments itself, which keeps the version smallest;
    // it stops at a null character, which no reference or address holds.
    const std::string text(data);
    const Handle<QRcode, QRcode_free> encoded(
        text.empty() ? encode_empty() : QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
    if (!encoded)
        return std::nullopt;
    QrCode code{.size = encoded->width, .modules = {}};
    code.modules.resize(static_cast<std::size_t>(code.size) * code.size);
    for (std::size_t i = 0; i < code.modules.size(); ++i)
        code.modules[i] = encoded->data[i] & 1;  // The low bit is the module's colour; the others are libqrencode's.
    return code;
}

MonoImage qr_image(const QrCode& code, int dots_per_module, int quiet_zone_modules)
{
    const int side = (code.size + 2 * quiet_zone_modules) * dots_per_module;
    MonoImage image(side, side);
    for (int y = 0; y < code.size; ++y)
        for (int x = 0; x < code.size; ++x)
            if (code.dark(x, y))
                image.fill((x + quiet_zone_modules) * dots_per_module, (y + quiet_zone_modules) * dots_per_module,
                    dots_per_module, dots_per_module);
    return image;
}

} // namespace documents
