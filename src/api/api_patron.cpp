/*
 * Turns the owner's summary into JSON and serves it. resume picks the shop through
 * owner_summary::shown_shop from the user and the optional "boutique" query value, then builds the
 * summary. summary_json writes it under the French keys that the page reads, turning each list
 * through list_json and each absent optional into null. The route is limited by web::require_role
 * over owner_summary::ROLES with "patron", and its answer forbids caching.
 */
#include "api/api_patron.h"

#include "web/context.h"
#include "web/guards.h"
#include "web/router.h"

namespace api {

namespace {

Json optional_json(const std::optional<std::string>& value)
{
    // An absent value becomes JSON null, so its key is always written.
    return value ? Json(*value) : Json(nullptr);
}

// One repair card with its seven keys; missing client details, days or amount become null rather
// than being left out.
Json card_json(const owner_summary::RepairCard& card)
{
    return {{"reference", card.reference}, {"client", optional_json(card.client)},
        {"telephone", optional_json(card.telephone)}, {"appareil", optional_json(card.appareil)},
        {"statut", card.statut}, {"jours", card.jours ? Json(*card.jours) : Json(nullptr)},
        {"montant", card.montant ? Json(*card.montant) : Json(nullptr)}};
}

// Turns each item through to_json in order; an empty vector gives [] rather than null.
template <class Item, class ToJson>
Json list_json(const std::vector<Item>& items, ToJson to_json)
{
    Json list = Json::array();
    for (const Item& item : items)
        list.push_back(to_json(item));
    return list;
}

web::Response resume(web::RequestContext& ctx)
{
    const std::optional<std::int64_t> shop =
        owner_summary::shown_shop(ctx.db(), ctx.signed_in_user(), ctx.query_int("boutique"));
    web::Response answer = json(summary_json(owner_summary::resume(ctx.db(), shop)));
    // "no-store" keeps browsers and proxies from holding a copy, so each load shows the figures as
    // they are now.
    answer.set_header("Cache-Control", "no-store");
    return answer;
}

} // namespace

// Groups the summary as jour, semaine, caisses (open and closed sessions), reparations, impayes
// and alertes; the two unpaid counters are flattened into nb and reste_du.
Json summary_json(const owner_summary::Summary& summary)
{
    const owner_summary::Today& today = summary.jour;
    const owner_summary::Repairs& repairs = summary.reparations;
    return {{"genere_le", summary.genere_le},
        {"jour", {{"encaisse", today.encaisse},
                     {"par_methode", list_json(today.par_methode, [](const owner_summary::MethodTotal& m) {
                          return Json{{"methode", m.methode}, {"total", m.total}};
                      })},
                     {"nb_paiements", today.nb_paiements}, {"ventes_nb", today.ventes_nb},
                     {"ventes_total", today.ventes_total}, {"recues", today.recues}, {"livrees", today.livrees}}},
        {"semaine", list_json(summary.semaine, [](const owner_summary::DayTotal& d) {
             return Json{{"jour", d.jour}, {"total", d.total}};
         })},
        {"caisses", {{"ouvertes", list_json(summary.ouvertes, [](const owner_summary::OpenSession& s) {
                         return Json{{"reference", s.reference}, {"boutique", optional_json(s.boutique)},
                             {"tenue_par", optional_json(s.tenue_par)}, {"depuis", s.depuis},
                             {"ouverte_depuis_h", s.ouverte_depuis_h}, {"fond", s.fond}, {"theorique", s.theorique},
                             {"encaisse", s.encaisse}, {"depenses", s.depenses}};
                     })},
                        {"clotures", list_json(summary.clotures, [](const owner_summary::ClosedSession& s) {
                             return Json{{"reference", s.reference}, {"boutique", optional_json(s.boutique)},
                                 {"fermee_par", optional_json(s.fermee_par)}, {"fermee_le", optional_json(s.fermee_le)},
                                 {"theorique", s.theorique}, {"compte", s.compte}, {"ecart", s.ecart}};
                         })}}},
        {"reparations", {{"actives", repairs.actives}, {"pretes", list_json(repairs.pretes, card_json)},
                            {"nb_pretes", repairs.nb_pretes}, {"valeur_pretes", repairs.valeur_pretes},
                            {"en_retard", list_json(repairs.en_retard, card_json)}, {"nb_retard", repairs.nb_retard},
                            {"devis_nb", repairs.devis_nb}, {"devis_total", repairs.devis_total}}},
        {"impayes", {{"nb", summary.impayes_nb}, {"reste_du", summary.impayes_reste_du}}},
        {"alertes", list_json(summary.alertes, [](const owner_summary::Alert& a) {
             return Json{{"niveau", a.niveau}, {"texte", a.texte}};
         })}};
}

void register_patron_routes(web::Router& router)
{
    router.get("/api/patron/resume", resume, web::require_role(owner_summary::ROLES, "patron"));
}

} // namespace api
