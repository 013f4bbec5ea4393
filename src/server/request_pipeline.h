#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/app.h"
#include "web/context.h"

namespace server {

/// The body sizes that the pipeline allows a route, by the body it declared and the body's media type.
struct BodyLimits {
    std::size_t form = 64 * 1024;          // any route: an urlencoded or multipart form of a few fields
    std::size_t json = 1024 * 1024;        // a JSON route's JSON document
    std::size_t upload = 12 * 1024 * 1024; // an upload route's multipart files (photos, logos)
};

/// A request's head, as the connection read it before any byte of its body.
struct RequestHead {
    std::string method;        // as received
    std::string target;        // the raw request target
    web::NameValues headers;   // names in lower case, in order
    std::string peer_address;  // empty when unknown
    bool has_body = false;     // a body follows the head
};

/// What the head of a request decided: an answer already (a refusal, a redirect, an error), or the route that
/// will answer once the body, if any, is read, and how many body bytes that route takes.
struct Admission {
    std::unique_ptr<web::RequestContext> ctx;
    std::optional<web::Response> answer;
    const web::Router::Route* route = nullptr;
    std::size_t body_limit = 0;
};

/// The way of a request through the application, in two steps around the reading of its body, so that nothing
/// is read that the request's head already refuses.
///
/// admit(), from the head alone: the target and query are read (400 when malformed); a state-changing request
/// sent by a page of another site is refused (403); the route is matched; unless it is a static asset, the
/// filters run in order (one may answer instead of the route); then the route's access and typed path parameters
/// are checked, and a JSON route refuses a body of another media type (415). The database session that the
/// filters opened is closed before returning: the body may take long to arrive.
///
/// respond(), with the body: the urlencoded or multipart form is read next to the query (400 when malformed),
/// then the handler answers; its database session is closed after it.
///
/// Every error of either step becomes its answer. A guard's refusal and an HttpError become JSON {"detail"} under
/// "/api/", and on pages a redirect to sign in (401), the refusal fragment (403), the missing-page fragment (404)
/// or a short error fragment; the router's own 404 and 405 and a ValidationError (422) are JSON on every path; a
/// full disk is answered 503 with a French message; any other exception is logged on "orva" and answered 500
/// (JSON under "/api/", an HTML page elsewhere, with details only in debug mode). Neither step throws but for a
/// failure to allocate.
Admission admit(const Application& app, RequestHead head, const BodyLimits& limits);
web::Response respond(Admission& admission, std::string body);

/// The JSON answer {"detail": detail} with that status, as the API and the server's own refusals give it.
web::Response detail_json(int status, std::string_view detail);

} // namespace server
