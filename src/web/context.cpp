#include "web/context.h"

#include <stdexcept>
#include <utility>

#include "db/session.h"
#include "services/text_search.h"

namespace web {

RequestContext::RequestContext(Request request) : m_request(std::move(request)) {}

RequestContext::~RequestContext() = default;

db::Session& RequestContext::db()
{
    if (!m_db)
        m_db = std::make_unique<db::Session>(db::engine());
    return *m_db;
}

void RequestContext::close_db()
{
    m_db.reset();
}

const records::User& RequestContext::signed_in_user() const
{
    // A route without its guard is a programming error; refusing as "not signed in" is the safe answer to it.
    if (!m_user)
        throw HttpError(401, "Non authentifié");
    return *m_user;
}

std::string RequestContext::path_param(std::string_view name) const
{
    std::optional<std::string> value = find_value(m_path_params, name);
    if (!value)
        throw std::logic_error("the route has no path parameter named " + std::string(name));
    return std::move(*value);
}

std::int64_t RequestContext::path_id(std::string_view name) const
{
    const std::optional<long long> value = parse_integer_input(path_param(name));
    if (!value)
        refuse_input({"path", std::string(name)}, "value is not a valid integer", "type_error.integer");
    return *value;
}

const Form& RequestContext::form() const
{
    if (!m_form)
        m_form.emplace(m_request.form);
    return *m_form;
}

std::optional<std::int64_t> RequestContext::query_int(
    std::string_view name, std::optional<std::int64_t> min, std::optional<std::int64_t> max) const
{
    const std::optional<std::string> text = m_request.query_param(name);
    if (!text)
        return std::nullopt;
    const std::optional<long long> value = parse_integer_input(*text);
    if (!value)
        refuse_input({"query", std::string(name)}, "value is not a valid integer", "type_error.integer");
    if (min && *value < *min)
        refuse_input({"query", std::string(name)},
            "ensure this value is greater than or equal to " + std::to_string(*min), "value_error.number.not_ge");
    if (max && *value > *max)
        refuse_input({"query", std::string(name)},
            "ensure this value is less than or equal to " + std::to_string(*max), "value_error.number.not_le");
    return *value;
}

std::string RequestContext::search_text(std::string_view name) const
{
    std::string text = m_request.query_param(name).value_or("");
    if (const std::optional<text_search::BoundProblem> problem = text_search::bound_problem(text))
        refuse_input({"query", std::string(name)}, problem->message, problem->type);
    return text;
}

} // namespace web
