#include "api/json_body.h"

namespace api {

Json parse_object(const web::Request& request)
{
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        web::refuse_input({"body"}, "JSON object expected", "json_invalid");
    return body;
}

std::string require_text(const Json& body, std::string_view field)
{
    const auto it = body.find(field);
    if (it == body.end())
        web::refuse_input({"body", std::string(field)}, "field required", "missing");
    if (!it->is_string())
        web::refuse_input({"body", std::string(field)}, "string expected", "string_type");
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
