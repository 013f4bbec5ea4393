#include "services/auth.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "core/base64.h"
#include "core/config.h"
#include "core/text.h"

namespace auth {

namespace {

constexpr unsigned long BCRYPT_COST = 12;
// Any fixed text: tokens are read only by the server that issued them.
constexpr std::string_view TOKEN_SALT = "orva.session";

std::string sha1(std::string_view data)
{
    std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string hmac_sha1(std::string_view key, std::string_view data)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
        data.size(), digest.data(), &length);
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

std::string token_signature(std::string_view signed_part)
{
    const std::string key = sha1(std::string(TOKEN_SALT) + "signer" + core::config().secret_key);
    return core::base64url_encode(hmac_sha1(key, signed_part), core::Padding::Drop);
}

std::string big_endian_without_leading_zeros(std::uint64_t value)
{
    std::string bytes;
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes += static_cast<char>((value >> shift) & 0xFF);
    const std::size_t first = bytes.find_first_not_of('\0');
    return first == std::string::npos ? std::string() : bytes.substr(first);
}

bool all_digits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

std::string hash_password(std::string_view plain)
{
    std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> salt{};
    if (crypt_gensalt_rn("$2b$", BCRYPT_COST, nullptr, 0, salt.data(), static_cast<int>(salt.size())) == nullptr)
        throw std::runtime_error("crypt_gensalt_rn failed");
    crypt_data data{};
    const std::string phrase(plain);
    const char* hashed = crypt_rn(phrase.c_str(), salt.data(), &data, sizeof data);
    if (hashed == nullptr || hashed[0] == '*')
        throw std::runtime_error("crypt_rn failed");
    return hashed;
}

bool verify_password(std::string_view plain, std::string_view hashed)
{
    if (plain.empty() || hashed.empty() || hashed.substr(0, 4) != "$2b$")
        return false;
    crypt_data data{};
    const std::string phrase(plain);
    const std::string setting(hashed);
    const char* computed = crypt_rn(phrase.c_str(), setting.c_str(), &data, sizeof data);
    if (computed == nullptr || computed[0] == '*' || std::strlen(computed) != hashed.size())
        return false;
    return CRYPTO_memcmp(computed, hashed.data(), hashed.size()) == 0;
}

SignInBusy::SignInBusy() : std::runtime_error("Trop de connexions en cours : réessayez dans quelques secondes.") {}

CheckGate::CheckGate(int concurrent, int waiting) : m_concurrent(concurrent), m_max_waiting(waiting) {}

bool CheckGate::run(const std::function<bool()>& check)
{
    {
        std::unique_lock lock(m_mutex);
        if (m_running >= m_concurrent) {
            if (m_waiting >= m_max_waiting)
                throw SignInBusy();
            ++m_waiting;
            m_turn.wait(lock, [this] { return m_running < m_concurrent; });
            --m_waiting;
        }
        ++m_running;
    }
    struct EndOfTurn {
        CheckGate& gate;
        ~EndOfTurn()
        {
            {
                const std::lock_guard lock(gate.m_mutex);
                --gate.m_running;
            }
            gate.m_turn.notify_one();
        }
    } end_of_turn{*this};
    return check();
}

int CheckGate::waiting() const
{
    const std::lock_guard lock(m_mutex);
    return m_waiting;
}

namespace {

std::atomic<std::uint64_t> checks_run = 0;

CheckGate& sign_in_gate()
{
    static CheckGate gate = [] {
        const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
        return CheckGate(cores, 2 * cores);
    }();
    return gate;
}

} // namespace

bool check_sign_in_password(std::string_view plain, std::string_view hashed)
{
    return sign_in_gate().run([&] {
        ++checks_run;
        return verify_password(plain, hashed);
    });
}

std::uint64_t sign_in_checks_run()
{
    return checks_run;
}

std::string make_session_token(std::int64_t user_id, core::DateTime issued_at)
{
    const auto seconds = static_cast<std::uint64_t>(core::unix_seconds(issued_at));
    const std::string signed_part = std::to_string(user_id) + "."
        + core::base64url_encode(big_endian_without_leading_zeros(seconds), core::Padding::Drop);
    return signed_part + "." + token_signature(signed_part);
}

std::optional<std::int64_t> read_session_token(std::string_view token, core::DateTime now)
{
    const std::size_t last_dot = token.rfind('.');
    if (last_dot == std::string_view::npos)
        return std::nullopt;
    const std::string_view signed_part = token.substr(0, last_dot);
    const std::string expected = token_signature(signed_part);
    const std::string_view given = token.substr(last_dot + 1);
    if (given.size() != expected.size() || CRYPTO_memcmp(given.data(), expected.data(), given.size()) != 0)
        return std::nullopt;

    const std::size_t dot = signed_part.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const std::optional<std::string> time_bytes = core::base64url_decode(signed_part.substr(dot + 1));
    if (!time_bytes || time_bytes->size() > 8)
        return std::nullopt;
    std::uint64_t issued = 0;
    for (char byte : *time_bytes)
        issued = (issued << 8) | static_cast<unsigned char>(byte);
    const long long age = core::unix_seconds(now) - static_cast<long long>(issued);
    if (issued > static_cast<std::uint64_t>(INT64_MAX) || age < 0 || age > core::config().session_lifetime_seconds())
        return std::nullopt;

    const std::string_view id_text = signed_part.substr(0, dot);
    if (!all_digits(id_text))
        return std::nullopt;
    return core::parse_int(id_text);
}

} // namespace auth
