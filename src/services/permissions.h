#pragma once

#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace permissions {

/// The role that holds every action on every module and sees every shop.
inline constexpr std::string_view SUPER_ADMIN = "super_admin";
/// The highest role the user pages can grant.
inline constexpr std::string_view ADMIN = "admin";

/// Every role, in display order.
inline constexpr std::string_view ROLES[] = {
    "super_admin", "admin", "technicien", "secretariat", "magasinier", "caissier"};

struct RoleLabel {
    std::string_view icon;
    std::string_view label;
    std::string_view colour;
};

/// Each role's badge: (icon, label, colour), in the order of ROLES.
inline constexpr std::pair<std::string_view, RoleLabel> ROLE_LABELS[] = {
    {"super_admin", {"⚡", "Super-Administrateur", "#fbc02d"}},
    {"admin", {"👑", "Administrateur", "#d32f2f"}},
    {"technicien", {"🔧", "Technicien", "#388e3c"}},
    {"secretariat", {"📋", "Secrétariat", "#7b1fa2"}},
    {"magasinier", {"📦", "Magasinier", "#f57c00"}},
    {"caissier", {"💰", "Caissier", "#0097a7"}},
};

/// The roles that the user pages and the account operations accept: every role but "super_admin", which only
/// the start-up promotion grants.
inline constexpr std::string_view ASSIGNABLE_ROLES[] = {"admin", "technicien", "secretariat", "magasinier", "caissier"};

/// Roles allowed to see customers' personal data (name, phone, ...).
inline constexpr std::string_view CAN_SEE_CLIENT_PII[] = {"admin", "secretariat", "super_admin"};

inline constexpr std::string_view ACTIONS[] = {"read", "write", "delete"};

/// A module: the name that permissions and access declarations use, and its navigation entry (a French label that
/// the layout translates, an address and a symbol of /static/img/icons.svg). A module without a label has no entry.
struct Module {
    std::string_view name;
    std::string_view label;
    std::string_view url;
    std::string_view icon;
};

/// Every module, once: the navigation order of "super_admin" and "admin", then the modules without an entry.
/// The matrix below, the navigation and every route's access declaration name modules of this table only.
inline constexpr Module MODULE_TABLE[] = {
    {"dashboard", "Tableau de bord", "/dashboard", "dashboard"},
    {"clients", "Clients", "/clients", "clients"},
    {"repairs", "Réparations", "/repairs", "repairs"},
    {"sales", "Ventes (POS)", "/sales", "sales"},
    {"invoices", "Factures", "/invoices", "invoices"},
    {"payments", "Paiements", "/payments", "payments"},
    {"cash", "Caisse", "/cash", "cash"},
    {"components", "Composants", "/components", "components"},
    {"stock", "Stock", "/stock", "stock"},
    {"users", "Utilisateurs", "/admin/users", "users"},
    {"crm", "CRM Éditeur", "/crm", "crm"},
    {"printer", "Imprimante", "/admin/printer", "printer"},
    {"settings", "Paramètres", "/admin/settings", "settings"},
    {"stock_value", {}, {}, {}},
};

/// The names of MODULE_TABLE, in its order.
inline constexpr auto MODULES = [] {
    std::array<std::string_view, std::size(MODULE_TABLE)> names{};
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = MODULE_TABLE[i].name;
    return names;
}();

// Action bits of one grant.
inline constexpr unsigned R = 1U;
inline constexpr unsigned W = 2U;
inline constexpr unsigned D = 4U;

struct Grant {
    std::string_view module;
    unsigned actions;
};

struct RoleGrants {
    std::string_view role;
    std::span<const Grant> grants;  // in the role's navigation order
};

inline constexpr Grant ADMIN_GRANTS[] = {{"dashboard", R | W | D}, {"clients", R | W | D}, {"repairs", R | W | D},
    {"invoices", R | W | D}, {"payments", R | W | D}, {"cash", R | W | D}, {"components", R | W | D},
    {"stock", R | W | D}, {"sales", R | W | D}, {"printer", R | W}, {"stock_value", R}, {"users", R | W | D},
    {"settings", R | W | D}};
inline constexpr Grant TECHNICIEN_GRANTS[] = {{"clients", R}, {"repairs", R | W}, {"components", R}, {"stock", R},
    {"invoices", R}, {"printer", R}, {"dashboard", R}};
inline constexpr Grant SECRETARIAT_GRANTS[] = {{"clients", R | W}, {"repairs", R | W}, {"components", R},
    {"stock", R}, {"invoices", R | W}, {"payments", R | W}, {"cash", R | W}, {"sales", R | W}, {"printer", R | W},
    {"dashboard", R}};
inline constexpr Grant MAGASINIER_GRANTS[] = {{"clients", R}, {"repairs", R}, {"components", R | W},
    {"stock", R | W}, {"sales", R}, {"dashboard", R}};
inline constexpr Grant CAISSIER_GRANTS[] = {{"clients", R}, {"repairs", R}, {"invoices", R | W}, {"payments", R | W},
    {"cash", R | W}, {"sales", R | W}, {"printer", R}, {"dashboard", R}};

/// The permission matrix. "super_admin" is not in it: it holds every action on every module.
inline constexpr RoleGrants MATRIX[] = {
    {"admin", ADMIN_GRANTS},
    {"technicien", TECHNICIEN_GRANTS},
    {"secretariat", SECRETARIAT_GRANTS},
    {"magasinier", MAGASINIER_GRANTS},
    {"caissier", CAISSIER_GRANTS},
};

namespace detail {
constexpr bool is_module(std::string_view name)
{
    for (const Module& module : MODULE_TABLE)
        if (module.name == name)
            return true;
    return false;
}

constexpr bool matrix_names_known_modules()
{
    for (const RoleGrants& role : MATRIX)
        for (const Grant& grant : role.grants)
            if (!is_module(grant.module))
                return false;
    return true;
}
} // namespace detail

static_assert(detail::matrix_names_known_modules(), "every module of the matrix is in MODULE_TABLE");

/// True when the role is one of ROLES.
bool is_valid_role(std::string_view role);

/// The role's badge; nothing for an unknown role.
std::optional<RoleLabel> role_label(std::string_view role);

/// False for an empty role, true for "super_admin", otherwise what the matrix says (false for an unknown role,
/// module or action).
bool has_permission(std::string_view role, std::string_view module, std::string_view action = "read");

/// has_permission with "read".
bool can_access_module(std::string_view role, std::string_view module);

/// True when the module is in MODULE_TABLE.
bool is_known_module(std::string_view module);
/// True when the action is one of ACTIONS.
bool is_known_action(std::string_view action);
/// The module's row of MODULE_TABLE; nothing for an unknown module.
const Module* find_module(std::string_view module);

/// The ordered navigation entries of a role: for "super_admin" and "admin" the modules of MODULE_TABLE with an
/// entry that the role may read, in the table's order; for another role of the matrix its modules that include
/// "read", in the role's order; none for an empty or unknown role.
std::vector<std::string_view> visible_modules(std::string_view role);

/// True when the role is one of CAN_SEE_CLIENT_PII.
bool can_see_client_pii(std::string_view role);

/// True when the role is one of `allowed`.
bool require_role(std::string_view role, std::span<const std::string_view> allowed);
inline bool require_role(std::string_view role, std::initializer_list<std::string_view> allowed)
{
    return require_role(role, std::span<const std::string_view>(allowed.begin(), allowed.size()));
}

} // namespace permissions
