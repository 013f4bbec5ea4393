#include "api/json_body.h"

namespace api {

Json parse_object(const web::Request& request)
{
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        throw web::ValidationError({{.location = {"body"}, .message = "JSON object expected", .type = "json_invalid"}});
    return body;
}

std::string require_text(const Json& body, std::string_view field)
{
    const auto it = body.find(field);
    if (it == body.end())
        throw web::ValidationError(
            {{.location = {"body", std::string(field)}, .message = "field required", .type = "missing"}});
    if (!it->is_string())
        throw web::ValidationError(
            {{.location = {"body", std::string(field)}, .message = "string expected", .type = "string_type"}});
    return it->get<std::string>();
}

web::Response json(const Json& body, int status)
{
    return web::json_text(body.dump(-1, ' ', false, Json::error_handler_t::replace), status);
}

Json datetime_json(core::DateTime value)
{
    std::string text = core::format_datetime(value);
    text[10] = 'T';
    return text;
}

} // namespace api
