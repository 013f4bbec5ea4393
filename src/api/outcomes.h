#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/outcome.h"
#include "records/user.h"
#include "services/scoping.h"
#include "web/http.h"
#include "web/route_doc.h"

// The one way from a service's answer to the API's: every endpoint passes its service outcome through here.
namespace api {

/// How an endpoint words a service's refusal as a status.
enum class Refusal {
    ByMessage,   // 404 when the message says "introuvable" (in any case), 400 otherwise
    BadRequest,  // always 400: the endpoint found its own record already; a missing one the body names is bad input
};

/// The status of a refusal under the rule.
int refusal_status(std::string_view message, Refusal rule = Refusal::ByMessage);

/// Throws a refused outcome as the HTTP error {"detail": message} with its status; an accepted one passes.
template <class T>
void check(const core::Outcome<T>& outcome, Refusal rule = Refusal::ByMessage)
{
    if (!outcome.ok)
        throw web::HttpError(refusal_status(outcome.message, rule), outcome.message);
}

/// The object of an accepted outcome; a refused one is thrown as check() does.
template <class T>
T accepted(core::Outcome<T> outcome, Refusal rule = Refusal::ByMessage)
{
    check(outcome, rule);
    return std::move(*outcome.object);
}

/// A service validator's refusal is a body that fails validation: 422 with its message (a value out of its
/// vocabulary, an e-mail without "@", ...). An accepted outcome gives the validated, normalised input.
template <class T>
T validated(core::Outcome<T> outcome)
{
    if (!outcome.ok)
        web::refuse_input({"body"}, outcome.message, "value_error");
    return std::move(*outcome.object);
}
/// The same for the validators that answer their refusal's text alone.
void validated(const std::optional<std::string>& refusal);

/// The answer {"ok": true, "message": message}.
web::Response ok_message(std::string message);
/// Its shape, for the API document.
const web::SchemaDoc& ok_message_doc();

/// A record missing or out of the user's sight: 404 with the endpoint's detail ("Client introuvable").
[[noreturn]] void not_found(std::string detail);

/// The record when the user may see it; a missing one or another shop's is not_found(detail), alike.
template <class Record>
Record in_sight(const records::User& user, std::optional<Record> record, std::string detail)
{
    std::optional<Record> seen = scoping::visible(user, std::move(record));
    if (!seen)
        not_found(std::move(detail));
    return std::move(*seen);
}

} // namespace api
