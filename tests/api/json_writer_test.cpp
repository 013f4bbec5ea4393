/*
 * Checks the JSON writer's output text. The cases cover string escaping with invalid UTF-8
 * replaced, number formatting including non-finite values and optionals, and comma placement in
 * nested objects and arrays. Outputs are compared byte for byte, and the escaped texts are also
 * parsed with nlohmann::json to confirm they are valid JSON.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/json_writer.h"

namespace {

// Writes a single value into a fresh writer and returns its text.
std::string written(const auto& value)
{
    api::JsonWriter writer;
    writer.value(value);
    return writer.take();
}

} // namespace

TEST(JsonWriter, TextsAreEscapedAndAlwaysValidUtf8)
{
    struct Case {
        const char* label;
        std::string text;
        std::string json;
    };
    // In the invalid cases each bad byte becomes its own U+FFFD: the overlong pair gives two
    // replacements, the surrogate three, the sequence beyond U+10FFFF four.
    const Case cases[] = {
        {"quotes and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"line breaks and tab", "a\nb\r\tc", R"("a\nb\r\tc")"},
        {"other control characters", std::string("a\x01") + '\0' + "b", R"("a\u0001\u0000b")"},
        {"accents and emoji kept as they are", "Réparé ⚡ 📱", "\"Réparé ⚡ 📱\""},
        {"a lone continuation byte", "a\x80z", R"("a\ufffdz")"},
        {"a cut sequence", "\xC3", R"("\ufffd")"},
        {"an overlong form", "\xC0\xAF", R"("\ufffd\ufffd")"},
        {"a surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string json = written(std::string_view(c.text));
        EXPECT_EQ(json, c.json);
        // Parsing with exceptions off: is_discarded flags text that is not valid JSON.
        EXPECT_FALSE(nlohmann::json::parse(json, nullptr, false).is_discarded());
    }
}

TEST(JsonWriter, NumbersReadBackTheSame)
{
    // A whole double keeps ".0", unlike the integer at the end; infinity and NaN have no JSON form
    // and become null.
    EXPECT_EQ(written(1500.0), "1500.0");
    EXPECT_EQ(written(0.1), "0.1");
    EXPECT_EQ(written(-2.5), "-2.5");
    EXPECT_EQ(written(1e21), "1e+21");
    EXPECT_EQ(written(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(written(std::numeric_limits<double>::quiet_NaN()), "null");
    // This value lies below -2^53, where doubles lose precision, so the exact digits show the
    // integer is written without passing through a double.
    EXPECT_EQ(written(std::int64_t{-9007199254740993}), "-9007199254740993");
    EXPECT_EQ(written(std::optional<double>()), "null");
    EXPECT_EQ(written(std::optional<std::int64_t>(4)), "4");
}

TEST(JsonWriter, ObjectsAndArraysPlaceTheirCommas)
{
    api::JsonWriter writer;
    writer.begin_array();
    for (int i = 0; i < 2; ++i) {
        writer.begin_object();
        writer.key("id");
        writer.value(i);
        writer.key("tags");
        writer.begin_array();
        writer.end_array();
        writer.key("ok");
        writer.value(true);
        writer.end_object();
    }
    writer.end_array();
    // The empty nested array sits between two keys, and the commas still fall only between members
    // and elements.
    EXPECT_EQ(writer.take(), R"([{"id":0,"tags":[],"ok":true},{"id":1,"tags":[],"ok":true}])");
}
