/*
 * Checks and reads query-string parameters that are described by QueryParameter entries.
 * query_problems validates each declared parameter that is present and collects one InputProblem
 * per failure, located at ("query", name). The readers query_integer, query_boolean and query_text
 * do their own parsing: they fall back to the default on an absent or unparsable value and apply
 * no bounds. A route therefore validates first if it wants errors rather than silent defaults.
 */
#include "web/route_doc.h"

#include <algorithm>
#include <array>

#include "core/text.h"
#include "services/text_search.h"

namespace web {

namespace {

InputProblem problem(const QueryParameter& parameter, std::string message, std::string type)
{
    return InputProblem{.location = {"query", std::string(parameter.name)}, .message = std::move(message),
        .type = std::move(type)};
}

// Checks run in order: parsing, then the inclusive minimum, then the inclusive maximum. Example:
// with minimum 1, "abc" gives type_error.integer and "0" gives value_error.number.not_ge.
std::optional<InputProblem> integer_problem(const QueryParameter& parameter, std::string_view text)
{
    const std::optional<long long> value = parse_integer_input(text);
    if (!value)
        return problem(parameter, "value is not a valid integer", "type_error.integer");
    if (parameter.minimum && *value < *parameter.minimum)
        return problem(parameter, "ensure this value is greater than or equal to " + std::to_string(*parameter.minimum),
            "value_error.number.not_ge");
    if (parameter.maximum && *value > *parameter.maximum)
        return problem(parameter, "ensure this value is less than or equal to " + std::to_string(*parameter.maximum),
            "value_error.number.not_le");
    return std::nullopt;
}

// A Search parameter is bounded by text_search alone. Other text is limited in UTF-8 characters,
// not bytes, so "é" counts as one.
std::optional<InputProblem> text_problem(const QueryParameter& parameter, std::string_view text)
{
    if (parameter.type == QueryParameter::Type::Search) {
        if (std::optional<text_search::BoundProblem> bound = text_search::bound_problem(text))
            return problem(parameter, bound->message, bound->type);
        return std::nullopt;
    }
    if (parameter.maximum && core::utf8_length(text) > static_cast<std::size_t>(*parameter.maximum))
        return problem(parameter, "ensure this value has at most " + std::to_string(*parameter.maximum) + " characters",
            "value_error.any_str.max_length");
    return std::nullopt;
}

} // namespace

// The input is trimmed and lowercased, in ASCII only, before matching. " YES " gives true, "Off"
// gives false, and anything else, the empty string included, gives nullopt.
std::optional<bool> parse_boolean_input(std::string_view text)
{
    static constexpr std::array<std::string_view, 4> YES = {"true", "1", "yes", "on"};
    static constexpr std::array<std::string_view, 4> NO = {"false", "0", "no", "off"};
    const std::string word = core::to_lower_ascii(core::trim(text));
    if (std::find(YES.begin(), YES.end(), word) != YES.end())
        return true;
    if (std::find(NO.begin(), NO.end(), word) != NO.end())
        return false;
    return std::nullopt;
}

// An absent parameter is never a problem; only a value that is present is checked.
std::optional<InputProblem> query_problem(const Request& request, const QueryParameter& parameter)
{
    const std::optional<std::string> value = request.query_param(parameter.name);
    if (!value)
        return std::nullopt;
    switch (parameter.type) {
    case QueryParameter::Type::Integer:
        return integer_problem(parameter, *value);
    case QueryParameter::Type::Boolean:
        if (!parse_boolean_input(*value))
            return problem(parameter, "value could not be parsed to a boolean", "type_error.bool");
        return std::nullopt;
    case QueryParameter::Type::Text:
    case QueryParameter::Type::Search:
        return text_problem(parameter, *value);
    }
    return std::nullopt;
}

std::vector<InputProblem> query_problems(const Request& request, std::span<const QueryParameter> parameters)
{
    std::vector<InputProblem> problems;
    for (const QueryParameter& parameter : parameters)
        if (std::optional<InputProblem> found = query_problem(request, parameter))
            problems.push_back(std::move(*found));
    return problems;
}

// Falls back to the parameter's default when the value is absent or does not parse. No minimum or
// maximum is applied here.
std::optional<std::int64_t> query_integer(const Request& request, const QueryParameter& parameter)
{
    if (const std::optional<std::string> value = request.query_param(parameter.name))
        if (const std::optional<long long> number = parse_integer_input(*value))
            return *number;
    return parameter.default_value;
}

bool query_boolean(const Request& request, const QueryParameter& parameter)
{
    if (const std::optional<std::string> value = request.query_param(parameter.name))
        if (const std::optional<bool> flag = parse_boolean_input(*value))
            return *flag;
    // A missing default or a default of 0 means false; any other default means true.
    return parameter.default_value.value_or(0) != 0;
}

// An empty value such as "?q=" is treated the same as an absent parameter.
std::optional<std::string> query_text(const Request& request, const QueryParameter& parameter)
{
    std::optional<std::string> value = request.query_param(parameter.name);
    if (value && value->empty())
        return std::nullopt;
    return value;
}

} // namespace web
