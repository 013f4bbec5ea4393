// Keyboard use of live-search lists, for pages that mark their search box with data-list-nav="#results":
// ↓ from the box goes to the first row link, ↑ and ↓ move between row links (↑ from the first goes back to the
// box), "/" anywhere else returns to the box. After each live search the address keeps the searched text, so a
// reload or the back button shows the same list.
(function () {
  'use strict';

  function searchBox() {
    return document.querySelector('[data-list-nav]');
  }

  function rowLinks(box) {
    const results = document.querySelector(box.dataset.listNav);
    return results ? Array.from(results.querySelectorAll('a.row-link')) : [];
  }

  function isTyping(target) {
    const tag = (target.tagName || '').toLowerCase();
    return tag === 'input' || tag === 'textarea' || tag === 'select' || target.isContentEditable;
  }

  function moveFromBox(event, box) {
    if (event.key !== 'ArrowDown')
      return;
    const links = rowLinks(box);
    if (links.length) {
      event.preventDefault();
      links[0].focus();
    }
  }

  function moveBetweenRows(event, box, link) {
    const links = rowLinks(box);
    const index = links.indexOf(link);
    if (index < 0)
      return;
    event.preventDefault();
    if (event.key === 'ArrowDown' && index + 1 < links.length)
      links[index + 1].focus();
    else if (event.key === 'ArrowUp')
      (index > 0 ? links[index - 1] : box).focus();
  }

  document.addEventListener('keydown', function (event) {
    const box = searchBox();
    if (!box || event.ctrlKey || event.metaKey || event.altKey)
      return;
    if (event.target === box) {
      moveFromBox(event, box);
      return;
    }
    const link = event.target.closest && event.target.closest('a.row-link');
    if (link && (event.key === 'ArrowDown' || event.key === 'ArrowUp')) {
      moveBetweenRows(event, box, link);
      return;
    }
    if (event.key === '/' && !isTyping(event.target)) {
      event.preventDefault();
      box.focus();
      box.select();
    }
  });

  document.addEventListener('htmx:afterSwap', function (event) {
    const box = searchBox();
    if (!box || event.detail.target !== document.querySelector(box.dataset.listNav))
      return;
    const url = new URL(window.location.href);
    if (box.value.trim())
      url.searchParams.set(box.name, box.value);
    else
      url.searchParams.delete(box.name);
    window.history.replaceState(window.history.state, '', url);
  });

  // An autofocused box that already holds a search puts the caret after the text, ready to refine it.
  document.addEventListener('DOMContentLoaded', function () {
    const box = searchBox();
    if (box && document.activeElement === box)
      box.setSelectionRange(box.value.length, box.value.length);
  });
})();
