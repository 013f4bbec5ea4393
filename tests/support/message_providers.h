#pragma once

#include <memory>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_server.h"

namespace support {

/// Every environment variable that the message providers' settings and the messages they send read: the
/// providers' own, the default calling code and currency, and the tracking assistant's.
inline constexpr const char* MESSAGE_VARIABLES[] = {"TERMII_API_KEY", "TERMII_SENDER_SMS", "TERMII_SENDER_WHATSAPP",
    "TERMII_CHANNEL", "TERMII_BASE_URL", "ORVA_SMS_URL", "ORVA_SMS_TOKEN", "ORVA_SMS_TIMEOUT", "TWILIO_ACCOUNT_SID",
    "TWILIO_AUTH_TOKEN", "TWILIO_FROM_SMS", "TWILIO_FROM_WHATSAPP", "TWILIO_BASE_URL", "ORVA_DEFAULT_COUNTRY_CODE",
    "ORVA_DEFAULT_CURRENCY", "ORVA_AGENT_TOKEN", "ORVA_AGENT_NUMERO"};

/// A test server's options without any of those variables from the machine running the tests (set but empty
/// counts as unset).
inline TestServerOptions without_message_variables()
{
    TestServerOptions options;
    for (const char* name : MESSAGE_VARIABLES)
        options.environment.emplace_back(name, "");
    return options;
}

/// Credentials of the shapes the providers' settings accept, for tests only.
inline constexpr const char* TEST_TERMII_KEY = "TLkey0123456789abcdefSECRET";
inline constexpr const char* TEST_TWILIO_SID = "AC0123456789abcdef0123456789abcdef";

/// None of those variables, whatever the machine running the tests has, for the guard's lifetime; `set` adds one,
/// restored as well.
class MessageEnvironment {
public:
    MessageEnvironment()
    {
        for (const char* name : MESSAGE_VARIABLES)
            m_variables.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    }

    void set(const char* name, const char* value) { m_variables.push_back(std::make_unique<ScopedEnv>(name, value)); }

private:
    std::vector<std::unique_ptr<ScopedEnv>> m_variables;
};

} // namespace support
