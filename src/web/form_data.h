#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "web/http.h"

namespace web {

/// The posted text fields of an administration form: a field whose value is empty is dropped before anything
/// else (so a field left empty never changes a stored value), and a `boutique_id` that is not an integer is
/// dropped too. The first value of a repeated name wins.
class FormData {
public:
    explicit FormData(const Request& request);

    bool has(std::string_view name) const { return find_value(m_fields, name).has_value(); }
    std::optional<std::string> get(std::string_view name) const { return find_value(m_fields, name); }
    std::optional<std::int64_t> boutique_id() const { return m_boutique_id; }
    const NameValues& fields() const { return m_fields; }

private:
    NameValues m_fields;
    std::optional<std::int64_t> m_boutique_id;
};

} // namespace web
