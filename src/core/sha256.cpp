#include "core/sha256.h"

#include <array>
#include <stdexcept>

#include <openssl/evp.h>

#include "core/text.h"

namespace core {

struct Sha256::Context {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

namespace {

[[noreturn]] void unavailable()
{
    throw std::runtime_error("SHA-256 indisponible");
}

} // namespace

Sha256::Sha256() : m_context(std::make_unique<Context>())
{
    if (!m_context->digest || EVP_DigestInit_ex(m_context->digest.get(), EVP_sha256(), nullptr) != 1)
        unavailable();
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes)
{
    if (EVP_DigestUpdate(m_context->digest.get(), bytes.data(), bytes.size()) != 1)
        unavailable();
}

std::string Sha256::hex()
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(m_context->digest.get(), digest.data(), &size) != 1)
        unavailable();
    return to_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), size));
}

} // namespace core
