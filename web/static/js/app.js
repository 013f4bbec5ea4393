// ORVA: the small script every page shares. HTMX settings, the Cmd+K / Ctrl+K search palette, confirmations
// before destructive form posts, the list of answers of search boxes, and the service worker that shows the offline
// page.
(function () {
  'use strict';

  const staticVersion = document.documentElement.dataset.staticV || '';

  // ---- HTMX
  function configureHtmx() {
    if (!window.htmx)
      return;
    // Pages hold customers' data: keep no copy of them in the browser's local storage.
    window.htmx.config.historyCacheSize = 0;
    window.htmx.config.defaultSwapStyle = 'innerHTML';
    window.htmx.config.selfRequestsOnly = true;
  }

  // An expired session answers a fragment request with the sign-in page: load that page whole instead of
  // swapping it into a corner of the current one.
  document.addEventListener('htmx:beforeSwap', function (event) {
    const xhr = event.detail.xhr;
    if (xhr && xhr.responseURL && new URL(xhr.responseURL).pathname === '/login') {
      event.detail.shouldSwap = false;
      window.location.href = xhr.responseURL;
    }
  });

  // ---- Search palette
  function palette() {
    return document.getElementById('palette');
  }

  function openPalette() {
    const dialog = palette();
    if (!dialog || dialog.open)
      return;
    dialog.showModal();
    const input = dialog.querySelector('input[name="q"]');
    if (input) {
      input.focus();
      input.select();
    }
  }

  function isMac() {
    return /Mac|iPhone|iPad/.test(navigator.platform || navigator.userAgent);
  }

  // ↓ from the search box goes to the first hit, ↑ and ↓ move between hits, ↑ from the first goes back to the box;
  // Enter on a hit follows its link.
  function moveInPalette(event, dialog) {
    const input = dialog.querySelector('input[name="q"]');
    const hits = Array.from(dialog.querySelectorAll('#palette-results a'));
    const index = hits.indexOf(document.activeElement);
    let target = null;
    if (event.key === 'ArrowDown')
      target = document.activeElement === input ? hits[0] : hits[index + 1];
    else if (index >= 0)
      target = index === 0 ? input : hits[index - 1];
    if (target) {
      event.preventDefault();
      target.focus();
    }
  }

  document.addEventListener('keydown', function (event) {
    if ((event.metaKey || event.ctrlKey) && !event.altKey && event.key.toLowerCase() === 'k') {
      if (!palette())
        return;
      event.preventDefault();
      openPalette();
      return;
    }
    const dialog = palette();
    if (dialog && dialog.open && (event.key === 'ArrowDown' || event.key === 'ArrowUp'))
      moveInPalette(event, dialog);
  });

  document.addEventListener('click', function (event) {
    if (event.target.closest('[data-palette-open]')) {
      event.preventDefault();
      openPalette();
      return;
    }
    const dialog = palette();
    if (dialog && dialog.open && event.target === dialog)  // a click on the backdrop
      dialog.close();
  });

  document.addEventListener('submit', function (event) {
    const form = event.target;
    // The palette searches as one types; Enter opens the first hit instead of leaving the page.
    if (form.closest('#palette')) {
      event.preventDefault();
      const first = document.querySelector('#palette-results a');
      if (first)
        window.location.href = first.href;
      return;
    }
    const question = form.getAttribute('data-confirm');
    if (question && !window.confirm(question))
      event.preventDefault();
  });

  // ---- Search boxes with their list of answers (an input of role "combobox" and its "listbox"): the client picker
  // and the counter's item search open and close the list and move its highlighted answer the same way, and tell
  // screen readers which answer is highlighted.
  function answerList(input, list) {
    const box = {active: -1};
    box.highlight = function (index) {
      box.active = index;
      Array.from(list.children).forEach(function (option, i) {
        option.setAttribute('aria-selected', String(i === index));
      });
      if (index >= 0) {
        input.setAttribute('aria-activedescendant', list.children[index].id);
        list.children[index].scrollIntoView({block: 'nearest'});
      } else {
        input.removeAttribute('aria-activedescendant');
      }
    };
    box.close = function () {
      list.hidden = true;
      input.setAttribute('aria-expanded', 'false');
      box.highlight(-1);
    };
    /// One option per item, `fill` writing its content; pressing one calls `choose` with its position. The first
    /// answer is highlighted.
    box.show = function (items, idOf, fill, choose) {
      list.replaceChildren();
      items.forEach(function (item, i) {
        const option = document.createElement('li');
        option.id = idOf(item);
        option.setAttribute('role', 'option');
        option.setAttribute('aria-selected', 'false');
        option.className = 'client-option';
        fill(option, item);
        option.addEventListener('mousedown', function (event) {
          event.preventDefault();  // keeps the focus in the search box
          choose(i);
        });
        list.appendChild(option);
      });
      const open = items.length > 0;
      list.hidden = !open;
      input.setAttribute('aria-expanded', String(open));
      box.highlight(open ? 0 : -1);
    };
    /// ↓ (+1) or ↑ (-1) within the answers shown.
    box.move = function (step) {
      box.highlight(Math.max(0, Math.min(list.children.length - 1, box.active + step)));
    };
    return box;
  }

  // ---- Service worker (served from the root so that it may answer for every page)
  function registerServiceWorker() {
    if (!('serviceWorker' in navigator))
      return;
    navigator.serviceWorker.register('/sw.js?v=' + encodeURIComponent(staticVersion), {scope: '/'})
      .catch(function () { /* No offline page then; the application works the same. */ });
  }

  document.addEventListener('DOMContentLoaded', function () {
    configureHtmx();
    if (isMac())
      document.querySelectorAll('.search-trigger kbd').forEach(function (kbd) { kbd.textContent = '⌘ K'; });
  });
  window.addEventListener('load', registerServiceWorker);

  window.orva = {openPalette: openPalette, answerList: answerList};
})();
