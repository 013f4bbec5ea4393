// The owner's summary refreshes its figures every minute from /api/patron/resume while the page is open, without
// reloading it, and says plainly when the figures could not be refreshed (network lost).
(function () {
  'use strict';

  const root = document.querySelector('[data-summary-url]');
  if (!root)
    return;
  const REFRESH_MS = 60000;
  const money = (amount) => Math.round(amount).toLocaleString('fr-FR').replace(/\s/g, ' ') + ' F';
  const count = (n, singular, plural) => n + ' ' + (n === 1 ? singular : plural);

  function setFigure(name, text) {
    root.querySelectorAll('[data-figure="' + name + '"]').forEach((element) => { element.textContent = text; });
  }

  function fillList(name, items, build) {
    const list = root.querySelector('[data-list="' + name + '"]');
    if (!list)
      return;
    list.replaceChildren(...items.map(build));
  }

  function item(className, ...children) {
    const li = document.createElement('li');
    if (className)
      li.className = className;
    li.append(...children);
    return li;
  }

  function show(data) {
    const day = data.jour;
    const repairs = data.reparations;
    setFigure('genere_le', data.genere_le);
    setFigure('encaisse', money(day.encaisse));
    setFigure('nb_paiements', String(day.nb_paiements));
    setFigure('ventes', count(day.ventes_nb, 'vente', 'ventes'));
    setFigure('ventes_total', money(day.ventes_total));
    setFigure('recues', String(day.recues));
    setFigure('livrees', String(day.livrees));
    setFigure('actives', String(repairs.actives));
    setFigure('nb_pretes', String(repairs.nb_pretes));
    setFigure('valeur_pretes', money(repairs.valeur_pretes));
    setFigure('nb_retard', String(repairs.nb_retard));
    setFigure('devis', count(repairs.devis_nb, 'devis', 'devis'));
    setFigure('devis_total', money(repairs.devis_total));
    setFigure('impayes_nb', String(data.impayes.nb));
    setFigure('impayes_reste_du', money(data.impayes.reste_du));
    fillList('alertes', data.alertes, (alert) => item('patron-alert patron-alert-' + alert.niveau, alert.texte));
    fillList('par_methode', day.par_methode, (method) => {
      const total = document.createElement('strong');
      total.textContent = money(method.total);
      const label = document.createElement('span');
      label.textContent = method.methode;
      return item('', label, ' ', total);
    });
    const best = Math.max(1, ...data.semaine.map((entry) => entry.total));
    fillList('semaine', data.semaine, (entry) => {
      const [, month, dayOfMonth] = entry.jour.split('-');
      const label = Object.assign(document.createElement('span'), {className: 'patron-day', textContent: dayOfMonth + '/' + month});
      const bar = Object.assign(document.createElement('span'), {className: 'patron-bar'});
      bar.style.setProperty('--share', Math.floor(entry.total * 100 / best) + '%');
      const total = Object.assign(document.createElement('span'), {className: 'patron-day-total', textContent: money(entry.total)});
      return item('', label, bar, total);
    });
  }

  function setStale(stale) {
    const banner = document.querySelector('.patron-stale');
    if (banner)
      banner.hidden = !stale;
    root.classList.toggle('is-stale', stale);
  }

  async function refresh() {
    try {
      const answer = await fetch(root.dataset.summaryUrl, {credentials: 'same-origin', cache: 'no-store'});
      if (!answer.ok)
        throw new Error(String(answer.status));
      show(await answer.json());
      setStale(false);
    } catch {
      setStale(true);
    }
  }

  setInterval(refresh, REFRESH_MS);
  window.addEventListener('online', refresh);
  window.addEventListener('offline', () => setStale(true));
})();
