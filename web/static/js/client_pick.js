// The client picker of a form (_client_pick.html), made for the keyboard: typing looks clients up through
// /clients/picker, ↓ and ↑ move through the answers, Enter (or a click) keeps the highlighted client — the first one
// when none is highlighted — and moves on to the field named by data-client-next. "Effacer le client" brings the
// search back. A picker marked data-client-required (a repair's intake) keeps its form from being sent without a
// client; a counter sale's may stay empty.
(function () {
  'use strict';

  const DELAY_MS = 200;
  const LIMIT = 8;

  function setUp(pick) {
    const idField = pick.querySelector('[data-client-id]');
    const chosen = pick.querySelector('[data-client-chosen]');
    const finder = pick.querySelector('[data-client-finder]');
    const query = pick.querySelector('[data-client-query]');
    const options = pick.querySelector('[data-client-options]');
    const form = pick.closest('form');
    const answers = window.orva.answerList(query, options);
    let clients = [];
    let timer = null;
    let asked = 0;

    function show(found) {
      clients = found;
      answers.show(found, function (client) { return 'client-option-' + client.id; }, function (option, client) {
        const name = document.createElement('strong');
        name.textContent = client.name;
        option.appendChild(name);
        if (client.phone) {
          const phone = document.createElement('span');
          phone.className = 'mono muted';
          phone.textContent = client.phone;
          option.appendChild(phone);
        }
      }, keep);
    }

    function lookUp() {
      const ticket = ++asked;
      const url = '/clients/picker?limit=' + LIMIT + '&q=' + encodeURIComponent(query.value.trim());
      fetch(url, {headers: {'Accept': 'application/json'}, credentials: 'same-origin'})
        .then(function (answer) { return answer.ok ? answer.json() : []; })
        .then(function (found) {
          if (ticket === asked)  // an older answer arriving late must not replace a newer one
            show(found);
        })
        .catch(function () { show([]); });
    }

    function keep(index) {
      const client = clients[index];
      if (!client)
        return;
      idField.value = String(client.id);
      chosen.querySelector('[data-client-name]').textContent = client.name;
      chosen.querySelector('[data-client-phone]').textContent = client.phone || '';
      answers.close();
      finder.hidden = true;
      chosen.hidden = false;
      const next = pick.dataset.clientNext ? document.querySelector(pick.dataset.clientNext) : null;
      if (next)
        next.focus();
    }

    function onKey(event) {
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        if (options.hidden) {
          lookUp();
          return;
        }
        answers.move(event.key === 'ArrowDown' ? 1 : -1);
      } else if (event.key === 'Enter') {
        // Enter in the search keeps a client; it never sends a form that has none yet.
        event.preventDefault();
        if (!options.hidden && clients.length > 0)
          keep(answers.active >= 0 ? answers.active : 0);
      } else if (event.key === 'Escape' && !options.hidden) {
        event.preventDefault();
        answers.close();
      }
    }

    query.addEventListener('input', function () {
      clearTimeout(timer);
      timer = setTimeout(lookUp, DELAY_MS);
    });
    query.addEventListener('focus', function () {
      if (options.hidden)
        lookUp();
    });
    query.addEventListener('keydown', onKey);
    query.addEventListener('blur', function () { setTimeout(answers.close, 150); });

    pick.querySelector('[data-client-change]').addEventListener('click', function () {
      idField.value = '';
      chosen.hidden = true;
      finder.hidden = false;
      query.value = '';
      query.focus();
    });

    form.addEventListener('submit', function (event) {
      if (idField.value || !pick.hasAttribute('data-client-required'))
        return;
      event.preventDefault();
      finder.hidden = false;
      query.focus();
    });
  }

  document.addEventListener('DOMContentLoaded', function () {
    document.querySelectorAll('[data-client-pick]').forEach(setUp);
  });
})();
