#include "core/fernet.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <limits>
#include <memory>
#include <stdexcept>

#include "core/base64.h"

namespace core::fernet {

namespace {

constexpr unsigned char VERSION = 0x80;
constexpr std::size_t VERSION_SIZE = 1;
constexpr std::size_t TIMESTAMP_SIZE = 8;
constexpr std::size_t HEADER_SIZE = VERSION_SIZE + TIMESTAMP_SIZE + sizeof(Iv);
constexpr std::size_t HMAC_SIZE = 32;
constexpr std::size_t BLOCK_SIZE = 16;
constexpr std::size_t KEY_SIZE = 32;
/// How far in the future a token's stamp may lie when a time-to-live is checked: the clocks of two machines.
constexpr std::chrono::seconds MAX_CLOCK_SKEW{60};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

struct KeyParts {
    std::string signing;     // the first 16 bytes
    std::string encryption;  // the last 16 bytes
};

KeyParts split_key(std::string_view key)
{
    const std::optional<std::string> bytes = base64url_decode(key);
    if (!bytes || bytes->size() != KEY_SIZE)
        throw std::invalid_argument("Clé Fernet invalide : 32 octets en base64url attendus");
    return {bytes->substr(0, KEY_SIZE / 2), bytes->substr(KEY_SIZE / 2)};
}

const unsigned char* as_bytes(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string random_bytes(std::size_t count)
{
    std::string bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("Impossible d'obtenir des octets aléatoires");
    return bytes;
}

std::string hmac_sha256(std::string_view key, std::string_view data)
{
    std::string digest(HMAC_SIZE, '\0');
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), as_bytes(data), data.size(),
            reinterpret_cast<unsigned char*>(digest.data()), &length) == nullptr)
        throw std::runtime_error("HMAC-SHA256 indisponible");
    return digest;
}

enum class Direction { Encrypt = 1, Decrypt = 0 };

/// AES-128-CBC with PKCS#7 padding; nothing when decryption finds a broken padding.
std::optional<std::string> aes_128_cbc(Direction direction, std::string_view key, std::string_view iv,
    std::string_view input)
{
    const CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, as_bytes(key), as_bytes(iv),
                        static_cast<int>(direction)) != 1)
        throw std::runtime_error("AES-128-CBC indisponible");
    std::string output(input.size() + BLOCK_SIZE, '\0');
    int written = 0;
    int final_written = 0;
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    if (EVP_CipherUpdate(context.get(), out, &written, as_bytes(input), static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), out + written, &final_written) != 1)
        return std::nullopt;
    output.resize(static_cast<std::size_t>(written + final_written));
    return output;
}

std::uint64_t read_timestamp(std::string_view data)
{
    std::uint64_t timestamp = 0;
    for (std::size_t i = VERSION_SIZE; i < VERSION_SIZE + TIMESTAMP_SIZE; ++i)
        timestamp = (timestamp << 8) | static_cast<unsigned char>(data[i]);
    return timestamp;
}

bool within_time_to_live(std::uint64_t timestamp, std::chrono::seconds time_to_live, std::chrono::sys_seconds now)
{
    const auto stamped = static_cast<long double>(timestamp);
    const auto current = static_cast<long double>(now.time_since_epoch().count());
    return stamped + static_cast<long double>(time_to_live.count()) >= current &&
        stamped <= current + static_cast<long double>(MAX_CLOCK_SKEW.count());
}

} // namespace

std::string generate_key()
{
    return base64url_encode(random_bytes(KEY_SIZE));
}

std::string encrypt(std::string_view key, std::string_view plaintext)
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::string iv_bytes = random_bytes(sizeof(Iv));
    Iv iv{};
    std::copy(iv_bytes.begin(), iv_bytes.end(), iv.begin());
    return encrypt_at(key, plaintext,
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count()), iv);
}

std::string encrypt_at(std::string_view key, std::string_view plaintext, std::uint64_t timestamp, const Iv& iv)
{
    const KeyParts parts = split_key(key);
    std::string token(1, static_cast<char>(VERSION));
    for (int shift = 56; shift >= 0; shift -= 8)
        token += static_cast<char>((timestamp >> shift) & 0xFF);
    const std::string_view iv_text(reinterpret_cast<const char*>(iv.data()), iv.size());
    token += iv_text;
    token += *aes_128_cbc(Direction::Encrypt, parts.encryption, iv_text, plaintext);
    token += hmac_sha256(parts.signing, token);
    return base64url_encode(token);
}

std::optional<Decrypted> decrypt(std::string_view key, std::string_view token,
    std::optional<std::chrono::seconds> time_to_live, std::chrono::sys_seconds now)
{
    const KeyParts parts = split_key(key);
    const std::optional<std::string> data = base64url_decode(token);
    if (!data || data->size() < HEADER_SIZE + BLOCK_SIZE + HMAC_SIZE ||
        static_cast<unsigned char>(data->front()) != VERSION || (data->size() - HEADER_SIZE - HMAC_SIZE) % BLOCK_SIZE)
        return std::nullopt;
    const std::uint64_t timestamp = read_timestamp(*data);
    if (time_to_live && !within_time_to_live(timestamp, *time_to_live, now))
        return std::nullopt;

    const std::string_view signed_part = std::string_view(*data).substr(0, data->size() - HMAC_SIZE);
    const std::string expected = hmac_sha256(parts.signing, signed_part);
    if (CRYPTO_memcmp(expected.data(), data->data() + signed_part.size(), HMAC_SIZE) != 0)
        return std::nullopt;
    std::optional<std::string> plaintext = aes_128_cbc(Direction::Decrypt, parts.encryption,
        signed_part.substr(VERSION_SIZE + TIMESTAMP_SIZE, sizeof(Iv)), signed_part.substr(HEADER_SIZE));
    if (!plaintext)
        return std::nullopt;
    return Decrypted{.plaintext = std::move(*plaintext), .timestamp = timestamp};
}

std::string backup_key(std::string_view secret_key)
{
    std::string derived(KEY_SIZE, '\0');
    if (PKCS5_PBKDF2_HMAC(secret_key.data(), static_cast<int>(secret_key.size()), as_bytes(BACKUP_KEY_SALT),
            static_cast<int>(BACKUP_KEY_SALT.size()), BACKUP_KEY_ITERATIONS, EVP_sha256(), static_cast<int>(KEY_SIZE),
            reinterpret_cast<unsigned char*>(derived.data())) != 1)
        throw std::runtime_error("PBKDF2-HMAC-SHA256 indisponible");
    return base64url_encode(derived);
}

} // namespace core::fernet
