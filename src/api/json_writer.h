#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace api {

/// Writes JSON text straight into one string, value after value, without building a document first: a list of a
/// few hundred records is one pass over them. Commas are placed by the writer; the caller opens and closes the
/// objects and arrays in order. Texts that are not valid UTF-8 get U+FFFD in place of each bad byte, so the answer is
/// always valid JSON.
class JsonWriter {
public:
    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    /// The name of the next member of the open object.
    void key(std::string_view name);

    void value(std::string_view text);
    void value(const std::string& text) { value(std::string_view(text)); }
    void value(const char* text) { value(std::string_view(text)); }
    void value(std::int64_t number);
    void value(int number) { value(static_cast<std::int64_t>(number)); }
    /// Written in the shortest form that reads back the same, with ".0" when it is whole (1500.0); a value that is
    /// not finite is written null.
    void value(double number);
    void value(bool flag);
    /// "YYYY-MM-DDTHH:MM:SS.ffffff".
    void value(core::DateTime moment);
    void null();
    template <class T>
    void value(const std::optional<T>& maybe)
    {
        if (maybe)
            value(*maybe);
        else
            null();
    }

    /// The text written so far, handed over.
    std::string take() { return std::move(m_text); }

private:
    void separate();
    void open(char bracket);
    void close(char bracket);

    std::string m_text;
    bool m_needs_comma = false;
};

/// The text as a JSON string, quotes included.
std::string json_string(std::string_view text);
/// A date-time as the API writes it: "YYYY-MM-DDTHH:MM:SS.ffffff".
std::string datetime_text(core::DateTime moment);

} // namespace api
