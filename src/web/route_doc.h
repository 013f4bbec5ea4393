#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "web/http.h"

// What a route says about itself beyond its access: a summary, the query parameters it takes (checked before the
// handler runs: 422 beyond their bounds), the JSON body it reads and the JSON it answers. The router keeps it with
// the route, and the API description is generated from the router's routes, so that the two cannot drift apart.
namespace web {

/// The JSON type of a value.
enum class ValueType { Integer, Number, Boolean, String, DateTime };

/// One property of a JSON object that a route reads or answers.
struct FieldDoc {
    std::string_view name;
    ValueType type = ValueType::String;
    bool nullable = false;  // may be null (an optional value)
    bool required = false;  // a body must carry it
    std::optional<std::size_t> min_length;  // texts, in characters
    std::optional<std::size_t> max_length;
    /// The value when the body leaves the field out, as JSON text; empty when none is documented.
    std::string default_json;
};

/// A named JSON object shape (`ClientOut`, `RepairCreate`, ...), its properties in their order.
struct SchemaDoc {
    std::string_view name;
    std::vector<FieldDoc> fields;
};

/// A query parameter: its type, its bounds and its default. The request is refused with 422, before the handler
/// runs, when a given value does not parse or lies out of bounds; readers below give the default when it is absent.
struct QueryParameter {
    enum class Type {
        Integer,
        Boolean,  // "true", "1", "yes", "on" / "false", "0", "no", "off", any case
        Text,
        Search,   // a search text: at most 120 characters and 20 words
    };
    std::string_view name;
    Type type = Type::Text;
    std::string_view description;
    std::optional<std::int64_t> minimum;  // integers
    std::optional<std::int64_t> maximum;  // integers; a text's length in characters
    std::optional<std::int64_t> default_value;  // an integer's, or a boolean's as 0 or 1
};

/// A refusal a route may answer, besides those of its access and of its declared input.
struct RefusalDoc {
    int status = 400;
    std::string_view detail;  // an example of its {"detail"}
};

struct RouteDoc {
    std::string_view summary;
    std::vector<QueryParameter> query;
    const SchemaDoc* body = nullptr;  // the JSON body read, if any
    /// The JSON answered on success: one shape, or one of several (by the user's role); none when not described.
    std::vector<const SchemaDoc*> answers;
    bool answer_is_list = false;
    int success_status = 200;
    std::vector<RefusalDoc> refusals;
};

/// A yes/no as forms and query parameters give it: yes for "true", "1", "yes", "on", no for "false", "0", "no",
/// "off" (any case, blanks around); nothing for anything else.
std::optional<bool> parse_boolean_input(std::string_view text);

/// The problem of a query value against its declaration; nothing for a valid or absent value.
std::optional<InputProblem> query_problem(const Request& request, const QueryParameter& parameter);
/// Every problem of the request's query against the declarations.
std::vector<InputProblem> query_problems(const Request& request, std::span<const QueryParameter> parameters);

/// A declared integer parameter's value (checked already), else its default.
std::optional<std::int64_t> query_integer(const Request& request, const QueryParameter& parameter);
/// A declared boolean parameter's value (checked already), else its default (false when it has none).
bool query_boolean(const Request& request, const QueryParameter& parameter);
/// A declared text or search parameter's value; nothing when absent or empty.
std::optional<std::string> query_text(const Request& request, const QueryParameter& parameter);

} // namespace web
