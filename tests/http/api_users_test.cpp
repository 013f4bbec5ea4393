/*
 * Drives the users API through the ApiUsers fixture as an administrator caller. The first test
 * runs a table of refused requests, each with its status and detail, then checks that a
 * secretariat caller cannot list users. The second test chains its steps: it creates an account in
 * a new shop, and that account's id feeds the patch and the list filters that follow, before the
 * roles table is checked.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/api_test_server.h"
#include "support/workshop_rows.h"

namespace api_test {

namespace {

class ApiUsers : public ApiServer {
protected:
    // Builds the resource path for one account; for example, 42 gives /api/users/42.
    static std::string path(std::int64_t user_id) { return "/api/users/" + std::to_string(user_id); }
};

} // namespace

TEST_F(ApiUsers, RefusalsAnswerTheirStatusAndDetail)
{
    Caller admin = caller("admin");
    // The status depends on the check: role rules answer 400, field validation answers 422 and an
    // unknown id answers 404.
    const std::vector<Refusal> cases = {
        {"changing one's own role", "PATCH", path(admin.id), json{{"role", "technicien"}}, 400,
            "Vous ne pouvez pas changer votre propre rôle"},
        {"a missing account", "PATCH", path(999999), json{{"nom", "X"}}, 404, "Utilisateur introuvable"},
        {"granting super_admin", "POST", "/api/users",
            json{{"username", "bob"}, {"password", "motdepasse1"}, {"role", "super_admin"}}, 400,
            "Rôle invalide (super_admin)"},
        {"a role that does not exist", "POST", "/api/users",
            json{{"username", "bob"}, {"password", "motdepasse1"}, {"role", "chef"}}, 422, "role invalide ('chef')"},
        {"a password of 7 characters", "POST", "/api/users", json{{"username", "bob"}, {"password", "1234567"}}, 422,
            "at least 8 characters"},
        {"a user name of one letter", "POST", "/api/users", json{{"username", "b"}, {"password", "motdepasse1"}}, 422,
            "at least 2 characters"},
    };
    expect_refusals(admin, cases);
    Caller secretary = caller("secretariat");
    // The secretariat role lacks users.read, so the listing is refused, and the detail names that
    // permission.
    EXPECT_EQ(detail_of(secretary.get("/api/users")), "Permission refusée : users.read");
}

TEST_F(ApiUsers, AccountsAndRoles)
{
    // The two administrators guard each other against the last-administrator rules.
    Caller admin = caller("admin");
    const std::int64_t shop = support::add_boutique("Plateau").id;
    const JsonAnswer created = admin.post("/api/users",
        json{{"username", "Bob"}, {"password", "motdepasse1"}, {"role", "caissier"}, {"boutique_id", shop}});
    ASSERT_EQ(created.status, 201) << created.text;
    EXPECT_EQ(created.body["nom"], "Bob");
    EXPECT_FALSE(created.body.contains("hashed_password"));
    const std::int64_t bob = created.body["id"].get<std::int64_t>();

    // Names compare without regard to case, so lowercase bob collides with the stored Bob, and the
    // detail quotes the stored spelling.
    const JsonAnswer twice = admin.post("/api/users", json{{"username", "bob"}, {"password", "motdepasse1"}});
    EXPECT_EQ(twice.status, 400);
    EXPECT_EQ(detail_of(twice), "L'utilisateur 'Bob' existe déjà");

    const JsonAnswer changed = admin.patch(path(bob), json{{"actif", false}, {"phone", "0707"}});
    ASSERT_EQ(changed.status, 200) << changed.text;
    EXPECT_EQ(changed.body["actif"], false);
    EXPECT_EQ(changed.body["role"], "caissier");
    // Setting one's own role to the value it already holds is accepted, unlike the change refused
    // in the other test.
    EXPECT_EQ(admin.patch(path(admin.id), json{{"role", "admin"}}).status, 200) << "one's own role kept as admin";

    EXPECT_EQ(ids_of(admin.get("/api/users?boutique_id=" + std::to_string(shop))), std::vector<std::int64_t>{bob});
    const JsonAnswer active = admin.get("/api/users?only_active=true");
    // Bob was deactivated above, so the active filter leaves him out.
    EXPECT_EQ(active.body.size(), 2U) << "the default administrator and this one";

    const JsonAnswer roles = admin.get("/api/users/roles");
    ASSERT_EQ(roles.status, 200);
    // Six roles come back in a fixed order, super_admin first and caissier last. The first entry
    // is compared as exact serialized JSON, so its key order matters.
    ASSERT_EQ(roles.body.size(), 6U);
    EXPECT_EQ(roles.body[0].dump(),
        R"({"role":"super_admin","icon":"⚡","label":"Super-Administrateur","color":"#fbc02d"})");
    EXPECT_EQ(roles.body[5]["role"], "caissier");
}

} // namespace api_test
