#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/boutique.h"
#include "records/client.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"

// The tax authority's e-invoice platform (FNE) standing locally for a test, and the rows it certifies for.
namespace support {

/// The platform's variables (FNE_*) as a test sets them: every one cleared at first, whatever the machine running
/// the tests has, and each restored when the guard ends.
class FneEnvironment {
public:
    FneEnvironment();
    ~FneEnvironment();
    FneEnvironment(const FneEnvironment&) = delete;
    FneEnvironment& operator=(const FneEnvironment&) = delete;

    void set(const char* name, const std::string& value);

private:
    std::vector<std::unique_ptr<ScopedEnv>> m_variables;
};

/// A fake platform on loopback, and the variables aimed at it: mode "test", that key, its address followed by
/// "/ws". The signing path is then SIGN_PATH.
struct LocalFnePlatform {
    static constexpr const char* SIGN_PATH = "/ws/external/invoices/sign";

    explicit LocalFnePlatform(const std::string& api_key);

    /// Every signing request gets that answer from now on.
    void answer(int status, std::string body);
    std::vector<RecordedRequest> sign_requests() const;

    FneEnvironment env;
    FakeHttpServer server;
};

/// The shop "Plateau" of Côte d'Ivoire, declared on the platform: establishment "ORVA Plateau", point of sale
/// "Caisse 1".
records::Boutique add_certifiable_shop();
/// Awa Koné, with the phone and e-mail the platform requires, of that shop or of none.
records::Client add_certifiable_client(std::optional<std::int64_t> boutique_id = std::nullopt);

} // namespace support
