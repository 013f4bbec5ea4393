#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace core {

/// The answer of an operation that may be refused: (ok, message) or (ok, message, object).
/// A refusal's message is French and is shown to the user as is.
template <class T = std::monostate>
struct Outcome {
    bool ok = false;
    std::string message;
    std::optional<T> object;
};

template <class T = std::monostate>
Outcome<T> refuse(std::string message)
{
    return Outcome<T>{.ok = false, .message = std::move(message), .object = std::nullopt};
}

inline Outcome<> accept(std::string message = {})
{
    return Outcome<>{.ok = true, .message = std::move(message), .object = std::nullopt};
}

template <class T>
    requires(!std::is_convertible_v<T, std::string>)
Outcome<T> accept(T object, std::string message = {})
{
    return Outcome<T>{.ok = true, .message = std::move(message), .object = std::move(object)};
}

} // namespace core
