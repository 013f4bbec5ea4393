#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/user.h"
#include "web/form.h"
#include "web/http.h"

namespace db {
class Session;
}

namespace web {

/// Everything a filter, guard or handler gets for one request: the request, its path parameters, the signed-in
/// user attached by the session filter, and a database session opened on first use and closed after the answer.
class RequestContext {
public:
    explicit RequestContext(Request request);
    ~RequestContext();
    RequestContext(const RequestContext&) = delete;
    RequestContext& operator=(const RequestContext&) = delete;

    const Request& request() const { return m_request; }
    Request& request() { return m_request; }

    /// The request's database session, opened on first use from the process-wide engine.
    db::Session& db();
    /// Closes the database session now (the server core does it after the answer).
    void close_db();

    const std::optional<records::User>& user() const { return m_user; }
    void set_user(std::optional<records::User> user) { m_user = std::move(user); }
    /// The signed-in user; a guard has already refused the request otherwise.
    const records::User& signed_in_user() const;

    void set_path_params(NameValues params) { m_path_params = std::move(params); }
    const NameValues& path_params() const { return m_path_params; }
    std::string path_param(std::string_view name) const;
    /// An integer path parameter (its type was checked when the route matched).
    std::int64_t path_id(std::string_view name) const;

    /// The posted form, read once on first use.
    const Form& form() const;
    std::optional<std::string> query(std::string_view name) const { return m_request.query_param(name); }
    /// An integer query parameter with bounds; a value that is not an integer or is out of bounds means 422.
    std::optional<std::int64_t> query_int(std::string_view name, std::optional<std::int64_t> min = std::nullopt,
        std::optional<std::int64_t> max = std::nullopt) const;
    /// A search text of the query, empty when absent. Every search route reads its text here: beyond 120
    /// characters or 20 words it is refused with 422 before any query is built.
    std::string search_text(std::string_view name) const;

private:
    Request m_request;
    NameValues m_path_params;
    std::optional<records::User> m_user;
    std::unique_ptr<db::Session> m_db;
    mutable std::optional<Form> m_form;
};

} // namespace web
