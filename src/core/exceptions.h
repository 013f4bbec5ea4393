#pragma once

#include <string>
#include <vector>

namespace core {

/// One exception of a chain of nested causes.
struct ExceptionLink {
    /// The readable name of the type that was thrown.
    std::string type;
    /// what() of a std::exception; empty for any other thrown value.
    std::string message;
    bool has_message = false;
};

/// The exception being handled and the causes nested in it with std::throw_with_nested, outermost first. C++
/// keeps no stack trace with an exception: this chain is all there is to tell. Call it inside a catch block only.
std::vector<ExceptionLink> current_exception_chain();

} // namespace core
