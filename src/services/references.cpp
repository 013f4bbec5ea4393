#include "services/references.h"

#include <array>
#include <stdexcept>

#include <openssl/rand.h>

namespace references {

namespace {

// 252 is the largest multiple of 36 that a byte can hold: bytes from 252 up are drawn again, so that every symbol
// keeps the same chance (a plain modulo would favour the first four).
constexpr unsigned ACCEPTED_BYTES = 256 / SYMBOLS.size() * SYMBOLS.size();

unsigned char random_byte()
{
    unsigned char byte = 0;
    if (RAND_bytes(&byte, 1) != 1)
        throw std::runtime_error("Source aléatoire indisponible pour tirer une référence");
    return byte;
}

char random_symbol()
{
    for (;;) {
        const unsigned char byte = random_byte();
        if (byte < ACCEPTED_BYTES)
            return SYMBOLS[byte % SYMBOLS.size()];
    }
}

} // namespace

std::string make_reference(std::string_view prefix, std::size_t length)
{
    std::string reference(prefix);
    reference += '-';
    for (std::size_t i = 0; i < length; ++i)
        reference += random_symbol();
    return reference;
}

std::string make_unused_reference(std::string_view prefix, const std::function<bool(const std::string&)>& taken,
    std::size_t length)
{
    for (;;) {
        std::string reference = make_reference(prefix, length);
        if (!taken(reference))
            return reference;
    }
}

} // namespace references
