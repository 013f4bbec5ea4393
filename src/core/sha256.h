#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace core {

/// SHA-256 of bytes that come in pieces (an upload, a download, a file read in blocks). Throws std::runtime_error
/// when the digest is unavailable.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    /// The digest of every byte given so far, in lower-case hexadecimal; ends the computation.
    std::string hex();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

} // namespace core
