#include "web/form_data.h"

namespace web {

FormData::FormData(const Request& request)
{
    for (const auto& [name, value] : request.form) {
        if (value.empty() || has(name))
            continue;
        if (name == "boutique_id") {
            const std::optional<long long> id = parse_integer_input(value);
            if (!id)
                continue;
            m_boutique_id = *id;
        }
        m_fields.emplace_back(name, value);
    }
}

} // namespace web
