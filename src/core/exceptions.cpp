#include "core/exceptions.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>
#include <typeinfo>

namespace core {

namespace {

std::string type_name(const std::type_info& type)
{
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    std::string name = status == 0 && readable ? readable.get() : type.name();
    // std::throw_with_nested wraps the thrown type in a library class: the reader wants the type that was thrown.
    constexpr std::string_view NESTED_WRAPPER = "std::_Nested_exception<";
    if (name.starts_with(NESTED_WRAPPER) && name.ends_with('>'))
        name = name.substr(NESTED_WRAPPER.size(), name.size() - NESTED_WRAPPER.size() - 1);
    return name;
}

void add_links(const std::exception_ptr& error, std::vector<ExceptionLink>& chain)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        chain.push_back({.type = type_name(typeid(exception)), .message = exception.what(), .has_message = true});
        const auto* nested = dynamic_cast<const std::nested_exception*>(&exception);
        if (nested != nullptr && nested->nested_ptr())
            add_links(nested->nested_ptr(), chain);
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        chain.push_back({.type = type != nullptr ? type_name(*type) : std::string("unknown")});
    }
}

} // namespace

std::vector<ExceptionLink> current_exception_chain()
{
    std::vector<ExceptionLink> chain;
    add_links(std::current_exception(), chain);
    return chain;
}

} // namespace core
