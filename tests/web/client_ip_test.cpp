#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "web/client_ip.h"

namespace {

struct AddressCase {
    const char* name;
    std::string peer;
    web::NameValues headers;
    std::optional<std::string> expected;
};

} // namespace

TEST(ClientIp, TrustsForwardingHeadersOnlyFromALoopbackPeer)
{
    const std::string long_value(70, '1');
    const AddressCase cases[] = {
        {"remote peer", "203.0.113.5", {}, "203.0.113.5"},
        {"remote peer cannot choose", "203.0.113.5", {{"cf-connecting-ip", "198.51.100.1"}}, "203.0.113.5"},
        {"proxy: cf-connecting-ip first", "127.0.0.1",
            {{"x-real-ip", "198.51.100.2"}, {"cf-connecting-ip", " 198.51.100.1 "}}, "198.51.100.1"},
        {"proxy: x-real-ip when cf is blank", "127.0.0.1", {{"cf-connecting-ip", "  "}, {"x-real-ip", "198.51.100.2"}},
            "198.51.100.2"},
        {"proxy without headers", "127.0.0.1", {}, "127.0.0.1"},
        {"IPv6 loopback", "::1", {{"x-real-ip", "2001:db8::7"}}, "2001:db8::7"},
        {"IPv4 loopback as IPv6", "::ffff:127.0.0.2", {{"x-real-ip", "198.51.100.3"}}, "198.51.100.3"},
        {"cut to 64 characters", "127.0.0.1", {{"x-real-ip", long_value}}, std::string(64, '1')},
        {"unknown peer", "", {}, std::nullopt},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.name);
        web::Request request;
        request.peer_address = c.peer;
        request.headers = c.headers;
        EXPECT_EQ(web::client_ip(request), c.expected);
    }
}

TEST(ClientIp, RecognisesLoopbackAddresses)
{
    for (const char* address : {"127.0.0.1", "127.8.9.10", "::1", "::ffff:127.0.0.1", "::FFFF:127.0.0.1"})
        EXPECT_TRUE(web::is_loopback(address)) << address;
    for (const char* address : {"", "10.0.0.1", "1127.0.0.1", "::2", "fe80::1", "::ffff:10.0.0.1"})
        EXPECT_FALSE(web::is_loopback(address)) << address;
}
