/*
 * Builds an OpenAPI 3.1 description from the router's own route descriptions and serves it beside
 * an HTML documentation page. openapi_document walks the routes under "/api/". For each one it
 * rewrites the pattern into an OpenAPI path with openapi_path and builds the operation with
 * operation_of, which adds parameters, access text, security and the responses from responses_of
 * and refusals_of. It gathers every named body and answer shape into one components map through
 * collect_schemas, and merges the fixed error shapes last. register_document_routes must run after
 * every other API route, because it describes the router only once and keeps the resulting text in
 * a string shared with its handler.
 */
#include "api/api_document.h"

#include <cctype>
#include <map>
#include <memory>
#include <string>

#include "core/config.h"
#include "core/text.h"
#include "core/version.h"
#include "web/context.h"
#include "web/render.h"

namespace api {

namespace {

using web::Access;
using web::QueryParameter;
using web::ValueType;

// Routes whose pattern lacks this prefix are skipped, and each operation's tag is cut from the
// segment that follows it.
constexpr std::string_view API_PREFIX = "/api/";

// Each named shape is written once under components/schemas and pointed at from here, so "Client"
// gives {"$ref": "#/components/schemas/Client"}.
Json reference_to(std::string_view schema)
{
    return {{"$ref", "#/components/schemas/" + std::string(schema)}};
}

// Maps one declared field to a JSON Schema property: the value type picks the JSON type, nullable
// fields get a type pair, date-times are strings with the "date-time" format, and the length
// bounds and default are added only when declared.
Json property_of(const web::FieldDoc& field)
{
    Json property;
    const char* type = "string";
    switch (field.type) {
    case ValueType::Integer: type = "integer"; break;
    case ValueType::Number: type = "number"; break;
    case ValueType::Boolean: type = "boolean"; break;
    case ValueType::String:
    case ValueType::DateTime: type = "string"; break;
    }
    // A nullable integer reads {"type": ["integer", "null"]}, a plain one {"type": "integer"}.
    property["type"] = field.nullable ? Json::array({type, "null"}) : Json(type);
    if (field.type == ValueType::DateTime)
        property["format"] = "date-time";
    if (field.min_length)
        property["minLength"] = *field.min_length;
    if (field.max_length)
        property["maxLength"] = *field.max_length;
    // default_json holds JSON text and is parsed, so "0.0" becomes the number 0.0 and a quoted
    // text becomes a string, not the quoted text itself.
    if (!field.default_json.empty())
        property["default"] = Json::parse(field.default_json);
    return property;
}

// Builds the object schema of a declared shape: each field becomes a property under its name, and
// "required" is written only when at least one field is required, so a shape with none carries no
// empty list.
Json schema_of(const web::SchemaDoc& schema)
{
    Json properties = Json::object();
    Json required = Json::array();
    for (const web::FieldDoc& field : schema.fields) {
        properties[std::string(field.name)] = property_of(field);
        if (field.required)
            required.push_back(field.name);
    }
    Json object{{"type", "object"}, {"title", schema.name}, {"properties", std::move(properties)}};
    if (!required.empty())
        object["required"] = std::move(required);
    return object;
}

/// The shapes every document carries: the error answers.
Json error_schemas()
{
    // HTTPError carries one "detail" string, and HTTPValidationError carries a list of
    // ValidationIssue entries whose "loc" mixes strings and integers; responses_of points a 422 at
    // the latter and every other refusal at the former.
    return {{"HTTPError",
                {{"type", "object"}, {"title", "HTTPError"},
                    {"properties", {{"detail", {{"type", "string"}}}}}, {"required", {"detail"}}}},
        {"ValidationIssue",
            {{"type", "object"}, {"title", "ValidationIssue"},
                {"properties",
                    {{"loc", {{"type", "array"}, {"items", {{"type", {"string", "integer"}}}}}},
                        {"msg", {{"type", "string"}}}, {"type", {{"type", "string"}}}}},
                {"required", {"loc", "msg", "type"}}}},
        {"HTTPValidationError",
            {{"type", "object"}, {"title", "HTTPValidationError"},
                {"properties", {{"detail", {{"type", "array"}, {"items", reference_to("ValidationIssue")}}}}},
                {"required", {"detail"}}}}};
}

// One "{...}" placeholder of a route pattern: its bare name, and whether an ":int" suffix made it
// an integer.
struct PathParameter {
    std::string name;
    bool integer = false;
};

/// "/api/clients/{client_id:int}" gives the OpenAPI path "/api/clients/{client_id}" and its parameters.
std::string openapi_path(const std::string& pattern, std::vector<PathParameter>& parameters)
{
    std::string path;
    std::size_t at = 0;
    // Copies the text between placeholders as it is and rewrites each placeholder without its
    // suffix, adding its parameter in the order it appears. For "/api/clients/{client_id:int}" the
    // name read is "client_id:int", the colon marks an integer, the name is cut to "client_id",
    // and at moves past "}" to the end.
    while (at < pattern.size()) {
        const std::size_t open = pattern.find('{', at);
        if (open == std::string::npos) {
            path.append(pattern, at);
            break;
        }
        const std::size_t close = pattern.find('}', open);
        path.append(pattern, at, open - at);
        std::string name = pattern.substr(open + 1, close - open - 1);
        PathParameter parameter;
        if (const std::size_t colon = name.find(':'); colon != std::string::npos) {
            // Only the suffix "int" gives an integer; any other suffix is still stripped from the
            // name but leaves a string.
            parameter.integer = name.substr(colon + 1) == "int";
            name.resize(colon);
        }
        parameter.name = name;
        path += "{" + name + "}";
        parameters.push_back(std::move(parameter));
        at = close + 1;
    }
    return path;
}

// Describes one query parameter, never required. Integers carry their minimum, maximum and default
// when set. A boolean's default is its integer default read as true when nonzero and false when
// absent. Text and search parameters reuse maximum as their maxLength.
Json query_parameter(const QueryParameter& parameter)
{
    Json schema;
    switch (parameter.type) {
    case QueryParameter::Type::Integer:
        schema["type"] = "integer";
        if (parameter.minimum)
            schema["minimum"] = *parameter.minimum;
        if (parameter.maximum)
            schema["maximum"] = *parameter.maximum;
        if (parameter.default_value)
            schema["default"] = *parameter.default_value;
        break;
    case QueryParameter::Type::Boolean:
        schema["type"] = "boolean";
        schema["default"] = parameter.default_value.value_or(0) != 0;
        break;
    case QueryParameter::Type::Text:
    case QueryParameter::Type::Search:
        schema["type"] = "string";
        if (parameter.maximum)
            schema["maxLength"] = *parameter.maximum;
        break;
    }
    return {{"name", parameter.name}, {"in", "query"}, {"required", false}, {"description", parameter.description},
        {"schema", std::move(schema)}};
}

// Request bodies and answers both use this application/json media entry.
Json json_content(Json schema)
{
    return {{"application/json", {{"schema", std::move(schema)}}}};
}

/// The success answer's schema: the one shape, or one of several, as a list when the route answers one.
Json answer_schema(const web::RouteDoc& doc)
{
    Json shape;
    // One shape is a plain reference, and two or more become a "oneOf" over references;
    // responses_of only calls here when the route declares answers.
    if (doc.answers.size() == 1) {
        shape = reference_to(doc.answers.front()->name);
    } else {
        Json choices = Json::array();
        for (const web::SchemaDoc* answer : doc.answers)
            choices.push_back(reference_to(answer->name));
        shape = {{"oneOf", std::move(choices)}};
    }
    if (doc.answer_is_list)
        return {{"type", "array"}, {"items", std::move(shape)}};
    return shape;
}

/// Refusals by status: their example details, one line each.
void add_refusal(std::map<int, std::vector<std::string>>& refusals, int status, std::string detail)
{
    // Details keep the order they were added under their status, and std::map keeps the statuses
    // ascending, so the responses come out sorted by status.
    refusals[status].push_back(std::move(detail));
}

// Gathers a route's refusals by status in this order: the two session 401s, the 403 of a
// permission or role space, the route's declared refusals, then a 422 when it takes input. A
// declared status that matches one of these joins its list; a Module route declaring a 404 gives
// 401 with two details, then 403, then 404.
std::map<int, std::vector<std::string>> refusals_of(const web::Router::Description& route, bool takes_input)
{
    std::map<int, std::vector<std::string>> refusals;
    const Access& access = route.access;
    // Public and Asset access need no session, so only the other kinds can answer 401.
    if (access.kind() != Access::Kind::Public && access.kind() != Access::Kind::Asset) {
        add_refusal(refusals, 401, "Non authentifié");
        add_refusal(refusals, 401, "Utilisateur introuvable ou inactif");
    }
    if (access.kind() == Access::Kind::Module)
        add_refusal(refusals, 403, "Permission refusée : " + access.module() + "." + access.action());
    if (access.kind() == Access::Kind::Roles)
        add_refusal(refusals, 403, "Permission refusée : " + access.module());
    for (const web::RefusalDoc& refusal : route.doc.refusals)
        add_refusal(refusals, refusal.status, std::string(refusal.detail));
    if (takes_input)
        add_refusal(refusals, 422, "Valeurs refusées par la validation");
    return refusals;
}

// Gives the line shown as each operation's description: Asset reads as public, a Module route
// names "module.action", and a Roles route names its space.
std::string access_text(const Access& access)
{
    switch (access.kind()) {
    case Access::Kind::Asset:
    case Access::Kind::Public:
        return "Accès : public";
    case Access::Kind::SignedIn:
        return "Accès : tout utilisateur connecté";
    case Access::Kind::Module:
        return "Accès : permission " + access.module() + "." + access.action();
    case Access::Kind::Roles:
        return "Accès : rôles de l'espace " + access.module();
    }
    return {};
}

// Builds the responses map. The success status is described as created when it is 201 and as
// success otherwise, and carries the answer schema only when the route declares answers. Then each
// refusal status follows, with its details joined by " ; ".
Json responses_of(const web::Router::Description& route, bool takes_input)
{
    const web::RouteDoc& doc = route.doc;
    Json responses = Json::object();
    Json success{{"description", doc.success_status == 201 ? "Créé" : "Succès"}};
    if (!doc.answers.empty())
        success["content"] = json_content(answer_schema(doc));
    responses[std::to_string(doc.success_status)] = std::move(success);
    for (const auto& [status, details] : refusals_of(route, takes_input)) {
        std::string description;
        for (const std::string& detail : details)
            description += (description.empty() ? "" : " ; ") + detail;
        responses[std::to_string(status)] = {{"description", description},
            {"content", json_content(reference_to(status == 422 ? "HTTPValidationError" : "HTTPError"))}};
    }
    return responses;
}

// The lowercase method followed by the path, with each non-alphanumeric byte turned into "_":
// "get" and "/api/clients/{client_id}" give "get_api_clients__client_id_". The unsigned char cast
// keeps isalnum defined for bytes above 127, such as those of accented letters.
std::string operation_id(const std::string& method, const std::string& path)
{
    std::string id = method;
    for (const char c : path)
        id.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return id;
}

Json operation_of(const web::Router::Description& route, const std::string& path,
    const std::vector<PathParameter>& path_parameters)
{
    const web::RouteDoc& doc = route.doc;
    Json parameters = Json::array();
    // Path parameters are always required and typed from their suffix, and they come before the
    // query parameters.
    for (const PathParameter& parameter : path_parameters)
        parameters.push_back({{"name", parameter.name}, {"in", "path"}, {"required", true},
            {"schema", {{"type", parameter.integer ? "integer" : "string"}}}});
    for (const QueryParameter& parameter : doc.query)
        parameters.push_back(query_parameter(parameter));
    // Path parameters count as input too, so a route with "{repair_id:int}" lists a 422 even with
    // no query or body.
    const bool takes_input = !parameters.empty() || doc.body != nullptr;

    // The tag is the resource: the segment after "/api/".
    const std::string resource = path.substr(API_PREFIX.size(), path.find('/', API_PREFIX.size()) - API_PREFIX.size());
    Json operation{{"operationId", operation_id(core::to_lower_ascii(route.method), path)}, {"tags", {resource}},
        {"summary", doc.summary.empty() ? route.method + " " + path : std::string(doc.summary)},
        {"description", access_text(route.access)}};
    // An empty security list marks the operation as open; every other kind, Asset included, lists
    // the session cookie scheme.
    const bool is_public = route.access.kind() == Access::Kind::Public;
    operation["security"] = is_public ? Json::array() : Json::array({{{"session", Json::array()}}});
    if (!parameters.empty())
        operation["parameters"] = std::move(parameters);
    if (doc.body)
        operation["requestBody"] = {{"required", true}, {"content", json_content(reference_to(doc.body->name))}};
    operation["responses"] = responses_of(route, takes_input);
    return operation;
}

// Adds a route's body and answer shapes under their names, skipping null pointers and names
// already present, so a shape shared by several routes is built once from the first route that
// declares it.
void collect_schemas(const web::RouteDoc& doc, Json& schemas)
{
    const auto add = [&](const web::SchemaDoc* schema) {
        if (schema && !schemas.contains(std::string(schema->name)))
            schemas[std::string(schema->name)] = schema_of(*schema);
    };
    add(doc.body);
    for (const web::SchemaDoc* answer : doc.answers)
        add(answer);
}

// Renders the api_docs.html template, setting only its title.
web::Response show_docs(web::RequestContext& ctx)
{
    web::Values values;
    values.set("title", "Documentation de l'API");
    return web::render(ctx, "api_docs.html", values);
}

} // namespace

Json openapi_document(const std::vector<web::Router::Description>& routes)
{
    Json paths = Json::object();
    Json schemas = Json::object();
    for (const web::Router::Description& route : routes) {
        if (!route.pattern.starts_with(API_PREFIX))
            continue;
        std::vector<PathParameter> path_parameters;
        const std::string path = openapi_path(route.pattern, path_parameters);
        // Methods on the same path, such as GET and PATCH on "/api/repairs/{repair_id}", merge
        // under one path key by lowercase method.
        paths[path][core::to_lower_ascii(route.method)] = operation_of(route, path, path_parameters);
        collect_schemas(route.doc, schemas);
    }
    // Merged after the routes, so these error shapes replace any route shape that has the same
    // name.
    schemas.update(error_schemas());
    return {{"openapi", "3.1.0"},
        {"info", {{"title", core::config().company_name + " — Rivovod"}, {"version", core::VERSION},
                     {"description", "API JSON de l'atelier : les mêmes opérations que les pages, avec les mêmes "
                                     "permissions et la même séparation des boutiques. Authentification par le "
                                     "cookie de session (POST /api/auth/login)."}}},
        {"paths", std::move(paths)},
        {"components",
            {{"schemas", std::move(schemas)},
                {"securitySchemes", {{"session", {{"type", "apiKey"}, {"in", "cookie"}, {"name", "orva_session"}}}}}}}};
}

// The handler holds the shared string and reads it on each request. Both routes are registered
// before describe is called, so they appear in the description. The text is built once: compact,
// non-ASCII characters kept as they are, and bad UTF-8 replaced rather than stopping the dump.
void register_document_routes(web::Router& router)
{
    // Filled once every route is registered, these two included: the description is made once, at start-up.
    auto document = std::make_shared<std::string>();
    router.get("/api/openapi.json", [document](web::RequestContext&) { return web::json_text(*document); },
        web::require_user(), {.summary = "Cette description de l'API (OpenAPI 3.1)"});
    router.get("/api/docs", show_docs, web::require_user(),
        {.summary = "La documentation interactive de l'API (page HTML)"});
    *document = openapi_document(router.describe()).dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace api
