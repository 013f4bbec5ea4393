#include "server/request_pipeline.h"

#include <exception>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <SQLiteCpp/Exception.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "core/config.h"
#include "core/exceptions.h"
#include "core/logging.h"
#include "core/text.h"
#include "server/parsers.h"
#include "web/guards.h"

namespace server {

namespace {

using nlohmann::ordered_json;

std::string dump(const ordered_json& body)
{
    // Error texts may carry bytes that are not UTF-8 (an exception's message); they must not break the answer.
    return body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

web::Response validation_answer(const web::ValidationError& error)
{
    ordered_json problems = ordered_json::array();
    for (const web::InputProblem& problem : error.problems())
        problems.push_back(ordered_json{{"loc", problem.location}, {"msg", problem.message}, {"type", problem.type}});
    return web::json_text(dump(ordered_json{{"detail", std::move(problems)}}), 422);
}

// Where a visitor who must sign in is sent: back to the page asked for, when it was a plain page visit.
web::Response sign_in_redirect(const web::Request& request)
{
    if (request.method != "GET" || request.path == "/" || request.path == "/login")
        return web::see_other("/login");
    std::string target = request.path;
    if (!request.query_string.empty())
        target += "?" + request.query_string;
    return web::see_other("/login?next=" + web::percent_encode(target));
}

web::Response http_error_answer(const web::Request& request, const web::HttpError& error)
{
    if (request.is_api())
        return detail_json(error.status(), error.detail());
    switch (error.status()) {
    case 401:
        return sign_in_redirect(request);
    case 403:
        return web::html("<h1>403 — Accès refusé</h1><p>" + core::html_escape(error.detail())
                + "</p><p><a href='/dashboard'>Retour</a></p>",
            403);
    case 404: {
        // A route's own detail ("Réparation introuvable") says more than the router's "Not Found".
        const std::string missing = error.detail() == "Not Found" ? "Page introuvable" : error.detail();
        return web::html(
            "<h1>404 — " + core::html_escape(missing) + "</h1><p><a href='/dashboard'>Retour</a></p>", 404);
    }
    default:
        return web::html("<h1>Erreur " + std::to_string(error.status()) + "</h1><p>"
                + core::html_escape(error.detail()) + "</p>",
            error.status());
    }
}

/// What is known of an unexpected error: its type and message, and a trace that lists the error and the errors
/// nested in it ("Caused by" lines), innermost last.
struct Fault {
    std::string type;
    std::string message;
    std::string trace;
};

Fault describe_current_exception()
{
    const std::vector<core::ExceptionLink> chain = core::current_exception_chain();
    Fault fault{.type = chain.front().type, .message = chain.front().message, .trace = chain.front().type};
    if (chain.front().has_message)
        fault.trace += ": " + fault.message;
    for (auto cause = chain.begin() + 1; cause != chain.end(); ++cause)
        fault.trace += "\nCaused by " + cause->type + (cause->has_message ? ": " + cause->message : "");
    return fault;
}

// A complete page of the server's own, for the errors that no route's page can show.
std::string error_page(std::string_view title, std::string_view content)
{
    return "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + std::string(title)
        + "</title>\n<link rel=\"stylesheet\" href=\"/static/orva.css\">\n</head>\n<body>\n<main class=\"container\">\n"
        + std::string(content) + "<p><a href=\"/dashboard\">← Retour</a></p>\n</main>\n</body>\n</html>\n";
}

std::string server_error_content(const web::Request& request, const Fault& fault, bool debug)
{
    std::string content = "<h1>500 — Erreur serveur</h1>\n"
                          "<p>Une erreur inattendue est survenue. Le détail a été enregistré dans le<br>"
                          "journal de l'application.</p>\n";
    if (debug) {
        content += "<p><strong>" + core::html_escape(fault.type) + "</strong> sur " + core::html_escape(request.method)
            + " " + core::html_escape(request.path) + "</p>\n";
        content += "<div class=\"alert alert-error\"><strong>Message :</strong><pre>" + core::html_escape(fault.message)
            + "</pre></div>\n";
        content += "<details><summary>Traceback complet</summary><pre>" + core::html_escape(fault.trace)
            + "</pre></details>\n";
    }
    return content;
}

constexpr std::string_view DISK_FULL =
    "Le disque est plein : l'enregistrement n'a pas pu être fait. Libérez de la place sur le disque, puis réessayez.";

web::Response unexpected_answer(const web::Request& request)
{
    const Fault fault = describe_current_exception();
    core::logger("orva")->error("Exception non gérée sur {} {}\n{}", request.method, request.path, fault.trace);
    const bool debug = core::config().debug;
    if (!request.is_api())
        return web::html(error_page("Erreur 500", server_error_content(request, fault, debug)), 500);
    ordered_json body{{"detail", "Erreur serveur"}};
    if (debug) {
        body["type"] = fault.type;
        body["error"] = fault.message;
    }
    return web::json_text(dump(body), 500);
}

// SQLite's "database or disk is full", possibly nested in the error that reached the pipeline.
bool is_disk_full(const std::exception& error)
{
    if (const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error); sqlite && sqlite->getErrorCode() == SQLITE_FULL)
        return true;
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        return is_disk_full(cause);
    } catch (...) {
        return false;
    }
    return false;
}

web::Response disk_full_answer(const web::Request& request)
{
    core::logger("orva")->error("Disque plein sur {} {}", request.method, request.path);
    if (request.is_api())
        return detail_json(503, DISK_FULL);
    return web::html(error_page("Disque plein", "<h1>503 — Disque plein</h1>\n<p>" + std::string(DISK_FULL) + "</p>\n"), 503);
}

// Turns the error being handled into its answer; called inside a catch block.
web::Response failure_answer(const web::Request& request)
{
    try {
        throw;
    } catch (const web::AccessDenied& denied) {
        if (request.is_api())
            return detail_json(denied.status(), denied.api_detail());
        return http_error_answer(request, denied);
    } catch (const web::RoutingError& error) {
        return detail_json(error.status(), error.detail());
    } catch (const web::HttpError& error) {
        return http_error_answer(request, error);
    } catch (const web::ValidationError& error) {
        return validation_answer(error);
    } catch (const std::exception& error) {
        if (is_disk_full(error))
            return disk_full_answer(request);
        return unexpected_answer(request);
    } catch (...) {
        return unexpected_answer(request);
    }
}

bool changes_state(std::string_view method)
{
    return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

// An Origin ("http://host:port") names the host a request came in on when its authority is the Host header.
bool same_host(std::string_view origin, std::string_view host)
{
    const std::size_t scheme_end = origin.find("://");
    return scheme_end != std::string_view::npos
        && core::to_lower_ascii(origin.substr(scheme_end + 3)) == core::to_lower_ascii(host);
}

// A state-changing request that a browser sent for a page of another site (another port of this host included).
// Browsers say where a request comes from in Sec-Fetch-Site, or else in Origin; a request with neither (a
// script, curl) comes from no page at all.
bool sent_from_another_site(const web::Request& request)
{
    if (!changes_state(request.method))
        return false;
    if (const std::optional<std::string> site = request.header("sec-fetch-site"))
        return *site != "same-origin" && *site != "none";
    const std::optional<std::string> origin = request.header("origin");
    if (!origin)
        return false;
    const std::optional<std::string> host = request.header("host");
    return !host || !same_host(*origin, *host);
}

bool is_json(std::string_view media)
{
    return media == "application/json" || (media.starts_with("application/") && media.ends_with("+json"));
}

std::size_t body_limit(web::Body body, std::string_view media, const BodyLimits& limits)
{
    if (body == web::Body::Upload && media == "multipart/form-data")
        return limits.upload;
    if (body == web::Body::Json && is_json(media))
        return limits.json;
    return limits.form;
}

// The request as routes see it, from its head: decoded path and query, cookies; HEAD is passed on as GET.
// A malformed target or query is answered 400 at once.
std::variant<web::Request, web::Response> read_head(RequestHead&& head)
{
    core::Outcome<Target> target = split_target(head.target);
    if (!target.ok)
        return detail_json(400, target.message);
    core::Outcome<web::NameValues> query = parse_urlencoded(target.object->query_string);
    if (!query.ok)
        return detail_json(400, query.message);
    web::Request request;
    request.method = core::to_upper_ascii(head.method);
    if (request.method == "HEAD")
        request.method = "GET";
    request.path = std::move(target.object->path);
    request.query_string = std::move(target.object->query_string);
    request.query = std::move(*query.object);
    request.headers = std::move(head.headers);
    for (const auto& [name, value] : request.headers)
        if (name == "cookie") {
            web::NameValues cookies = parse_cookies(value);
            request.cookies.insert(request.cookies.end(), cookies.begin(), cookies.end());
        }
    request.peer_address = std::move(head.peer_address);
    return request;
}

// Reads the form of an urlencoded or multipart body into the request; a body that breaks its own encoding is
// refused with 400.
void read_form(web::Request& request)
{
    const std::optional<std::string> content_type = request.header("content-type");
    if (!content_type || request.body.empty())
        return;
    core::Outcome<FormBody> form = parse_form_body(*content_type, request.body);
    if (!form.ok)
        throw web::HttpError(400, form.message);
    if (form.object->fields.empty() && form.object->files.empty())
        return;
    request.form = std::move(form.object->fields);
    request.files = std::move(form.object->files);
}

// What admit() decides once the request is read: an answer, or the route with its body limit.
std::optional<web::Response> check_head(const Application& app, Admission& admission, bool has_body,
    const BodyLimits& limits)
{
    web::RequestContext& ctx = *admission.ctx;
    const web::Request& request = ctx.request();
    if (sent_from_another_site(request))
        throw web::HttpError(403, "Requête envoyée depuis un autre site : refusée");
    const web::Router::Match match = app.router.match(request.method, request.path);
    if (!match.route || match.route->access.kind() != web::Access::Kind::Asset)
        for (const web::Filter& filter : app.filters)
            if (std::optional<web::Response> early = filter(ctx))
                return early;
    if (!match.route)
        web::Router::refuse(match);
    web::Router::admit(match, ctx);
    const std::string media = media_type(request.header("content-type").value_or(""));
    if (has_body && match.route->body == web::Body::Json && !is_json(media))
        throw web::HttpError(415, "Le corps de la requête doit être un document JSON (Content-Type: application/json)");
    admission.route = match.route;
    admission.body_limit = body_limit(match.route->body, media, limits);
    return std::nullopt;
}

} // namespace

web::Response detail_json(int status, std::string_view detail)
{
    return web::json_text(dump(ordered_json{{"detail", detail}}), status);
}

Admission admit(const Application& app, RequestHead head, const BodyLimits& limits)
{
    Admission admission;
    const bool has_body = head.has_body;
    std::variant<web::Request, web::Response> request = read_head(std::move(head));
    if (auto* refusal = std::get_if<web::Response>(&request)) {
        admission.answer = std::move(*refusal);
        return admission;
    }
    admission.ctx = std::make_unique<web::RequestContext>(std::move(std::get<web::Request>(request)));
    try {
        admission.answer = check_head(app, admission, has_body, limits);
    } catch (...) {
        admission.answer = failure_answer(admission.ctx->request());
    }
    admission.ctx->close_db();
    return admission;
}

web::Response respond(Admission& admission, std::string body)
{
    web::RequestContext& ctx = *admission.ctx;
    ctx.request().body = std::move(body);
    web::Response response;
    try {
        read_form(ctx.request());
        response = admission.route->handler(ctx);
    } catch (...) {
        response = failure_answer(ctx.request());
    }
    ctx.close_db();
    return response;
}

} // namespace server
