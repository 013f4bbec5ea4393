/*
 * Fakes the central service on a local HTTP server. Enrollment checks an Ed25519 self-signature
 * and stores the key under a new client id. The signed endpoints check each request's signature
 * against that stored key before calling the reply a test set for the path. The key map and the
 * reply map share one mutex, since handlers run on the server's thread while the test thread sets
 * replies and reads keys.
 */
#include "support/fake_core_service.h"

#include <openssl/evp.h>

#include <memory>

#include "core/text.h"
#include "outside/core_identity.h"

namespace support {

using json = nlohmann::ordered_json;

namespace {

/// Ed25519 verification of a hexadecimal signature with a hexadecimal raw public key.
bool ed25519_verifies(const std::string& public_key_hex, const std::string& message, const std::string& signature_hex)
{
    const std::optional<std::string> public_key = outside::from_hex(public_key_hex);
    const std::optional<std::string> signature = outside::from_hex(signature_hex);
    // Wrong-length or non-hex input is rejected before OpenSSL sees it: a raw Ed25519 key is 32
    // bytes and a signature 64.
    if (!public_key || public_key->size() != 32 || !signature || signature->size() != 64)
        return false;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
            reinterpret_cast<const unsigned char*>(public_key->data()), public_key->size()),
        &EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 takes no separate digest, so the digest argument is null and the one-shot
    // EVP_DigestVerify covers the whole message.
    return key && context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

FakeResponse json_response(int status, const json& body)
{
    return FakeResponse{.status = status, .body = body.dump()};
}

} // namespace

FakeCoreService::FakeCoreService()
{
    m_server.answer("POST", "/v1/enroll", [this](const RecordedRequest& request) { return enroll(request); });
    // Each lambda keeps its own copy of the path, which answer_signed uses to find the reply.
    for (const std::string path : {"/v1/diagnose", "/v1/sync"})
        m_server.answer("POST", path, [this, path](const RecordedRequest& request) {
            return answer_signed(path, request);
        });
}

void FakeCoreService::reply(const std::string& path, Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_replies[path] = std::move(reply);
}

std::optional<std::string> FakeCoreService::public_key_of(const std::string& client_id) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_public_keys.find(client_id);
    if (found == m_public_keys.end())
        return std::nullopt;
    return found->second;
}

bool FakeCoreService::verifies(const RecordedRequest& request) const
{
    const std::optional<std::string> public_key = public_key_of(request.header("x-client-id").value_or(""));
    const std::optional<std::string> timestamp = request.header("x-timestamp");
    // A timestamp that core::parse_int rejects fails verification before any signature is checked.
    if (!public_key || !timestamp || !core::parse_int(*timestamp))
        return false;
    return ed25519_verifies(*public_key, *timestamp + "." + outside::sha256_hex(request.body),
        request.header("x-signature").value_or(""));
}

FakeResponse FakeCoreService::enroll(const RecordedRequest& request)
{
    // Parsing without exceptions: malformed JSON yields a non-object, which the check below
    // answers with 422.
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.value("public_key", json()).is_string() ||
        !body.value("self_signature", json()).is_string())
        return json_response(422, {{"detail", "corps invalide"}});
    const std::string public_key = body["public_key"].get<std::string>();
    const std::optional<std::string> key_bytes = outside::from_hex(public_key);
    // The proof signs the raw key bytes themselves; a key that is not hex gets 400, not 422.
    if (!key_bytes || !ed25519_verifies(public_key, *key_bytes, body["self_signature"].get<std::string>()))
        return json_response(400, {{"detail", "preuve de possession invalide"}});
    std::lock_guard lock(m_mutex);
    // Ids follow the map's size, so the first enrollment gets station-1, and enrolling the same
    // key again gets a further id.
    const std::string client_id = "station-" + std::to_string(m_public_keys.size() + 1);
    m_public_keys[client_id] = public_key;
    return json_response(201, {{"client_id", client_id}});
}

FakeResponse FakeCoreService::answer_signed(const std::string& path, const RecordedRequest& request)
{
    if (!verifies(request))
        return json_response(401, {{"detail", "signature invalide"}});
    Reply reply;
    {
        std::lock_guard lock(m_mutex);
        // The reply is copied under the lock and called outside it, so a reply may itself call
        // reply() or public_key_of() without deadlock.
        if (const auto found = m_replies.find(path); found != m_replies.end())
            reply = found->second;
    }
    const json body = json::parse(request.body, nullptr, false);
    // A body that is not JSON reaches the reply as a discarded value; with no reply set, the
    // answer is an empty object.
    return json_response(200, reply ? reply(body) : json::object());
}

} // namespace support
