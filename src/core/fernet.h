#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The published Fernet token format (version 0x80): AES-128-CBC with PKCS#7 padding, authenticated by
// HMAC-SHA256, base64url-encoded with padding. Tokens made here open with any Fernet implementation and the other
// way round. A key is 32 bytes (signing key, then encryption key) written in base64url, 44 characters.
namespace core::fernet {

using Iv = std::array<unsigned char, 16>;

/// What a valid token holds.
struct Decrypted {
    std::string plaintext;
    /// When the token was made, in whole seconds since the Unix epoch.
    std::uint64_t timestamp = 0;
};

/// A new random key.
std::string generate_key();

/// A token of the plaintext, stamped now, with a random IV. Throws std::invalid_argument for a malformed key.
std::string encrypt(std::string_view key, std::string_view plaintext);
/// The same with the time stamp and IV given (the format's published vectors fix both).
std::string encrypt_at(std::string_view key, std::string_view plaintext, std::uint64_t timestamp, const Iv& iv);

/// The plaintext and time stamp of a token made with this key; nothing for a token that is malformed, was made
/// with another key or altered. With a time-to-live, a token older than that, or stamped more than a minute
/// after `now`, is refused too. Throws std::invalid_argument for a malformed key.
std::optional<Decrypted> decrypt(std::string_view key, std::string_view token,
    std::optional<std::chrono::seconds> time_to_live = std::nullopt,
    std::chrono::sys_seconds now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));

/// Salt and work factor of the backup key: fixed, because every backup file ever written depends on them.
inline constexpr std::string_view BACKUP_KEY_SALT = "quay-stowage-kx-v2";
inline constexpr int BACKUP_KEY_ITERATIONS = 200'000;

/// The Fernet key of the backup files: PBKDF2-HMAC-SHA256 of the application's secret key (UTF-8) with the
/// backup salt and work factor, 32 bytes, base64url-encoded. Only an installation with the same secret key can
/// open its backups.
std::string backup_key(std::string_view secret_key);

} // namespace core::fernet
