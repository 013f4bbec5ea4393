#include "server/error_policy.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config.h"
#include "core/exceptions.h"
#include "core/logging.h"
#include "core/text.h"
#include "server/parsers.h"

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
    case 404:
        return web::html("<h1>404 — Page introuvable</h1><p><a href='/dashboard'>Retour</a></p>", 404);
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

std::string server_error_page(const web::Request& request, const Fault& fault, bool debug)
{
    std::string page = "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>Erreur 500</title>\n<link rel=\"stylesheet\" href=\"/static/orva.css\">\n</head>\n"
                       "<body>\n<main class=\"container\">\n<h1>500 — Erreur serveur</h1>\n"
                       "<p>Une erreur inattendue est survenue. Le détail a été enregistré dans le<br>"
                       "journal de l'application.</p>\n";
    if (debug) {
        page += "<p><strong>" + core::html_escape(fault.type) + "</strong> sur " + core::html_escape(request.method)
            + " " + core::html_escape(request.path) + "</p>\n";
        page += "<div class=\"alert alert-error\"><strong>Message :</strong><pre>" + core::html_escape(fault.message)
            + "</pre></div>\n";
        page += "<details><summary>Traceback complet</summary><pre>" + core::html_escape(fault.trace)
            + "</pre></details>\n";
    }
    page += "<p><a href=\"/dashboard\">← Retour</a></p>\n</main>\n</body>\n</html>\n";
    return page;
}

web::Response unexpected_answer(const web::Request& request)
{
    const Fault fault = describe_current_exception();
    core::logger("orva")->error("Exception non gérée sur {} {}\n{}", request.method, request.path, fault.trace);
    const bool debug = core::config().debug;
    if (!request.is_api())
        return web::html(server_error_page(request, fault, debug), 500);
    ordered_json body{{"detail", "Erreur serveur"}};
    if (debug) {
        body["type"] = fault.type;
        body["error"] = fault.message;
    }
    return web::json_text(dump(body), 500);
}

// Reads the form of an urlencoded or multipart body into the request; a body that breaks its own encoding is
// refused with 400 before any filter or route sees it.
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

web::Response run_application(const Application& app, web::RequestContext& ctx)
{
    read_form(ctx.request());
    for (const web::Filter& filter : app.filters)
        if (std::optional<web::Response> early = filter(ctx))
            return std::move(*early);
    return app.router.dispatch(ctx);
}

} // namespace

web::Response detail_json(int status, std::string_view detail)
{
    return web::json_text(dump(ordered_json{{"detail", detail}}), status);
}

web::Response answer(const Application& app, web::RequestContext& ctx)
{
    try {
        return run_application(app, ctx);
    } catch (const web::RoutingError& error) {
        return detail_json(error.status(), error.detail());
    } catch (const web::HttpError& error) {
        return http_error_answer(ctx.request(), error);
    } catch (const web::ValidationError& error) {
        return validation_answer(error);
    } catch (...) {
        return unexpected_answer(ctx.request());
    }
}

} // namespace server
