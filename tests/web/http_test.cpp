#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "web/http.h"

namespace {

struct TypeCase {
    std::string_view file;
    std::string_view type;
};

constexpr TypeCase TYPES[] = {
    {"index.html", "text/html; charset=utf-8"},
    {"orva.css", "text/css; charset=utf-8"},
    {"htmx.min.js", "text/javascript; charset=utf-8"},
    {"data.json", "application/json"},
    {"chart.umd.js.map", "application/json"},
    {"logo.png", "image/png"},
    {"photo.JPG", "image/jpeg"},
    {"photo.jpeg", "image/jpeg"},
    {"photo.webp", "image/webp"},
    {"icon.svg", "image/svg+xml"},
    {"favicon.ico", "image/vnd.microsoft.icon"},
    {"manifest.webmanifest", "application/manifest+json"},
    {"robots.txt", "text/plain; charset=utf-8"},
    {"facture.pdf", "application/pdf"},
    {"font.woff2", "font/woff2"},
    {"export.csv", "text/csv; charset=utf-8"},
    {"export.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"backup.orvabak", "application/octet-stream"},
    {"no_extension", "application/octet-stream"},
};

TEST(Http, KnowsTheMediaTypeOfStaticFiles)
{
    for (const TypeCase& c : TYPES) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(web::content_type_for(c.file), c.type);
    }
}

TEST(Http, PercentEncodesAllButUnreservedCharacters)
{
    EXPECT_EQ(web::percent_encode("/repairs?status=prêt"), "%2Frepairs%3Fstatus%3Dpr%C3%AAt");
    EXPECT_EQ(web::percent_encode("aZ09_.-~"), "aZ09_.-~");
    EXPECT_EQ(web::percent_encode("a b+c&d"), "a%20b%2Bc%26d");
    EXPECT_EQ(web::percent_encode(std::string_view("\0", 1)), "%00");
}

struct CookieCase {
    std::string_view name;
    web::Cookie cookie;
    std::string_view header;
};

const std::vector<CookieCase> COOKIES = {
    {"session", {.name = "orva_session", .value = "abc.def", .max_age = 43200},
        "orva_session=abc.def; Max-Age=43200; Path=/; HttpOnly; SameSite=Lax"},
    {"secure without max age", {.name = "orva_lang", .value = "en", .http_only = false, .secure = true},
        "orva_lang=en; Path=/; SameSite=Lax; Secure"},
    {"expired", {.name = "orva_session", .value = "ignored", .max_age = 10, .expired = true},
        "orva_session=; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Path=/; HttpOnly; SameSite=Lax"},
    {"value needing quotes", {.name = "c", .value = "a b;\"", .path = "", .http_only = false, .same_site = ""},
        "c=\"a\\040b\\073\\042\""},
};

TEST(Http, WritesSetCookieValues)
{
    for (const CookieCase& c : COOKIES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.cookie.header_value(), c.header);
    }
}

TEST(Http, ResponseHelpersSetStatusAndHeaders)
{
    web::Response page = web::html("<p>x</p>", 201);
    EXPECT_EQ(page.status, 201);
    EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
    page.set_header("Content-Type", "text/plain").set_header("X-Extra", "1");
    EXPECT_EQ(page.headers.size(), 2U);
    EXPECT_EQ(page.header("CONTENT-TYPE"), "text/plain");

    EXPECT_EQ(web::see_other("/login").status, 303);
    EXPECT_EQ(web::see_other("/login").header("Location"), "/login");
    EXPECT_EQ(web::temporary_redirect("/dashboard").status, 307);
    EXPECT_EQ(web::json_text("{}").header("Content-Type"), "application/json");

    const web::Response file = web::file("/tmp/a.css", "text/css");
    EXPECT_EQ(file.file, std::filesystem::path("/tmp/a.css"));
    EXPECT_EQ(file.body, "");
}

TEST(Http, DownloadNamesTheFile)
{
    EXPECT_EQ(web::download("a;b", "export.csv", "text/csv").header("Content-Disposition"),
        "attachment; filename=\"export.csv\"");
    EXPECT_EQ(web::download("x", "reçu \"1\".pdf", "application/pdf").header("Content-Disposition"),
        "attachment; filename*=utf-8''re%C3%A7u%20%221%22.pdf");
}

TEST(Http, RequestHeadersAreFoundWhateverTheirCase)
{
    web::Request request;
    request.headers = {{"hx-request", "true"}, {"content-type", "text/plain"}};
    request.files = {web::UploadedFile{.field = "photo", .filename = "a.png"}};
    EXPECT_EQ(request.header("HX-Request"), "true");
    EXPECT_EQ(request.header("missing"), std::nullopt);
    ASSERT_NE(request.file("photo"), nullptr);
    EXPECT_EQ(request.file("photo")->filename, "a.png");
    EXPECT_EQ(request.file("other"), nullptr);
    request.path = "/api/x";
    EXPECT_TRUE(request.is_api());
    request.path = "/apix";
    EXPECT_FALSE(request.is_api());
}

TEST(Http, IntegerInputAcceptsSignsAndSurroundingBlanks)
{
    EXPECT_EQ(web::parse_integer_input("42"), 42);
    EXPECT_EQ(web::parse_integer_input(" -7 "), -7);
    EXPECT_EQ(web::parse_integer_input("+3"), 3);
    EXPECT_EQ(web::parse_integer_input("4.0"), std::nullopt);
    EXPECT_EQ(web::parse_integer_input(""), std::nullopt);
    EXPECT_EQ(web::parse_integer_input("12abc"), std::nullopt);
}

} // namespace
