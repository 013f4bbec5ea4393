#include "web/routes_patron.h"

#include <optional>
#include <string>

#include "core/formatting.h"
#include "services/boutique_service.h"
#include "services/owner_summary.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/render.h"
#include "web/router.h"
#include "web/values.h"

namespace web {

namespace {

std::string money(double amount)
{
    return core::format_amount(amount) + " F";
}

Values card_value(const owner_summary::RepairCard& card)
{
    Values value = object_of({{"reference", card.reference}, {"statut", card.statut}});
    value.set("client", optional_text(card.client));
    value.set("telephone", optional_text(card.telephone));
    value.set("appareil", optional_text(card.appareil));
    value.set("jours", card.jours ? Values{std::to_string(*card.jours)} : Values{false});
    value.set("montant", card.montant ? Values{money(*card.montant)} : Values{false});
    return value;
}

Values summary_value(const owner_summary::Summary& summary)
{
    Values data = object_of({{"genere_le", summary.genere_le}, {"encaisse", money(summary.jour.encaisse)},
        {"nb_paiements", std::to_string(summary.jour.nb_paiements)},
        {"ventes", owner_summary::count_words(summary.jour.ventes_nb, "vente", "ventes")},
        {"ventes_total", money(summary.jour.ventes_total)}, {"recues", std::to_string(summary.jour.recues)},
        {"livrees", std::to_string(summary.jour.livrees)},
        {"actives", std::to_string(summary.reparations.actives)},
        {"nb_pretes", std::to_string(summary.reparations.nb_pretes)},
        {"valeur_pretes", money(summary.reparations.valeur_pretes)},
        {"nb_retard", std::to_string(summary.reparations.nb_retard)},
        {"devis", owner_summary::count_words(summary.reparations.devis_nb, "devis", "devis")},
        {"devis_total", money(summary.reparations.devis_total)}, {"impayes_nb", std::to_string(summary.impayes_nb)},
        {"impayes_reste_du", money(summary.impayes_reste_du)}});
    Values methods = list_value();
    for (const owner_summary::MethodTotal& method : summary.jour.par_methode)
        append(methods, object_of({{"methode", method.methode}, {"total", money(method.total)}}));
    data.set("par_methode", methods);
    double best = 1.0;
    for (const owner_summary::DayTotal& day : summary.semaine)
        best = std::max(best, day.total);
    Values week = list_value();
    for (const owner_summary::DayTotal& day : summary.semaine)
        append(week, object_of({{"jour", day.jour.substr(8, 2) + "/" + day.jour.substr(5, 2)}, {"total", money(day.total)},
                         {"percent", std::to_string(static_cast<int>(day.total * 100 / best))}}));
    data.set("semaine", week);
    Values open = list_value();
    for (const owner_summary::OpenSession& session : summary.ouvertes) {
        Values value = object_of({{"reference", session.reference}, {"depuis", session.depuis},
            {"theorique", money(session.theorique)}, {"encaisse", money(session.encaisse)},
            {"depenses", money(session.depenses)}});
        value.set("boutique", optional_text(session.boutique));
        value.set("tenue_par", optional_text(session.tenue_par));
        append(open, std::move(value));
    }
    data.set("ouvertes", open);
    Values closed = list_value();
    for (const owner_summary::ClosedSession& session : summary.clotures) {
        Values value = object_of({{"reference", session.reference}, {"compte", money(session.compte)},
            {"ecart", (session.ecart > 0 ? "+" : "") + money(session.ecart)}});
        value.set("fermee_le", optional_text(session.fermee_le));
        value.set("fermee_par", optional_text(session.fermee_par));
        value.set("ecart_negatif", session.ecart < 0);
        append(closed, std::move(value));
    }
    data.set("clotures", closed);
    for (const auto& [name, cards] : {std::pair{"pretes", &summary.reparations.pretes},
             std::pair{"en_retard", &summary.reparations.en_retard}}) {
        Values list = list_value();
        for (const owner_summary::RepairCard& card : *cards)
            append(list, card_value(card));
        data.set(name, list);
    }
    Values alerts = list_value();
    for (const owner_summary::Alert& alert : summary.alertes)
        append(alerts, object_of({{"niveau", alert.niveau}, {"texte", alert.texte}}));
    data.set("alertes", alerts);
    return data;
}

Response show_summary(RequestContext& ctx)
{
    const records::User& user = ctx.signed_in_user();
    const std::optional<std::int64_t> shop = owner_summary::shown_shop(ctx.db(), user, ctx.query_int("boutique"));
    Values data = object_of({{"title", "Résumé patron"}});
    data.set("donnees", summary_value(owner_summary::resume(ctx.db(), shop)));
    data.set("boutique_id", shop ? Values{std::to_string(*shop)} : Values{false});
    // Only a user without a shop chooses one.
    data.set("boutiques", user.boutique_id ? list_value()
                                           : shop_choices(boutique_service::list_active_boutiques(ctx.db()),
                                               shop ? std::to_string(*shop) : ""));
    data.set("has_choice", !user.boutique_id);
    return render(ctx, "patron.html", std::move(data));
}

} // namespace

void register_patron_routes(Router& router)
{
    router.get("/patron", show_summary, require_role(owner_summary::ROLES, "patron"));
}

} // namespace web
