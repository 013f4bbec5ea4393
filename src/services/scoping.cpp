#include "services/scoping.h"

#include <initializer_list>

#include "services/permissions.h"

namespace scoping {

using permissions::SUPER_ADMIN;

ShopId boutique_of(const ShopLinks& links)
{
    if (links.own)
        return links.own;
    for (const ShopId& related : {links.repair, links.invoice, links.sale, links.cash_session, links.client})
        if (related)
            return related;
    return std::nullopt;
}

bool is_allowed(const records::User& user, const ShopLinks& links)
{
    if (user.role == SUPER_ADMIN || !user.boutique_id)
        return true;
    const ShopId shop = boutique_of(links);
    return !shop || *shop == *user.boutique_id;
}

ShopId effective_boutique(const records::User& user, ShopId requested)
{
    if (user.role == SUPER_ADMIN || !user.boutique_id)
        return requested;
    return user.boutique_id;
}

} // namespace scoping
