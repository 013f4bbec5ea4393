#pragma once

#include <memory>

namespace documents {

/// Releases an object of a C library with that library's own function.
template <auto release>
struct Release {
    template <class T>
    void operator()(T* object) const
    {
        release(object);
    }
};

/// Owns an object of a C library, released with `release` when the handle ends.
template <class T, auto release>
using Handle = std::unique_ptr<T, Release<release>>;

} // namespace documents
