#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "web/http.h"

namespace api {

using Json = nlohmann::ordered_json;

/// The request's JSON body; a body that is not a JSON object is a validation error (422).
Json parse_object(const web::Request& request);

/// A JSON answer.
web::Response json(const Json& body, int status = 200);

} // namespace api
