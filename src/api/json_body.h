#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "web/http.h"

namespace api {

using Json = nlohmann::ordered_json;

/// The request's JSON body; a body that is not a JSON object is a validation error (422).
Json parse_object(const web::Request& request);

/// A required text field of a JSON body; absent or not a text: 422 naming the field.
std::string require_text(const Json& body, std::string_view field);

/// A JSON answer.
web::Response json(const Json& body, int status = 200);

/// A date-time as JSON: "YYYY-MM-DDTHH:MM:SS.ffffff".
Json datetime_json(core::DateTime value);

} // namespace api
