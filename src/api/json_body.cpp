/*
 * Turns request bodies into ordered JSON objects, refusing anything else with a validation error,
 * and turns JSON values into answer text.
 */
#include "api/json_body.h"

namespace api {

Json parse_object(const web::Request& request)
{
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        web::refuse_input({"body"}, "JSON object expected", "json_invalid");
    return body;
}

web::Response json(const Json& body, int status)
{
    // The replace handler substitutes U+FFFD for invalid UTF-8 in strings instead of throwing
    // while serialising.
    return web::json_text(body.dump(-1, ' ', false, Json::error_handler_t::replace), status);
}

} // namespace api
