#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "server/parsers.h"

namespace {

using web::NameValues;

struct TargetCase {
    std::string_view name;
    std::string_view target;
    bool accepted;
    std::string_view path;
    std::string_view query;
};

const TargetCase TARGETS[] = {
    {.name = "root", .target = "/", .accepted = true, .path = "/", .query = ""},
    {.name = "query kept raw", .target = "/repairs?status=pr%C3%AAt", .accepted = true, .path = "/repairs",
        .query = "status=pr%C3%AAt"},
    {.name = "escaped space", .target = "/a%20b/c", .accepted = true, .path = "/a b/c", .query = ""},
    {.name = "escaped UTF-8", .target = "/caf%C3%A9", .accepted = true, .path = "/café", .query = ""},
    {.name = "plus stays in a path", .target = "/a+b", .accepted = true, .path = "/a+b", .query = ""},
    {.name = "empty query", .target = "/x?", .accepted = true, .path = "/x", .query = ""},
    {.name = "fragment dropped", .target = "/x?a=1#top", .accepted = true, .path = "/x", .query = "a=1"},
    {.name = "absolute form", .target = "http://example.com/p?q=1", .accepted = true, .path = "/p", .query = "q=1"},
    {.name = "absolute form without path", .target = "HTTP://example.com", .accepted = true, .path = "/",
        .query = ""},
    {.name = "asterisk", .target = "*", .accepted = false},
    {.name = "empty", .target = "", .accepted = false},
    {.name = "relative", .target = "repairs", .accepted = false},
    {.name = "bad escape", .target = "/%zz", .accepted = false},
    {.name = "truncated escape", .target = "/abc%4", .accepted = false},
    {.name = "NUL byte", .target = "/a%00b", .accepted = false},
    {.name = "invalid UTF-8", .target = "/%FF", .accepted = false},
    {.name = "truncated UTF-8", .target = "/%C3", .accepted = false},
    {.name = "overlong UTF-8", .target = "/%C0%AF", .accepted = false},
    {.name = "surrogate", .target = "/%ED%A0%80", .accepted = false},
    {.name = "parent segment", .target = "/static/../secret", .accepted = false},
    {.name = "escaped parent segment", .target = "/static/%2e%2e/secret", .accepted = false},
    {.name = "current segment", .target = "/./x", .accepted = false},
};

TEST(Parsers, SplitsAndDecodesRequestTargets)
{
    for (const TargetCase& c : TARGETS) {
        SCOPED_TRACE(c.name);
        const core::Outcome<server::Target> result = server::split_target(c.target);
        ASSERT_EQ(result.ok, c.accepted);
        if (!c.accepted) {
            EXPECT_FALSE(result.message.empty());
            continue;
        }
        EXPECT_EQ(result.object->path, c.path);
        EXPECT_EQ(result.object->query_string, c.query);
    }
}

struct PairsCase {
    std::string_view name;
    std::string_view text;
    NameValues expected;
};

const std::vector<PairsCase> URLENCODED = {
    {"decoded pairs", "a=1&b=%C3%A9&c+d", {{"a", "1"}, {"b", "é"}, {"c d", ""}}},
    {"empty text", "", {}},
    {"empty pieces skipped", "&&a=1&", {{"a", "1"}}},
    {"empty value kept", "a=", {{"a", ""}}},
    {"empty name kept", "=v", {{"", "v"}}},
    {"first equals splits", "a=1=2", {{"a", "1=2"}}},
    {"stray percent kept", "remise=10%", {{"remise", "10%"}}},
    {"bad escape kept", "x=%zz%4", {{"x", "%zz%4"}}},
    {"escapes of both cases", "x=%41%4a%2b", {{"x", "AJ+"}}},
    {"plus is a space", "x=a+b%2Bc", {{"x", "a b+c"}}},
    {"invalid UTF-8 replaced", "x=%FFok", {{"x", "\xEF\xBF\xBDok"}}},
    {"repeated names in order", "a=1&a=2", {{"a", "1"}, {"a", "2"}}},
    {"semicolon is no separator", "a=1;b=2", {{"a", "1;b=2"}}},
};

TEST(Parsers, ReadsUrlencodedPairs)
{
    for (const PairsCase& c : URLENCODED) {
        SCOPED_TRACE(c.name);
        const core::Outcome<NameValues> result = server::parse_urlencoded(c.text);
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(*result.object, c.expected);
    }
}

std::string repeated_pairs(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += "f" + std::to_string(i) + "=v&";
    return text;
}

TEST(Parsers, BoundsUrlencodedFields)
{
    EXPECT_TRUE(server::parse_urlencoded(repeated_pairs(server::MAX_FIELDS)).ok);
    const core::Outcome<NameValues> too_many = server::parse_urlencoded(repeated_pairs(server::MAX_FIELDS + 1));
    EXPECT_FALSE(too_many.ok);
    EXPECT_EQ(too_many.message, "Trop de champs dans la requête (1000 au plus)");

    EXPECT_TRUE(server::parse_urlencoded(std::string(server::MAX_NAME_BYTES, 'n') + "=1").ok);
    const core::Outcome<NameValues> long_name
        = server::parse_urlencoded(std::string(server::MAX_NAME_BYTES + 1, 'n') + "=1");
    EXPECT_FALSE(long_name.ok);
    EXPECT_EQ(long_name.message, "Nom de champ trop long (1024 octets au plus)");
}

const std::vector<PairsCase> COOKIES = {
    {"two cookies", "a=1; b=2", {{"a", "1"}, {"b", "2"}}},
    {"session token", "orva_session=eyJ1Ijo.1x-_Q", {{"orva_session", "eyJ1Ijo.1x-_Q"}}},
    {"blanks trimmed", " a = 1 ;b=2;", {{"a", "1"}, {"b", "2"}}},
    {"no equals sign", "novalue", {{"", "novalue"}}},
    {"quoted value", "a=\"quoted\"", {{"a", "quoted"}}},
    {"octal escape", "a=\"x\\073y\"", {{"a", "x;y"}}},
    {"escaped quote", "a=\"\\\"\"", {{"a", "\""}}},
    {"lone quote kept", "a=\"", {{"a", "\""}}},
    {"empty header", "", {}},
    {"only separators", ";; ;", {}},
    {"equals in value", "a=b=c", {{"a", "b=c"}}},
    {"invalid UTF-8 replaced", "a=\xFF", {{"a", "\xEF\xBF\xBD"}}},
};

TEST(Parsers, ReadsCookieHeaders)
{
    for (const PairsCase& c : COOKIES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(server::parse_cookies(c.text), c.expected);
    }
}

TEST(Parsers, ReadsBackAQuotedCookieValue)
{
    const std::string value = "a b;c\"d\\é";
    const web::Cookie cookie{.name = "orva_lang", .value = value};
    const std::string header = cookie.header_value();
    const std::string pair = header.substr(0, header.find("; Path"));
    EXPECT_EQ(server::parse_cookies(pair), (NameValues{{"orva_lang", value}}));
}

// ---- multipart -------------------------------------------------------------------------------------------------

const std::string CONTENT_TYPE = "multipart/form-data; boundary=XyZ";

std::string part(std::string_view headers, std::string_view content)
{
    return "--XyZ\r\n" + std::string(headers) + "\r\n\r\n" + std::string(content) + "\r\n";
}

std::string text_part(std::string_view name, std::string_view value)
{
    return part("Content-Disposition: form-data; name=\"" + std::string(name) + "\"", value);
}

const std::string END = "--XyZ--\r\n";

TEST(Parsers, ReadsMultipartFieldsAndFiles)
{
    const std::string body = "preamble to ignore\r\n" + text_part("nom", "Koné") + text_part("notes", "a\r\nb --XyZ c")
        + part("content-disposition: form-data; name=\"photo\"; filename=\"C:\\\\Users\\\\awa\\\\écran.png\"\r\n"
               "Content-Type: image/png",
            std::string("\x89PNG\r\n\x00\x01", 8))
        + END + "epilogue";
    const core::Outcome<server::FormBody> result = server::parse_multipart(CONTENT_TYPE, body);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.object->fields, (NameValues{{"nom", "Koné"}, {"notes", "a\r\nb --XyZ c"}}));
    ASSERT_EQ(result.object->files.size(), 1U);
    const web::UploadedFile& file = result.object->files[0];
    EXPECT_EQ(file.field, "photo");
    EXPECT_EQ(file.filename, "écran.png");
    EXPECT_EQ(file.content_type, "image/png");
    EXPECT_EQ(file.content, std::string("\x89PNG\r\n\x00\x01", 8));
}

TEST(Parsers, ReadsMultipartEdgeLayouts)
{
    const core::Outcome<server::FormBody> quoted
        = server::parse_multipart("multipart/form-data; charset=utf-8; boundary=\"a b'c\"",
            "--a b'c\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n1\r\n--a b'c--");
    ASSERT_TRUE(quoted.ok) << quoted.message;
    EXPECT_EQ(quoted.object->fields, (NameValues{{"x", "1"}}));

    const core::Outcome<server::FormBody> empty_file = server::parse_multipart(CONTENT_TYPE,
        part("Content-Disposition: form-data; name=\"photo\"; filename=\"\"\r\nContent-Type: application/octet-stream",
            "")
            + END);
    ASSERT_TRUE(empty_file.ok) << empty_file.message;
    ASSERT_EQ(empty_file.object->files.size(), 1U);
    EXPECT_EQ(empty_file.object->files[0].filename, "");

    const core::Outcome<server::FormBody> nothing = server::parse_multipart(CONTENT_TYPE, END);
    ASSERT_TRUE(nothing.ok) << nothing.message;
    EXPECT_TRUE(nothing.object->fields.empty());
}

struct RefusalCase {
    std::string_view name;
    std::string content_type;
    std::string body;
    std::string_view message;
};

std::string many_parts(std::size_t count)
{
    std::string body;
    for (std::size_t i = 0; i < count; ++i)
        body += text_part("f", "v");
    return body + END;
}

const std::string MALFORMED = "Corps multipart mal formé";

const std::vector<RefusalCase> MULTIPART_REFUSALS = {
    {"no boundary", "multipart/form-data", END, "Corps multipart sans délimiteur (boundary) valide"},
    {"empty boundary", "multipart/form-data; boundary=", END, "Corps multipart sans délimiteur (boundary) valide"},
    {"boundary too long", "multipart/form-data; boundary=" + std::string(71, 'b'), END,
        "Corps multipart sans délimiteur (boundary) valide"},
    {"boundary with CR", "multipart/form-data; boundary=\"a\rb\"", END,
        "Corps multipart sans délimiteur (boundary) valide"},
    {"no delimiter at all", CONTENT_TYPE, "just text", MALFORMED},
    {"empty body", CONTENT_TYPE, "", MALFORMED},
    {"no closing delimiter", CONTENT_TYPE, text_part("a", "1"), MALFORMED},
    {"unterminated part", CONTENT_TYPE, "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue", MALFORMED},
    {"unterminated headers", CONTENT_TYPE, "--XyZ\r\nContent-Disposition: form-data; name=\"a\"", MALFORMED},
    {"garbage after delimiter", CONTENT_TYPE, "--XyZjunk\r\n\r\n\r\n--XyZ--", MALFORMED},
    {"no disposition", CONTENT_TYPE, part("Content-Type: text/plain", "x") + END,
        "Corps multipart mal formé : partie sans en-tête Content-Disposition form-data"},
    {"no headers", CONTENT_TYPE, "--XyZ\r\n\r\nx\r\n" + END,
        "Corps multipart mal formé : partie sans en-tête Content-Disposition form-data"},
    {"no name", CONTENT_TYPE, part("Content-Disposition: form-data; filename=\"a.png\"", "x") + END,
        "Corps multipart mal formé : partie sans nom de champ"},
    {"name too long", CONTENT_TYPE, text_part(std::string(1025, 'n'), "x") + END,
        "Nom de champ trop long (1024 octets au plus)"},
    {"too many parts", CONTENT_TYPE, many_parts(1001), "Trop de champs dans la requête (1000 au plus)"},
    {"text field too large", CONTENT_TYPE, text_part("notes", std::string(1024 * 1024 + 1, 'x')) + END,
        "Champ de formulaire trop volumineux (1 Mio au plus)"},
    {"part headers too large", CONTENT_TYPE,
        part("Content-Disposition: form-data; name=\"a\"\r\nX-Filler: " + std::string(17 * 1024, 'x'), "1") + END,
        "En-têtes de partie multipart trop volumineux"},
};

TEST(Parsers, RefusesMalformedMultipartBodies)
{
    for (const RefusalCase& c : MULTIPART_REFUSALS) {
        SCOPED_TRACE(c.name);
        const core::Outcome<server::FormBody> result = server::parse_multipart(c.content_type, c.body);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
    }
}

TEST(Parsers, AcceptsAThousandParts)
{
    const core::Outcome<server::FormBody> result = server::parse_multipart(CONTENT_TYPE, many_parts(1000));
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.object->fields.size(), 1000U);
}

TEST(Parsers, ReadsAFormBodyByItsContentType)
{
    const core::Outcome<server::FormBody> urlencoded
        = server::parse_form_body("Application/X-WWW-Form-Urlencoded; charset=UTF-8", "a=1&b=2");
    ASSERT_TRUE(urlencoded.ok);
    EXPECT_EQ(urlencoded.object->fields, (NameValues{{"a", "1"}, {"b", "2"}}));

    const core::Outcome<server::FormBody> multipart
        = server::parse_form_body("Multipart/Form-Data; boundary=XyZ", text_part("a", "1") + END);
    ASSERT_TRUE(multipart.ok);
    EXPECT_EQ(multipart.object->fields, (NameValues{{"a", "1"}}));

    const core::Outcome<server::FormBody> json = server::parse_form_body("application/json", "a=1");
    ASSERT_TRUE(json.ok);
    EXPECT_TRUE(json.object->fields.empty());

    EXPECT_FALSE(server::parse_form_body("multipart/form-data", "").ok);
}

struct Utf8Case {
    std::string_view name;
    std::string text;
    bool valid;
    std::string replaced;
};

const std::vector<Utf8Case> UTF8 = {
    {"ASCII", "abc", true, "abc"},
    {"two bytes", "é", true, "é"},
    {"four bytes", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
    {"lone continuation", "a\x80z", false, "a\xEF\xBF\xBDz"},
    {"truncated at the end", "a\xC3", false, "a\xEF\xBF\xBD"},
    {"truncated three-byte sequence is one replacement", "\xE2\x82z", false, "\xEF\xBF\xBDz"},
    {"surrogate", "\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"overlong", "\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
};

TEST(Parsers, ChecksAndRepairsUtf8)
{
    for (const Utf8Case& c : UTF8) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(server::is_valid_utf8(c.text), c.valid);
        EXPECT_EQ(server::replace_invalid_utf8(c.text), c.replaced);
    }
}

} // namespace
