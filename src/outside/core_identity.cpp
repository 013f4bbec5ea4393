#include "outside/core_identity.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/files.h"
#include "core/logging.h"
#include "core/text.h"

namespace outside {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

constexpr std::string_view LOGGER = "orva.core_client.identity";
constexpr std::size_t KEY_BYTES = 32;
constexpr std::size_t SIGNATURE_BYTES = 64;

std::string_view as_text(const unsigned char* bytes, std::size_t size)
{
    return {reinterpret_cast<const char*>(bytes), size};
}

const unsigned char* as_bytes(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

/// The identity file's object, or why it cannot be used. A missing file is an empty object.
struct FileContent {
    json value = json::object();
    std::string problem;
};

FileContent read_identity_file(const fs::path& file)
{
    std::error_code error;
    if (!fs::exists(file, error))
        return {};
    const std::optional<std::string> content = core::read_file(file);
    if (!content)
        return {.problem = std::strerror(errno)};
    json value = json::parse(*content, nullptr, false);
    if (value.is_discarded())
        return {.problem = "JSON invalide"};
    if (!value.is_object())
        return {.problem = "le contenu n'est pas un objet JSON"};
    return {.value = std::move(value)};
}

std::optional<PrivateKey> stored_key(const json& stored)
{
    const auto member = stored.find("private_key");
    if (member == stored.end() || !member->is_string())
        return std::nullopt;
    return PrivateKey::from_seed_hex(member->get<std::string>());
}

std::optional<std::string> stored_client_id(const json& stored)
{
    const auto member = stored.find("client_id");
    if (member == stored.end() || !member->is_string())
        return std::nullopt;
    return member->get<std::string>();
}

using RawKeyReader = int (*)(const EVP_PKEY*, unsigned char*, std::size_t*);

/// The 32 raw bytes of one half of an Ed25519 key, as hexadecimal digits.
std::string raw_key_hex(const EVP_PKEY& key, RawKeyReader read)
{
    std::array<unsigned char, KEY_BYTES> bytes{};
    std::size_t size = bytes.size();
    if (read(&key, bytes.data(), &size) != 1)
        throw std::runtime_error("Clé Ed25519 illisible");
    return core::to_hex(as_text(bytes.data(), size));
}

void write_identity(const fs::path& file, const PrivateKey& key, const std::optional<std::string>& client_id)
{
    const json content = {{"private_key", key.seed_hex()}, {"client_id", client_id ? json(*client_id) : json(nullptr)}};
    core::write_private_file(file, content.dump(2));
}

} // namespace

// ---- PrivateKey.

PrivateKey PrivateKey::generate()
{
    std::array<unsigned char, KEY_BYTES> seed{};
    if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) != 1)
        throw std::runtime_error("Impossible d'obtenir des octets aléatoires pour la clé du poste");
    return *from_seed_hex(core::to_hex(as_text(seed.data(), seed.size())));
}

std::optional<PrivateKey> PrivateKey::from_seed_hex(std::string_view seed_hex)
{
    const std::optional<std::string> seed = from_hex(seed_hex);
    if (!seed || seed->size() != KEY_BYTES)
        return std::nullopt;
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, as_bytes(*seed), seed->size());
    if (key == nullptr)
        return std::nullopt;
    return PrivateKey(std::shared_ptr<EVP_PKEY>(key, &EVP_PKEY_free));
}

std::string PrivateKey::seed_hex() const
{
    return raw_key_hex(*m_key, &EVP_PKEY_get_raw_private_key);
}

std::string PrivateKey::public_key_hex() const
{
    return raw_key_hex(*m_key, &EVP_PKEY_get_raw_public_key);
}

std::string PrivateKey::sign_hex(std::string_view message) const
{
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::array<unsigned char, SIGNATURE_BYTES> signature{};
    std::size_t size = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &size, as_bytes(message), message.size()) != 1)
        throw std::runtime_error("Signature Ed25519 impossible");
    return core::to_hex(as_text(signature.data(), size));
}

// ---- Identity.

std::string Identity::sign(std::string_view timestamp, std::string_view body) const
{
    return private_key.sign_hex(std::string(timestamp) + "." + sha256_hex(body));
}

Identity load_or_create(const fs::path& file)
{
    const FileContent stored = read_identity_file(file);
    std::string problem = stored.problem;
    if (problem.empty() && stored.value.contains("private_key")) {
        if (const std::optional<PrivateKey> key = stored_key(stored.value))
            return Identity{*key, key->public_key_hex(), stored_client_id(stored.value)};
        problem = "clé privée invalide";
    }
    if (!problem.empty())
        core::logger(LOGGER)->warn("Identité core illisible ({}), régénération", problem);
    const PrivateKey key = PrivateKey::generate();
    write_identity(file, key, std::nullopt);
    core::logger(LOGGER)->info("Nouvelle identité core générée pour ce poste");
    return Identity{key, key.public_key_hex(), std::nullopt};
}

void set_client_id(const fs::path& file, const std::string& client_id)
{
    const std::optional<PrivateKey> key = stored_key(read_identity_file(file).value);
    if (!key)
        throw std::runtime_error("Identité absente : appeler load_or_create() d'abord");
    write_identity(file, *key, client_id);
}

std::string self_signature(std::string_view public_key_hex, const PrivateKey& private_key)
{
    const std::optional<std::string> public_key = from_hex(public_key_hex);
    if (!public_key || public_key->size() != KEY_BYTES)
        throw std::invalid_argument("Clé publique attendue : 64 chiffres hexadécimaux");
    return private_key.sign_hex(*public_key);
}

std::string sha256_hex(std::string_view bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 indisponible");
    return core::to_hex(as_text(digest.data(), size));
}

std::optional<std::string> from_hex(std::string_view hex)
{
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        const char lower = static_cast<char>(c | 0x20);
        return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
    };
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

} // namespace outside
