#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <utility>

#include "records/user.h"

// Shop scoping: staff attached to a shop see only that shop's records; the owner (no shop), the publisher
// ("super_admin") and records of no shop are unrestricted.
//
// How a record type takes part: beside the service that owns it, declare in namespace `records` (so that
// argument-dependent lookup finds it from these templates) one function
//
//     scoping::ShopLinks shop_links(const records::Invoice& invoice);
//
// that fills the record's own shop id and, for a record that has none of its own, the shop ids of the related
// records that can lend it one (the query that loads the record reads them, with a join for example). Then
// `boutique_of`, `is_allowed` and `visible` accept that record, a pointer to it and an optional of it.
namespace scoping {

using ShopId = std::optional<std::int64_t>;

/// A record's own shop and the shops of its related records. An absent relation and a relation with no shop
/// are the same thing here: neither gives a shop.
struct ShopLinks {
    ShopId own;
    ShopId repair;
    ShopId invoice;
    ShopId sale;
    ShopId cash_session;
    ShopId client;
};

template <class Record>
concept Scoped = requires(const Record& record) {
    { shop_links(record) } -> std::same_as<ShopLinks>;
};

/// The shop a record belongs to: its own shop when set; else the first of its related repair, invoice, sale,
/// cash session and client that has a shop (one level only); else none.
ShopId boutique_of(const ShopLinks& links);

/// May this user see and change a record with these links? Refused only when both the user and the record carry
/// a shop and the shops differ; "super_admin" is never refused.
bool is_allowed(const records::User& user, const ShopLinks& links);

/// The shop to use for a list query: the requested one for "super_admin" and for a user of no shop, the user's
/// own shop otherwise, whatever was requested.
ShopId effective_boutique(const records::User& user, ShopId requested);

template <Scoped Record>
ShopId boutique_of(const Record& record)
{
    return boutique_of(shop_links(record));
}

/// No record: none.
template <Scoped Record>
ShopId boutique_of(const Record* record)
{
    return record == nullptr ? ShopId{} : boutique_of(*record);
}

template <Scoped Record>
ShopId boutique_of(const std::optional<Record>& record)
{
    return record ? boutique_of(*record) : ShopId{};
}

template <Scoped Record>
bool is_allowed(const records::User& user, const Record& record)
{
    return is_allowed(user, shop_links(record));
}

/// No record: allowed.
template <Scoped Record>
bool is_allowed(const records::User& user, const Record* record)
{
    return record == nullptr || is_allowed(user, *record);
}

template <Scoped Record>
bool is_allowed(const records::User& user, const std::optional<Record>& record)
{
    return !record || is_allowed(user, *record);
}

/// The record when the user may see it, otherwise null: a record of another shop is then handled exactly like a
/// missing one, so the answer does not reveal that the id exists elsewhere.
template <Scoped Record>
const Record* visible(const records::User& user, const Record& record)
{
    return is_allowed(user, record) ? &record : nullptr;
}

template <Scoped Record>
std::optional<Record> visible(const records::User& user, std::optional<Record> record)
{
    if (record && !is_allowed(user, *record))
        return std::nullopt;
    return record;
}

/// Routes hold the signed-in user as an optional: nobody signed in sees no business record.
template <Scoped Record>
const Record* visible(const std::optional<records::User>& user, const Record& record)
{
    return user ? visible(*user, record) : nullptr;
}

template <Scoped Record>
std::optional<Record> visible(const std::optional<records::User>& user, std::optional<Record> record)
{
    if (!user)
        return std::nullopt;
    return visible(*user, std::move(record));
}

} // namespace scoping
