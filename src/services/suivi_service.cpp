#include "services/suivi_service.h"

#include <algorithm>
#include <limits>
#include <map>

#include <openssl/crypto.h>

#include "core/formatting.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "db/session.h"
#include "db/values.h"
#include "records/boutique.h"
#include "records/repair.h"
#include "services/boutique_service.h"
#include "services/message_texts.h"
#include "services/repair_device.h"
#include "services/repair_service.h"
#include "services/suivi_whatsapp.h"

namespace suivi_service {

namespace {

std::string sha256_hex(std::string_view text)
{
    core::Sha256 digest;
    digest.update(text);
    return digest.hex();
}

/// A client whose stored number may be the caller's.
struct Candidate {
    std::int64_t id = 0;
    std::string phone;
    std::optional<std::string> prenom;
    std::string nom;
};

/// The number as the pre-selection reads it: without its blanks, "-", ".", "+", parentheses and "/".
std::string without_separators(std::string_view phone)
{
    std::string kept;
    for (const char c : phone)
        if (std::string_view(" -.+()/").find(c) == std::string_view::npos)
            kept += c;
    return kept;
}

/// Clients whose number, written without its separators, ends with the key's last 8 digits, in storage order: the
/// database narrows, meme_numero decides. The database looks for those digits in order with anything between them
/// ("%0%7%1%2%3%4%5%6%", a pattern of digits and wildcards only), a wider net than the rule that is cheap to cast:
/// rewriting every stored number in SQL cost about twenty times as much on 50 000 clients.
std::vector<Candidate> candidates(db::Session& session, std::string_view key)
{
    const std::string_view last_digits = key.substr(key.size() - MIN_KEY_DIGITS);
    std::string pattern;
    for (const char digit : last_digits)
        pattern += std::string("%") + digit;
    SQLite::Statement query =
        session.prepare("SELECT id, phone, prenom, nom FROM clients WHERE phone LIKE :pattern ORDER BY id");
    db::bind(query, ":pattern", pattern + "%");
    std::vector<Candidate> found;
    while (query.executeStep()) {
        Candidate client{.id = query.getColumn(0).getInt64(), .phone = db::read_text(query.getColumn(1)),
            .prenom = db::read_optional_text(query.getColumn(2)), .nom = db::read_text(query.getColumn(3))};
        if (without_separators(client.phone).ends_with(last_digits))
            found.push_back(std::move(client));
    }
    return found;
}

/// The repairs of those clients, newest first, only the one of that reference when one is given.
std::vector<records::Repair> repairs_of(db::Session& session, const std::vector<Candidate>& clients,
    const std::optional<std::string>& reference)
{
    std::vector<records::Repair> repairs;
    for (const Candidate& client : clients) {
        repair_service::RepairFilter filter{.client_id = client.id, .limit = std::numeric_limits<int>::max()};
        if (reference)
            filter.search = *reference;  // narrows the rows; equality decides below
        for (records::Repair& repair : repair_service::list_repairs(session, filter))
            if (!reference || repair.reference == *reference)
                repairs.push_back(std::move(repair));
    }
    std::sort(repairs.begin(), repairs.end(), [](const records::Repair& a, const records::Repair& b) {
        return a.created_at != b.created_at ? a.created_at > b.created_at : a.id > b.id;
    });
    if (repairs.size() > MAX_REPARATIONS)
        repairs.resize(MAX_REPARATIONS);
    return repairs;
}

/// A stored "YYYY-MM-DD" as DD/MM/YYYY; a text written otherwise by other means is passed on as it is.
std::string day_text(const std::string& stored)
{
    const std::optional<std::chrono::sys_days> day = core::parse_day(core::trim(stored));
    return day ? core::format_day(core::DateTime(*day)) : stored;
}

std::optional<std::string> day_of(const std::optional<core::DateTime>& moment)
{
    return moment ? std::optional(core::format_day(*moment)) : std::nullopt;
}

RepairState state_of(const records::Repair& repair, const std::optional<records::Boutique>& shop)
{
    const bool quote = repair.status == "devis";
    return RepairState{
        .reference = repair.reference,
        .statut = repair.status,
        .statut_libelle = std::string(core::label_of(repair.status, core::PUBLIC_STATUS_LABELS)),
        .appareil = repair_service::device_text(repair),
        .panne_declaree = repair.problem_desc,
        .depose_le = core::format_day(repair.created_at),
        .terminee_le = day_of(repair.completed_at),
        .devis_montant = quote ? repair.estimated_cost : std::nullopt,
        .devis_valable_jusqu_au =
            quote && repair.devis_valid_until ? std::optional(day_text(*repair.devis_valid_until)) : std::nullopt,
        .devis_accepte_le = day_of(repair.devis_accepted_at),
        .boutique = shop ? std::optional(shop->nom) : std::nullopt,
        .boutique_telephone = shop ? shop->telephone : std::nullopt,
    };
}

} // namespace

std::string cle_telephone(std::string_view number)
{
    const std::string digits = message_texts::digits_of(number);
    if (digits.size() < MIN_KEY_DIGITS)
        return {};
    return digits.size() > MAX_KEY_DIGITS ? digits.substr(digits.size() - MAX_KEY_DIGITS) : digits;
}

bool meme_numero(std::string_view first_key, std::string_view second_key)
{
    if (first_key.empty() || second_key.empty())
        return false;
    const std::size_t n = std::min(first_key.size(), second_key.size());
    return first_key.substr(first_key.size() - n) == second_key.substr(second_key.size() - n);
}

Door check_token(const std::optional<std::string>& presented)
{
    const std::string token = suivi_whatsapp::jeton();
    if (token.empty())
        return Door::Closed;
    if (!presented)
        return Door::Refused;
    // Digests of equal length, compared in constant time: neither the bytes nor the length of the token leak.
    const std::string expected = sha256_hex(token);
    const std::string given = sha256_hex(*presented);
    return CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0 ? Door::Open : Door::Refused;
}

core::Outcome<Suivi> suivi(db::Session& session, std::string_view telephone,
    std::optional<std::string_view> reference)
{
    const std::string key = cle_telephone(telephone);
    if (key.empty())
        return core::refuse<Suivi>("Numéro de téléphone inexploitable");
    std::vector<Candidate> clients = candidates(session, key);
    std::erase_if(clients, [&](const Candidate& client) { return !meme_numero(cle_telephone(client.phone), key); });
    if (clients.empty())
        return core::accept(Suivi{});
    const Candidate& principal = clients.front();
    Suivi found{.client_connu = true,
        .prenom = principal.prenom && !principal.prenom->empty() ? *principal.prenom : principal.nom};
    std::optional<std::string> wanted = core::to_upper_ascii(core::trim(reference.value_or("")));
    if (wanted->empty())
        wanted.reset();  // an empty reference asks for no particular repair
    std::map<std::int64_t, std::optional<records::Boutique>> shops;
    for (const records::Repair& repair : repairs_of(session, clients, wanted)) {
        std::optional<records::Boutique> shop;
        if (repair.boutique_id) {
            auto [it, added] = shops.try_emplace(*repair.boutique_id);
            if (added)
                it->second = boutique_service::find_boutique(session, *repair.boutique_id);
            shop = it->second;
        }
        found.reparations.push_back(state_of(repair, shop));
    }
    return core::accept(std::move(found));
}

} // namespace suivi_service
