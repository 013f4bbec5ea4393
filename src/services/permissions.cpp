/*
 * Answers role questions from the constant tables of the header, with no state of its own and only
 * linear scans. has_permission is the core: "super_admin" passes every check, any other role needs
 * its MATRIX row, the action name turned into one of the R, W or D bits, and a grant for the
 * module. can_access_module and visible_modules build on it for navigation, and the remaining
 * helpers are membership tests against the header's lists.
 */
#include "services/permissions.h"

#include <algorithm>

namespace permissions {

namespace {

// Returns a pointer into the static MATRIX, valid for the program's lifetime; "super_admin" has no
// row, so it gets nullptr here.
const RoleGrants* find_role(std::string_view role)
{
    for (const RoleGrants& entry : MATRIX)
        if (entry.role == role)
            return &entry;
    return nullptr;
}

// Exact, case-sensitive spellings only: "Read" gives nothing, and has_permission then refuses.
std::optional<unsigned> action_bit(std::string_view action)
{
    if (action == "read")
        return R;
    if (action == "write")
        return W;
    if (action == "delete")
        return D;
    return std::nullopt;
}

bool contains(std::span<const std::string_view> values, std::string_view wanted)
{
    return std::find(values.begin(), values.end(), wanted) != values.end();
}

} // namespace

bool is_valid_role(std::string_view role)
{
    return contains(ROLES, role);
}

std::optional<RoleLabel> role_label(std::string_view role)
{
    for (const auto& [name, label] : ROLE_LABELS)
        if (name == role)
            return label;
    return std::nullopt;
}

bool has_permission(std::string_view role, std::string_view module, std::string_view action)
{
    if (role.empty())
        return false;
    // Decided before module and action are looked at, so ("super_admin", "anything", "x") is true.
    if (role == SUPER_ADMIN)
        return true;
    const RoleGrants* grants = find_role(role);
    const std::optional<unsigned> bit = action_bit(action);
    if (grants == nullptr || !bit)
        return false;
    // The first grant naming the module decides. Example: "technicien", "repairs", "delete" gives
    // R|W = 3 and D = 4, and 3 & 4 = 0, so false.
    for (const Grant& grant : grants->grants)
        if (grant.module == module)
            return (grant.actions & *bit) != 0;
    return false;
}

bool can_access_module(std::string_view role, std::string_view module)
{
    return has_permission(role, module, "read");
}

bool is_known_module(std::string_view module)
{
    return detail::is_module(module);
}

bool is_known_action(std::string_view action)
{
    return contains(ACTIONS, action);
}

const Module* find_module(std::string_view module)
{
    for (const Module& entry : MODULE_TABLE)
        if (entry.name == module)
            return &entry;
    return nullptr;
}

std::vector<std::string_view> visible_modules(std::string_view role)
{
    std::vector<std::string_view> modules;
    // The label filter drops "stock_value" for both roles; the access check drops "crm" for
    // "admin", which has no grant for it, while "super_admin" keeps it.
    if (role == SUPER_ADMIN || role == ADMIN) {
        for (const Module& module : MODULE_TABLE)
            if (!module.label.empty() && can_access_module(role, module.name))
                modules.push_back(module.name);
        return modules;
    }
    // Other roles list their readable grants in matrix order, whether or not the module has a
    // navigation entry.
    if (const RoleGrants* grants = find_role(role))
        for (const Grant& grant : grants->grants)
            if ((grant.actions & R) != 0)
                modules.push_back(grant.module);
    return modules;
}

bool can_see_client_pii(std::string_view role)
{
    return contains(CAN_SEE_CLIENT_PII, role);
}

bool require_role(std::string_view role, std::span<const std::string_view> allowed)
{
    return contains(allowed, role);
}

} // namespace permissions
