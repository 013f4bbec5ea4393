// ORVA: the small script every page shares. HTMX settings, the Cmd+K / Ctrl+K search palette, confirmations
// before destructive form posts, and the service worker that shows the offline page.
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

  window.orva = {openPalette: openPalette};
})();
