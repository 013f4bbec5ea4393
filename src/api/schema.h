#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "api/json_body.h"
#include "api/json_writer.h"
#include "core/clock.h"
#include "web/http.h"
#include "web/route_doc.h"

// The JSON shapes of the API, each declared once as a table of fields over a record's members. A table writes the
// record's JSON (straight into the answer's text, for one record or a list) or reads a body into an input struct
// (refusing a body of the wrong shape with 422 and one problem per field), and it describes itself for the API
// document: what the code reads and writes is what the document says.
namespace api {

namespace detail {

template <class T>
struct JsonTypeOf;
template <>
struct JsonTypeOf<std::int64_t> {
    static constexpr web::ValueType type = web::ValueType::Integer;
};
template <>
struct JsonTypeOf<int> {
    static constexpr web::ValueType type = web::ValueType::Integer;
};
template <>
struct JsonTypeOf<double> {
    static constexpr web::ValueType type = web::ValueType::Number;
};
template <>
struct JsonTypeOf<bool> {
    static constexpr web::ValueType type = web::ValueType::Boolean;
};
template <>
struct JsonTypeOf<std::string> {
    static constexpr web::ValueType type = web::ValueType::String;
};
template <>
struct JsonTypeOf<core::DateTime> {
    static constexpr web::ValueType type = web::ValueType::DateTime;
};
template <class T>
struct JsonTypeOf<std::optional<T>> : JsonTypeOf<T> {};

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

/// A default value as the document shows it.
template <class Value>
std::string default_json(const Value& value)
{
    if constexpr (is_optional<Value>) {
        return value ? default_json(*value) : std::string();
    } else {
        JsonWriter writer;
        writer.value(value);
        return writer.take();
    }
}

/// Reads one JSON value into a member; a problem's message and type when the value is not of the member's type.
struct ReadProblem {
    std::string message;
    std::string type;
};
std::optional<ReadProblem> read_value(const Json& value, std::string& target);
std::optional<ReadProblem> read_value(const Json& value, std::int64_t& target);
std::optional<ReadProblem> read_value(const Json& value, double& target);
std::optional<ReadProblem> read_value(const Json& value, bool& target);
template <class T>
std::optional<ReadProblem> read_value(const Json& value, std::optional<T>& target)
{
    T read{};
    std::optional<ReadProblem> problem = read_value(value, read);
    if (!problem)
        target = std::move(read);
    return problem;
}

/// The length problem of a text against the field's bounds, in characters.
std::optional<ReadProblem> length_problem(const web::FieldDoc& field, std::string_view text);

inline std::optional<std::string_view> text_of(const std::string& value)
{
    return value;
}
inline std::optional<std::string_view> text_of(const std::optional<std::string>& value)
{
    return value ? std::optional<std::string_view>(*value) : std::nullopt;
}

} // namespace detail

/// One property of an answer: its name and how to write it from the record.
template <class Record>
struct OutputField {
    /// A member of the record (or of a base of it), of type integer, number, yes/no, text or date-time, optional
    /// or not. An answer always carries every field of its shape, null when the member is empty.
    template <class Value, class Owner>
    OutputField(std::string_view name, Value Owner::*member)
        : doc{.name = name, .type = detail::JsonTypeOf<Value>::type, .nullable = detail::is_optional<Value>,
              .required = true},
          write([member](JsonWriter& writer, const Record& record) { writer.value(record.*member); })
    {
    }

    web::FieldDoc doc;
    std::function<void(JsonWriter&, const Record&)> write;
};

/// The JSON shape of a record as the API answers it, its fields in order.
template <class Record>
class OutputSchema {
public:
    OutputSchema(std::string_view name, std::initializer_list<OutputField<Record>> fields) : m_fields(fields)
    {
        m_doc.name = name;
        for (const OutputField<Record>& field : m_fields)
            m_doc.fields.push_back(field.doc);
    }

    const web::SchemaDoc& doc() const { return m_doc; }

    void write(JsonWriter& writer, const Record& record) const
    {
        writer.begin_object();
        for (const OutputField<Record>& field : m_fields) {
            writer.key(field.doc.name);
            field.write(writer, record);
        }
        writer.end_object();
    }

private:
    std::vector<OutputField<Record>> m_fields;
    web::SchemaDoc m_doc;
};

/// One record as the answer.
template <class Record>
web::Response answer(const OutputSchema<Record>& schema, const Record& record, int status = 200)
{
    JsonWriter writer;
    schema.write(writer, record);
    return web::json_text(writer.take(), status);
}

/// A list of records as the answer, each written as the schema says. `as` picks what the schema writes of an
/// element (the element itself by default).
template <class Record, class Range, class Select = std::identity>
web::Response answer_list(const OutputSchema<Record>& schema, const Range& elements, Select as = {})
{
    JsonWriter writer;
    writer.begin_array();
    for (const auto& element : elements)
        schema.write(writer, as(element));
    writer.end_array();
    return web::json_text(writer.take());
}

/// The checks of a body field beyond its type.
struct FieldRules {
    bool required = false;
    std::optional<std::size_t> min_length;
    std::optional<std::size_t> max_length;
    /// The value the service gives a field left out, as JSON text, when the input's own default does not say it.
    std::string default_json;
};

/// One property of a JSON body: its name, its rules and the member it is read into.
template <class Input>
struct InputField {
    template <class Value, class Owner>
    InputField(std::string_view name, Value Owner::*member, FieldRules rules = {})
        : doc{.name = name, .type = detail::JsonTypeOf<Value>::type, .nullable = !rules.required,
              .required = rules.required, .min_length = rules.min_length, .max_length = rules.max_length,
              .default_json = !rules.default_json.empty() ? rules.default_json
                  : rules.required                ? std::string()
                                                  : detail::default_json(Owner{}.*member)},
          read([member, field = doc](const Json& value, Input& input) -> std::optional<detail::ReadProblem> {
              if (std::optional<detail::ReadProblem> problem = detail::read_value(value, input.*member))
                  return problem;
              if constexpr (std::is_same_v<Value, std::string> || std::is_same_v<Value, std::optional<std::string>>) {
                  if (const auto text = detail::text_of(input.*member))
                      return detail::length_problem(field, *text);
              }
              return std::nullopt;
          })
    {
    }

    web::FieldDoc doc;
    std::function<std::optional<detail::ReadProblem>(const Json&, Input&)> read;
};

/// The JSON body a route reads. Fields left out, and optional fields given null, keep the input's defaults (a
/// partial update changes only what it sends); other members of the body are ignored.
template <class Input>
class InputSchema {
public:
    InputSchema(std::string_view name, std::vector<InputField<Input>> fields) : m_fields(std::move(fields))
    {
        m_doc.name = name;
        for (const InputField<Input>& field : m_fields)
            m_doc.fields.push_back(field.doc);
    }

    const web::SchemaDoc& doc() const { return m_doc; }

    /// The request's body read into the input; 422 with one problem per faulty field, before anything is done.
    Input read(const web::Request& request) const
    {
        const Json body = parse_object(request);
        Input input{};
        std::vector<web::InputProblem> problems;
        for (const InputField<Input>& field : m_fields) {
            std::optional<detail::ReadProblem> problem = read_field(body, field, input);
            if (problem)
                problems.push_back(web::InputProblem{.location = {"body", std::string(field.doc.name)},
                    .message = std::move(problem->message), .type = std::move(problem->type)});
        }
        if (!problems.empty())
            throw web::ValidationError(std::move(problems));
        return input;
    }

private:
    static std::optional<detail::ReadProblem> read_field(const Json& body, const InputField<Input>& field,
        Input& input)
    {
        const auto found = body.find(field.doc.name);
        if (found == body.end() || found->is_null()) {
            if (field.doc.required)
                return detail::ReadProblem{"field required", "value_error.missing"};
            return std::nullopt;
        }
        return field.read(*found, input);
    }

    std::vector<InputField<Input>> m_fields;
    web::SchemaDoc m_doc;
};

} // namespace api
