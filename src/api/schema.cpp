/*
 * Reads single JSON values into the C++ member types that InputSchema fills, and checks text
 * lengths. On a mismatch it returns a message and a type for the 422 answer instead of throwing,
 * and leaves the target untouched.
 */
#include "api/schema.h"

#include <cmath>
#include <limits>

#include "core/text.h"

namespace api::detail {

std::optional<ReadProblem> read_value(const Json& value, std::string& target)
{
    // Numbers are not converted to text: 5 sent for a text field is a type problem.
    if (!value.is_string())
        return ReadProblem{"str type expected", "type_error.str"};
    target = value.get<std::string>();
    return std::nullopt;
}

std::optional<ReadProblem> read_value(const Json& value, std::int64_t& target)
{
    static const ReadProblem NOT_AN_INTEGER{"value is not a valid integer", "type_error.integer"};
    // An unsigned value above INT64_MAX, such as 18446744073709551615, is refused rather than
    // wrapped to a negative number.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return NOT_AN_INTEGER;
        target = static_cast<std::int64_t>(value.get<std::uint64_t>());
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        target = value.get<std::int64_t>();
        return std::nullopt;
    }
    // 3.0 is the integer 3; 3.5 is not an integer, and neither is a number beyond the 64-bit range.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The 9.2e18 limit stays below 2^63 (about 9.223e18), so the cast cannot overflow. So 3.0
        // gives 3, while 3.5 and 1e19 are refused.
        if (std::trunc(number) == number && std::abs(number) < 9.2e18) {
            target = static_cast<std::int64_t>(number);
            return std::nullopt;
        }
    }
    return NOT_AN_INTEGER;
}

std::optional<ReadProblem> read_value(const Json& value, double& target)
{
    // Integers are accepted too, so 3 reads as 3.0.
    if (!value.is_number())
        return ReadProblem{"value is not a valid float", "type_error.float"};
    target = value.get<double>();
    return std::nullopt;
}

std::optional<ReadProblem> read_value(const Json& value, bool& target)
{
    // Only true and false are accepted; 0, 1 and "true" are type problems.
    if (!value.is_boolean())
        return ReadProblem{"value could not be parsed to a boolean", "type_error.bool"};
    target = value.get<bool>();
    return std::nullopt;
}

std::optional<ReadProblem> length_problem(const web::FieldDoc& field, std::string_view text)
{
    // Length is counted in UTF-8 characters, not bytes, so "é" counts as one even though it takes
    // two bytes.
    const std::size_t length = core::utf8_length(text);
    // The minimum is checked first, so a text gets at most one length problem.
    if (field.min_length && length < *field.min_length)
        return ReadProblem{"ensure this value has at least " + std::to_string(*field.min_length) + " characters",
            "value_error.any_str.min_length"};
    if (field.max_length && length > *field.max_length)
        return ReadProblem{"ensure this value has at most " + std::to_string(*field.max_length) + " characters",
            "value_error.any_str.max_length"};
    return std::nullopt;
}

} // namespace api::detail
