#pragma once

#include <string>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "web/http.h"

namespace web {

class RequestContext;

/// Who may use a route: every route declares it when it is registered, and the request pipeline checks it from the
/// request's head, before the body is read and before the handler runs. Pages and the API share these guards; the
/// pipeline words their refusals for each (AccessDenied).
class Access {
public:
    enum class Kind {
        Asset,     // a file of the program's own (stylesheet, script, icon): answered before the request filters, so
                   // an asset request never touches the database
        Public,    // anyone, signed in or not; the handler may still look at the signed-in user
        SignedIn,  // any signed-in user
        Module,    // a signed-in user whose role holds the action on the module
        Roles,     // a signed-in user of one of the listed roles
    };

    Kind kind() const { return m_kind; }
    /// The module and action of a Module access; empty otherwise.
    const std::string& module() const { return m_module; }
    const std::string& action() const { return m_action; }
    /// For a Roles access: true when the role is one of the listed ones.
    bool admits(std::string_view role) const;

    /// Throws AccessDenied when the request does not meet this access.
    void check(const RequestContext& ctx) const;

private:
    friend Access static_asset();
    friend Access public_access();
    friend Access require_user();
    friend Access require_module(std::string_view module, std::string_view action);
    friend Access require_role(std::span<const std::string_view> roles, std::string_view area);
    explicit Access(Kind kind, std::string module = {}, std::string action = {})
        : m_kind(kind), m_module(std::move(module)), m_action(std::move(action))
    {
    }

    Kind m_kind;
    std::string m_module;  // for Roles: the area named in the refusal
    std::string m_action;
    std::vector<std::string_view> m_roles;
};

/// A file of the program's own, open to anyone and answered without the request filters.
Access static_asset();
/// Open to anyone; the session filter still attaches the signed-in user, if any.
Access public_access();
/// Signed-in users only.
Access require_user();
/// Signed-in users whose role holds that action on that module. An unknown module or action name throws
/// std::invalid_argument: a misspelt declaration stops the start-up instead of silently refusing everyone.
Access require_module(std::string_view module, std::string_view action = "read");
/// Signed-in users of one of the roles (names of static storage); any other role is refused with
/// "forbidden:{area}".
Access require_role(std::span<const std::string_view> roles, std::string_view area);

/// A guard's refusal: 401 (nobody signed in, or the cookie's account is gone or inactive) or 403 (the role lacks the
/// permission). Its detail is the pages' ("not_logged_in", "forbidden:{module}.{action}"); api_detail() is the
/// API's ("Non authentifié", "Utilisateur introuvable ou inactif", "Permission refusée : {module}.{action}").
class AccessDenied : public HttpError {
public:
    static AccessDenied not_signed_in();
    static AccessDenied account_gone();
    static AccessDenied forbidden(std::string_view module, std::string_view action);
    /// A role kept out of an area: "forbidden:{area}", "Permission refusée : {area}".
    static AccessDenied forbidden(std::string_view area);

    const std::string& api_detail() const { return m_api_detail; }

private:
    AccessDenied(int status, std::string detail, std::string api_detail);

    std::string m_api_detail;
};

} // namespace web
