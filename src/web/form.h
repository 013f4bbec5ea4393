#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "web/http.h"

namespace web {

/// What a posted form holds under one name.
enum class Posted {
    Absent,  // the form does not carry the name
    Blank,   // carried with nothing but white space
    Value,   // carried with something typed
};

/// Whether a required field may come blank (the form must carry it all the same).
enum class BlankField { Refused, Accepted };

/// What a typed reader does with a value that does not parse: drop it (the forms' rule), or refuse the request with
/// 422 before anything is done (a field that a route declares with its type).
enum class Unparsable { Dropped, Refused };

/// The one reader of posted forms, the same for every route.
///
/// Texts are cleaned once, when the form is read: NUL and the other control characters are dropped (a long text
/// keeps its line breaks). The first value of a repeated name wins, which lets a hidden field placed after a
/// check box stand for the unticked box.
///
/// The typed readers follow one rule: an empty value, and a value that does not parse, is dropped. They answer
/// nothing for an absent or blank field and for an integer or a yes/no that is not one, so a field left empty
/// never changes a stored value. `state` tells blank from absent where a form empties a field on purpose.
class Form {
public:
    explicit Form(const NameValues& posted);

    Posted state(std::string_view name) const;
    /// A one-line text as typed (not trimmed; line breaks dropped too); nothing when absent or blank.
    std::optional<std::string> text(std::string_view name) const;
    /// A text that may span lines (a <textarea>): as `text`, line breaks kept.
    std::optional<std::string> long_text(std::string_view name) const;
    /// An integer (sign and digits, blanks around); nothing when absent, blank or anything else.
    std::optional<std::int64_t> integer(std::string_view name, Unparsable unparsable = Unparsable::Dropped) const;
    /// A finite decimal number ("12.5", "-3", "1e3", blanks around); nothing when absent, blank or anything else
    /// ("12,5", "inf").
    std::optional<double> number(std::string_view name, Unparsable unparsable = Unparsable::Dropped) const;
    /// Yes for "true", "1", "yes", "on", no for "false", "0", "no", "off" (any case, blanks around); nothing when
    /// absent, blank or anything else. For a yes/no field that may be left out (a box with its hidden fallback).
    std::optional<bool> boolean(std::string_view name) const;
    /// A lone check box: ticked when it came with a yes; a browser sends nothing for an unticked box.
    bool flag(std::string_view name) const;
    /// A field that the request must carry, as `text` reads it: absent (or blank, unless accepted) is a malformed
    /// request, refused with 422 {"body", name} "field required" before anything is done.
    std::string required(std::string_view name, BlankField blank = BlankField::Refused) const;
    /// An integer field that the request must carry: absent, blank or not an integer is refused with 422.
    std::int64_t required_integer(std::string_view name) const;
    /// Every field given a value, in posted order, line breaks kept: to fill a refused form in again.
    NameValues values() const;

private:
    const std::string* find(std::string_view name) const;

    NameValues m_fields;
};

} // namespace web
