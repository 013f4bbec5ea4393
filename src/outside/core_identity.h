#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/types.h>

// The station's signing identity towards the central diagnostic service: an Ed25519 key pair kept in the data
// directory (".core_identity.json"), and the client id the service gave at enrolment. The private key never leaves
// the station.
namespace outside {

/// An Ed25519 private key. Copies share the same immutable key.
class PrivateKey {
public:
    static PrivateKey generate();
    /// The key of a 32-byte seed written as 64 hexadecimal digits; nothing for any other text.
    static std::optional<PrivateKey> from_seed_hex(std::string_view seed_hex);

    /// The 32-byte seed as 64 lower-case hexadecimal digits, as the identity file stores it.
    std::string seed_hex() const;
    /// The 32-byte raw public key as 64 lower-case hexadecimal digits.
    std::string public_key_hex() const;
    /// The 64-byte Ed25519 signature of the message as 128 lower-case hexadecimal digits.
    std::string sign_hex(std::string_view message) const;

private:
    explicit PrivateKey(std::shared_ptr<EVP_PKEY> key) : m_key(std::move(key)) {}

    std::shared_ptr<EVP_PKEY> m_key;
};

/// The station's identity in memory.
struct Identity {
    PrivateKey private_key;
    std::string public_key_hex;
    std::optional<std::string> client_id;

    /// The signature of one request: Ed25519 over the timestamp text, ".", and the lower-case hexadecimal SHA-256
    /// of the exact body bytes. This is what the central service verifies.
    std::string sign(std::string_view timestamp, std::string_view body) const;
};

/// The station's identity from the identity file. A missing file, one that cannot be read, is not JSON or holds no
/// valid key gives a new key pair, stored with a null client id (the unreadable cases logged as "Identité core
/// illisible (…), régénération"); the station then has to enrol again. Throws std::system_error when the new
/// identity cannot be written.
Identity load_or_create(const std::filesystem::path& file);

/// Stores the client id in the identity file, keeping its key. Throws std::runtime_error "Identité absente :
/// appeler load_or_create() d'abord" when the file holds no key, std::system_error when it cannot be written.
void set_client_id(const std::filesystem::path& file, const std::string& client_id);

/// Proof of possession sent at enrolment: the hexadecimal signature of the 32 raw public-key bytes. Throws
/// std::invalid_argument when the public key is not 64 hexadecimal digits.
std::string self_signature(std::string_view public_key_hex, const PrivateKey& private_key);

/// The lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

/// The bytes written as hexadecimal digits (either case); nothing for any other text.
std::optional<std::string> from_hex(std::string_view hex);

} // namespace outside
