// The intake form's client picker, made for the keyboard: typing looks clients up through /clients/picker,
// ↓ and ↑ move through the answers, Enter (or a click) keeps the highlighted client — the first one when none is
// highlighted — and moves on to the device. "Effacer le client" brings the search back.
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
    let clients = [];
    let active = -1;
    let timer = null;
    let asked = 0;

    function close() {
      options.hidden = true;
      query.setAttribute('aria-expanded', 'false');
      query.removeAttribute('aria-activedescendant');
      active = -1;
    }

    function highlight(index) {
      active = index;
      Array.from(options.children).forEach(function (option, i) {
        option.setAttribute('aria-selected', String(i === index));
      });
      if (index >= 0) {
        query.setAttribute('aria-activedescendant', options.children[index].id);
        options.children[index].scrollIntoView({block: 'nearest'});
      } else {
        query.removeAttribute('aria-activedescendant');
      }
    }

    function show(found) {
      clients = found;
      options.replaceChildren();
      found.forEach(function (client, i) {
        const option = document.createElement('li');
        option.id = 'client-option-' + client.id;
        option.setAttribute('role', 'option');
        option.setAttribute('aria-selected', 'false');
        option.className = 'client-option';
        const name = document.createElement('strong');
        name.textContent = client.name;
        option.appendChild(name);
        if (client.phone) {
          const phone = document.createElement('span');
          phone.className = 'mono muted';
          phone.textContent = client.phone;
          option.appendChild(phone);
        }
        option.addEventListener('mousedown', function (event) {
          event.preventDefault();  // keeps the focus in the box until the client is kept
          keep(i);
        });
        options.appendChild(option);
      });
      const open = found.length > 0;
      options.hidden = !open;
      query.setAttribute('aria-expanded', String(open));
      highlight(open ? 0 : -1);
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
      close();
      finder.hidden = true;
      chosen.hidden = false;
      const next = form.querySelector('[name="device_brand"]');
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
        const step = event.key === 'ArrowDown' ? 1 : -1;
        highlight(Math.max(0, Math.min(clients.length - 1, active + step)));
      } else if (event.key === 'Enter') {
        // Enter in the search keeps a client; it never sends a form that has none yet.
        event.preventDefault();
        if (!options.hidden && clients.length > 0)
          keep(active >= 0 ? active : 0);
      } else if (event.key === 'Escape' && !options.hidden) {
        event.preventDefault();
        close();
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
    query.addEventListener('blur', function () { setTimeout(close, 150); });

    pick.querySelector('[data-client-change]').addEventListener('click', function () {
      idField.value = '';
      chosen.hidden = true;
      finder.hidden = false;
      query.value = '';
      query.focus();
    });

    form.addEventListener('submit', function (event) {
      if (idField.value)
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
