/*
 * Checks the role permission rules against a hand-written table of letters R, W and D (read,
 * write, delete). Each staff role, module and action is compared with its cell in that table. The
 * remaining tests cover super_admin, empty or unknown inputs, the default action, the ordered
 * module list of each role, role labels, access to client personal data and require_role.
 * cell_allows turns an action name into one letter and looks for it in a cell, so a cell such as
 * "RW" allows read and write and refuses delete.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "services/permissions.h"

namespace {

// The permission table as the workshop owner reads it: one row per module, one cell per staff role, in the
// order admin, technicien, secretariat, magasinier, caissier.
struct MatrixRow {
    std::string_view module;
    // Indexed like STAFF_ROLES, so cells[r] is the cell of STAFF_ROLES[r]; an empty cell denies
    // every action for that role.
    std::string_view cells[5];
};
// super_admin is absent here; its unlimited access is checked in a test of its own.
constexpr std::string_view STAFF_ROLES[] = {"admin", "technicien", "secretariat", "magasinier", "caissier"};
// The crm row is empty for every staff role, so no role listed here reaches it. The printer row
// gives admin RW without D, which EdgeCases checks again.
constexpr MatrixRow EXPECTED_MATRIX[] = {
    {"dashboard", {"RWD", "R", "R", "R", "R"}},
    {"clients", {"RWD", "R", "RW", "R", "R"}},
    {"repairs", {"RWD", "RW", "RW", "R", "R"}},
    {"invoices", {"RWD", "R", "RW", "", "RW"}},
    {"payments", {"RWD", "", "RW", "", "RW"}},
    {"cash", {"RWD", "", "RW", "", "RW"}},
    {"components", {"RWD", "R", "R", "RW", ""}},
    {"stock", {"RWD", "R", "R", "RW", ""}},
    {"sales", {"RWD", "", "RW", "R", "RW"}},
    {"printer", {"RW", "R", "RW", "", "R"}},
    {"stock_value", {"R", "", "", "", ""}},
    {"users", {"RWD", "", "", "", ""}},
    {"settings", {"RWD", "", "", "", ""}},
    {"crm", {"", "", "", "", ""}},
};

// read maps to R, write to W and any other name to D. A cell of "RW" with action "delete"
// therefore looks for D, finds none and returns false. The matrix test only passes names from
// permissions::ACTIONS.
bool cell_allows(std::string_view cell, std::string_view action)
{
    const char letter = action == "read" ? 'R' : action == "write" ? 'W' : 'D';
    return cell.find(letter) != std::string_view::npos;
}

// Copies the views into owning strings so EXPECT_EQ can compare them with the string lists of the
// cases.
std::vector<std::string> as_strings(const std::vector<std::string_view>& values)
{
    return {values.begin(), values.end()};
}

} // namespace

// Walks all 14 rows × 5 roles × each action in ACTIONS, so every cell of the table is checked
// against the service.
TEST(Permissions, StaffRolesFollowTheMatrix)
{
    for (const MatrixRow& row : EXPECTED_MATRIX)
        for (std::size_t r = 0; r < std::size(STAFF_ROLES); ++r)
            for (std::string_view action : permissions::ACTIONS) {
                // The trace names role, module and action, so a failure deep in the triple loop
                // shows which cell disagrees.
                SCOPED_TRACE(std::string(STAFF_ROLES[r]) + " " + std::string(row.module) + "." + std::string(action));
                EXPECT_EQ(permissions::has_permission(STAFF_ROLES[r], row.module, action),
                    cell_allows(row.cells[r], action));
            }
}

TEST(Permissions, SuperAdminHoldsEveryActionOnEveryModule)
{
    for (std::string_view module : permissions::MODULES)
        for (std::string_view action : permissions::ACTIONS)
            EXPECT_TRUE(permissions::has_permission("super_admin", module, action)) << module << "." << action;
    // A module that appears in no table row is still granted, so super_admin's answer does not
    // come from the table.
    EXPECT_TRUE(permissions::has_permission("super_admin", "module_not_in_the_matrix", "delete"));
}

TEST(Permissions, EdgeCases)
{
    struct Case {
        std::string_view role, module, action;
        bool allowed;
    };
    // Every case is a denial: a missing letter, an empty or unknown role, a module no staff role
    // holds, an unknown module, an unknown action, and admin's missing D on printer.
    constexpr Case CASES[] = {
        {"technicien", "repairs", "delete", false},
        {"caissier", "components", "read", false},
        {"", "dashboard", "read", false},
        {"visiteur", "dashboard", "read", false},
        {"admin", "crm", "read", false},
        {"admin", "no_such_module", "read", false},
        {"admin", "repairs", "approve", false},
        {"admin", "printer", "delete", false},
    };
    for (const Case& c : CASES)
        EXPECT_EQ(permissions::has_permission(c.role, c.module, c.action), c.allowed)
            << c.role << " " << c.module << "." << c.action;
}

TEST(Permissions, ActionDefaultsToRead)
{
    // Called without an action, both functions are expected to act as a read check. magasinier has
    // R on sales and technicien R on printer, while technicien has nothing on cash and magasinier
    // nothing on printer.
    EXPECT_TRUE(permissions::has_permission("magasinier", "sales"));
    EXPECT_FALSE(permissions::has_permission("technicien", "cash"));
    EXPECT_TRUE(permissions::can_access_module("technicien", "printer"));
    EXPECT_FALSE(permissions::can_access_module("magasinier", "printer"));
}

TEST(Permissions, VisibleModulesPerRole)
{
    struct Case {
        std::string_view role;
        std::vector<std::string> modules;
    };
    // The lists are compared element by element, so their order is the order visible_modules
    // returns, not the table's. An empty or unknown role sees no module.
    const std::vector<std::string> super_admin = {"dashboard", "clients", "repairs", "sales", "invoices", "payments",
        "cash", "components", "stock", "users", "crm", "printer", "settings"};
    const std::vector<Case> cases = {
        {"super_admin", super_admin},
        {"admin", {"dashboard", "clients", "repairs", "sales", "invoices", "payments", "cash", "components", "stock",
                      "users", "printer", "settings"}},
        {"technicien", {"clients", "repairs", "components", "stock", "invoices", "printer", "dashboard"}},
        {"secretariat", {"clients", "repairs", "components", "stock", "invoices", "payments", "cash", "sales",
                            "printer", "dashboard"}},
        {"magasinier", {"clients", "repairs", "components", "stock", "sales", "dashboard"}},
        {"caissier", {"clients", "repairs", "invoices", "payments", "cash", "sales", "printer", "dashboard"}},
        {"", {}},
        {"stagiaire", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(as_strings(permissions::visible_modules(c.role)), c.modules) << "role '" << c.role << "'";
}

TEST(Permissions, RolesAndLabels)
{
    // Role names are case-sensitive: "Admin" is neither valid nor labelled.
    EXPECT_EQ(std::size(permissions::ROLES), 6u);
    for (std::string_view role : permissions::ROLES) {
        EXPECT_TRUE(permissions::is_valid_role(role));
        EXPECT_TRUE(permissions::role_label(role).has_value()) << role;
    }
    EXPECT_FALSE(permissions::is_valid_role(""));
    EXPECT_FALSE(permissions::is_valid_role("Admin"));
    EXPECT_FALSE(permissions::role_label("Admin").has_value());

    const permissions::RoleLabel secretariat = *permissions::role_label("secretariat");
    EXPECT_EQ(secretariat.icon, "📋");
    EXPECT_EQ(secretariat.label, "Secrétariat");
    EXPECT_EQ(secretariat.colour, "#7b1fa2");
    EXPECT_EQ(permissions::role_label("super_admin")->label, "Super-Administrateur");

    // ASSIGNABLE_ROLES is expected to hold exactly the five staff roles in table order, without
    // super_admin. The last require_role check below relies on this.
    const std::vector<std::string_view> assignable(
        std::begin(permissions::ASSIGNABLE_ROLES), std::end(permissions::ASSIGNABLE_ROLES));
    EXPECT_EQ(assignable,
        (std::vector<std::string_view>{"admin", "technicien", "secretariat", "magasinier", "caissier"}));
}

TEST(Permissions, ClientPersonalDataAndRequireRole)
{
    // The front desk and the administrators only: one more role would see every customer's telephone.
    const std::vector<std::string_view> may_see = {"admin", "secretariat", "super_admin"};
    for (std::string_view role : permissions::ROLES)
        EXPECT_EQ(permissions::can_see_client_pii(role),
            std::find(may_see.begin(), may_see.end(), role) != may_see.end()) << role;
    EXPECT_FALSE(permissions::can_see_client_pii(""));
    EXPECT_FALSE(permissions::can_see_client_pii("Admin"));

    // require_role is a membership test of the role in the given list. An empty list refuses every
    // role, and super_admin gets no special pass.
    EXPECT_TRUE(permissions::require_role("caissier", {"admin", "caissier"}));
    EXPECT_FALSE(permissions::require_role("technicien", {"admin", "caissier"}));
    EXPECT_FALSE(permissions::require_role("", {}));
    EXPECT_TRUE(permissions::require_role("magasinier", permissions::ASSIGNABLE_ROLES));
    EXPECT_FALSE(permissions::require_role("super_admin", permissions::ASSIGNABLE_ROLES));
}
