/*
 * Compares the served OpenAPI document with the routes the assembled router registers, and checks
 * its structure. Every /api/ route must appear under its lower-case method and a path written with
 * OpenAPI-style placeholders, and the document may hold nothing more. The helpers walk the
 * document for $ref targets and gather each rule breach as one line of text. A single comparison
 * with the empty string then reports all breaches at once. Further tests pin a few concrete
 * descriptions and schemas, and who may reach the document and its page.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "http/api_test_server.h"
#include "server/app.h"
#include "support/test_server.h"

namespace api_test {

namespace {

using Operation = std::pair<std::string, std::string>;  // method in lower case, OpenAPI path

/// "{client_id:int}" written "{client_id}", as OpenAPI writes path parameters.
std::string openapi_path(const std::string& pattern)
{
    // Keeps only the name of a typed placeholder. Names match letters and underscores only, so a
    // placeholder whose name holds digits is left unchanged.
    static const std::regex TYPED(R"(\{([A-Za-z_]+):[a-z]+\})");
    return std::regex_replace(pattern, TYPED, "{$1}");
}

// Lower-cases byte by byte. The unsigned char cast keeps std::tolower defined for bytes above 127,
// such as those of UTF-8 text.
std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

/// Every "$ref" of the document, wherever it stands.
void collect_references(const json& node, std::vector<std::string>& references)
{
    // Descends through objects and arrays. A "$ref" value is collected as the reference and is not
    // descended into, and get<std::string> throws if a $ref is not a string.
    if (node.is_object()) {
        for (const auto& [key, value] : node.items()) {
            if (key == "$ref")
                references.push_back(value.get<std::string>());
            else
                collect_references(value, references);
        }
    } else if (node.is_array()) {
        for (const json& element : node)
            collect_references(element, references);
    }
}

/// The rules of the OpenAPI 3.1 schema that an operation of this document must meet; one line per breach.
std::string operation_problems(const std::string& path, const std::string& method, const json& operation)
{
    std::string problems;
    const std::string where = method + " " + path + ": ";
    // A missing, non-object or empty responses member is one breach. Otherwise each status key
    // must be three digits starting with 1 to 5, so keys such as "default" or "2XX" are reported.
    if (!operation.contains("responses") || !operation["responses"].is_object() || operation["responses"].empty())
        problems += where + "no responses\n";
    else
        for (const auto& [status, response] : operation["responses"].items()) {
            if (!std::regex_match(status, std::regex("[1-5][0-9][0-9]")))
                problems += where + "response key " + status + "\n";
            if (!response.contains("description") || !response["description"].is_string())
                problems += where + "response " + status + " without description\n";
        }
    // Holds the names of parameters declared in the path, compared further down with the
    // placeholders of the path itself.
    std::set<std::string> declared_path_parameters;
    for (const json& parameter : operation.value("parameters", json::array())) {
        if (!parameter.contains("name") || !parameter.contains("in") || !parameter.contains("schema"))
            problems += where + "parameter without name, in or schema\n";
        // A parameter without "in" reads as "", so it is reported a second time as "parameter in "
        // with an empty location.
        const std::string in = parameter.value("in", "");
        if (in != "path" && in != "query")
            problems += where + "parameter in " + in + "\n";
        if (in == "path") {
            declared_path_parameters.insert(parameter.value("name", ""));
            // A path parameter must say required: true; a missing flag counts as false.
            if (parameter.value("required", false) != true)
                problems += where + "path parameter not required\n";
        }
    }
    std::set<std::string> templated;
    static const std::regex PARAMETER(R"(\{([A-Za-z_]+)\})");
    // For "/api/repairs/{repair_id}/components/{component_id}" this collects repair_id and
    // component_id. The declared path parameters must equal that set exactly: none missing and
    // none extra.
    for (std::sregex_iterator it(path.begin(), path.end(), PARAMETER), end; it != end; ++it)
        templated.insert((*it)[1]);
    if (templated != declared_path_parameters)
        problems += where + "path parameters differ from the path's template\n";
    if (!operation.contains("operationId") || !operation["operationId"].is_string())
        problems += where + "no operationId\n";
    return problems;
}

} // namespace

TEST_F(ApiServer, DocumentDescribesEveryApiRouteOfTheRouterAndNothingElse)
{
    // Only routes under /api/ are compared; any other route of the router is outside the document.
    std::set<Operation> registered;
    for (const web::Router::Description& route : server::assemble().router.describe())
        if (route.pattern.starts_with("/api/"))
            registered.insert({lower(route.method), openapi_path(route.pattern)});

    Caller technician = caller("technicien");
    const JsonAnswer document = technician.get("/api/openapi.json");
    ASSERT_EQ(document.status, 200) << document.text;
    std::set<Operation> described;
    // Each key of each path item counts as one operation. Any other key in a path item would
    // therefore appear as an extra pair and fail the comparison.
    for (const auto& [path, item] : document.body["paths"].items())
        for (const auto& [method, operation] : item.items())
            described.insert({method, path});
    EXPECT_EQ(described, registered);
    // Spot checks that a plain path, a path with two parameters and the document's own two routes
    // are listed.
    for (const char* expected : {"/api/clients", "/api/repairs/{repair_id}/components/{component_id}",
             "/api/stock/movements", "/api/dashboard/repair-status", "/api/openapi.json", "/api/docs"})
        EXPECT_TRUE(document.body["paths"].contains(expected)) << expected;
}

TEST_F(ApiServer, DocumentFollowsTheOpenApiSchema)
{
    Caller technician = caller("technicien");
    const json document = technician.get("/api/openapi.json").body;
    EXPECT_EQ(document["openapi"], "3.1.0");
    EXPECT_EQ(document["info"]["title"], "ORVA TECHNOLOGIE — Rivovod");
    EXPECT_EQ(document["info"]["version"], "2.4.0");
    EXPECT_EQ(document["components"]["securitySchemes"]["session"],
        json({{"type", "apiKey"}, {"in", "cookie"}, {"name", "orva_session"}}));

    std::string problems;
    std::set<std::string> operation_ids;
    for (const auto& [path, item] : document["paths"].items()) {
        if (!path.starts_with("/"))
            problems += path + ": a path must start with /\n";
        for (const auto& [method, operation] : item.items()) {
            if (!std::set<std::string>{"get", "post", "put", "patch", "delete"}.contains(method))
                problems += path + ": method " + method + "\n";
            problems += operation_problems(path, method, operation);
            // Operations without an operationId insert "", so a second such operation is also
            // reported as a duplicate, besides "no operationId".
            if (!operation_ids.insert(operation.value("operationId", "")).second)
                problems += path + ": operationId used twice\n";
            // Each requirement may name only schemes declared under components.securitySchemes. An
            // empty list, as on /api/health, passes trivially.
            for (const json& requirement : operation.value("security", json::array()))
                for (const auto& [scheme, scopes] : requirement.items())
                    if (!document["components"]["securitySchemes"].contains(scheme))
                        problems += path + ": unknown security scheme " + scheme + "\n";
        }
    }
    std::vector<std::string> references;
    collect_references(document, references);
    // At least one $ref must exist, so that the resolution check below cannot pass on an empty
    // list.
    EXPECT_FALSE(references.empty());
    for (const std::string& reference : references) {
        const std::string prefix = "#/components/schemas/";
        const json& schemas = document["components"]["schemas"];
        // Only local references into components/schemas resolve. For example,
        // "#/components/schemas/ClientOut" needs a schema named ClientOut.
        if (!reference.starts_with(prefix) || !schemas.contains(reference.substr(prefix.size())))
            problems += "unresolved " + reference + "\n";
    }
    static const std::set<std::string> TYPES = {"integer", "number", "boolean", "string", "null", "array", "object"};
    for (const auto& [name, schema] : document["components"]["schemas"].items()) {
        if (schema["type"] != "object" || !schema["properties"].is_object())
            problems += name + ": not an object schema\n";
        for (const auto& [property, definition] : schema["properties"].items()) {
            const json type = definition.value("type", json());
            // A type may be one name or an array such as ["string", "null"], and each entry must
            // be a JSON Schema type name. A property without a type yields null and is reported.
            for (const json& one : type.is_array() ? type : json::array({type}))
                if (!one.is_string() || !TYPES.contains(one.get<std::string>()))
                    problems += name + "." + property + ": type " + type.dump() + "\n";
        }
        // Every name listed as required must also be a declared property of the same schema.
        for (const json& required : schema.value("required", json::array()))
            if (!schema["properties"].contains(required.get<std::string>()))
                problems += name + ": required " + required.dump() + " is no property\n";
    }
    EXPECT_EQ(problems, "");
}

TEST_F(ApiServer, DocumentSaysWhatTheRoutesReadAndAnswer)
{
    Caller technician = caller("technicien");
    const json document = technician.get("/api/openapi.json").body;
    const json& list = document["paths"]["/api/clients"]["get"];
    EXPECT_EQ(list["description"], "Accès : permission clients.read");
    json limit;
    for (const json& parameter : list["parameters"])
        if (parameter["name"] == "limit")
            limit = parameter["schema"];
    // The client list's limit is bounded to 1..500 with a default of 100, which agrees with the
    // 422 that limit=501 gets in the other tests.
    EXPECT_EQ(limit, json({{"type", "integer"}, {"minimum", 1}, {"maximum", 500}, {"default", 100}}));
    EXPECT_EQ(list["responses"]["200"]["content"]["application/json"]["schema"]["items"]["oneOf"].size(), 2U);
    EXPECT_EQ(list["responses"]["403"]["description"], "Permission refusée : clients.read");

    std::vector<std::string> client_out;
    for (const auto& [name, property] : document["components"]["schemas"]["ClientOut"]["properties"].items())
        client_out.push_back(name);
    // ordered_json keeps member order, so this pins both the set and the order of ClientOut's
    // properties.
    EXPECT_EQ(client_out, (std::vector<std::string>{"id", "nom", "prenom", "phone", "email", "ville", "adresse", "ncc",
                              "notes", "actif", "boutique_id", "created_at"}));
    const json& nom = document["components"]["schemas"]["ClientCreate"]["properties"]["nom"];
    EXPECT_EQ(nom, json({{"type", "string"}, {"minLength", 1}, {"maxLength", 120}}));
    EXPECT_EQ(document["components"]["schemas"]["RepairCreate"]["properties"]["status"]["default"], "reçu");
    const json& create = document["paths"]["/api/repairs"]["post"];
    EXPECT_EQ(create["requestBody"]["content"]["application/json"]["schema"]["$ref"],
        "#/components/schemas/RepairCreate");
    EXPECT_TRUE(create["responses"].contains("201"));
    // An empty security array marks /api/health as reachable without the session cookie.
    EXPECT_EQ(document["paths"]["/api/health"]["get"]["security"], json::array());
}

TEST_F(ApiServer, DocumentationPageIsBehindSignIn)
{
    support::HttpClient anonymous = m_server->client();
    // Without the session cookie, both the document and its page answer 401.
    EXPECT_EQ(anonymous.get("/api/openapi.json").status, 401);
    EXPECT_EQ(anonymous.get("/api/docs").status, 401);

    Caller technician = caller("technicien");
    const support::HttpResponse page = technician.client.get("/api/docs");
    ASSERT_EQ(page.status, 200);
    EXPECT_THAT(page.body, ::testing::HasSubstr("/static/vendor/swagger-ui-bundle.js"));
    EXPECT_THAT(page.body, ::testing::HasSubstr("data-spec-url=\"/api/openapi.json\""));
    // The bundled Swagger UI files that the page references are served without sign-in.
    EXPECT_EQ(anonymous.get("/static/vendor/swagger-ui-bundle.js").status, 200);
    EXPECT_EQ(anonymous.get("/static/vendor/swagger-ui.css").status, 200);
}

} // namespace api_test
