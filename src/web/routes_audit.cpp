#include "web/routes_audit.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "services/audit.h"
#include "services/user_service.h"
#include "web/admin_views.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/render.h"
#include "web/router.h"

namespace web {

namespace {

using namespace std::chrono_literals;

constexpr int PAGE_SIZE = 50;
constexpr const char* DEFAULT_PERIOD = "7d";

/// Each period and how far back it reaches; "all" has no limit.
const std::map<std::string, std::optional<std::chrono::hours>> PERIODS = {
    {"24h", 24h}, {"7d", 7 * 24h}, {"30d", 30 * 24h}, {"all", std::nullopt}};

/// Any other period counts as the default one.
std::string chosen_period(const RequestContext& ctx)
{
    const std::string period = ctx.query("period").value_or(DEFAULT_PERIOD);
    return PERIODS.contains(period) ? period : DEFAULT_PERIOD;
}

/// A filter left empty in the form counts as not given.
std::optional<std::string> given_query(const RequestContext& ctx, std::string_view name)
{
    std::optional<std::string> value = ctx.query(name);
    if (value && value->empty())
        return std::nullopt;
    return value;
}

/// The authors of the entries shown, taken from the accounts already loaded for the user filter.
std::map<std::int64_t, records::User> authors_of(const std::vector<records::AuditLog>& logs,
    const std::vector<records::User>& accounts)
{
    std::unordered_map<std::int64_t, const records::User*> by_id;
    for (const records::User& account : accounts)
        by_id.emplace(account.id, &account);
    std::map<std::int64_t, records::User> users;
    for (const records::AuditLog& log : logs)
        if (const auto found = log.user_id ? by_id.find(*log.user_id) : by_id.end(); found != by_id.end())
            users.emplace(found->first, *found->second);
    return users;
}

Response show_journal(RequestContext& ctx)
{
    const std::int64_t requested_page = ctx.query_int("page", 1).value_or(1);
    AuditPage page{.period = chosen_period(ctx), .action_filter = ctx.search_text("action")};
    if (given_query(ctx, "user_id"))
        page.user_filter = ctx.query_int("user_id");
    const std::optional<std::chrono::hours> reach = PERIODS.at(page.period);
    const audit::LogFilter filter{.user_id = page.user_filter,
        .action_prefix = page.action_filter.empty() ? std::nullopt : std::optional(page.action_filter),
        .since = reach ? std::optional(core::now_utc() - *reach) : std::nullopt};

    page.total = audit::count_logs(ctx.db(), filter);
    page.pages = std::max<std::int64_t>(1, (page.total + PAGE_SIZE - 1) / PAGE_SIZE);
    page.page = std::min(requested_page, page.pages);
    page.page_size = PAGE_SIZE;
    page.logs = audit::list_logs(ctx.db(), filter, PAGE_SIZE, static_cast<int>((page.page - 1) * PAGE_SIZE));
    page.all_users = user_service::list_users(ctx.db());
    page.users = authors_of(page.logs, page.all_users);
    return render(ctx, "audit_log.html", page.to_data());
}

} // namespace

void register_audit_routes(Router& router)
{
    router.get("/admin/audit", show_journal, require_module("settings", "read"));
}

} // namespace web
