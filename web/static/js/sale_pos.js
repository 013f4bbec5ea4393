// The point-of-sale screen. Typing in the search looks items up through /api/sales/components/search (after a short
// pause); ↓ and ↑ move through the answers and Enter adds the highlighted one. A barcode scanner types the code and
// Enter at once: the exact barcode match is added without waiting. Free lines (airtime, a quick service) take a
// label and a price. The cart lives in the hidden field lines_json, rewritten at each change, so that the form posts
// it like any other field and a refused cart comes back with the page.
(function () {
  'use strict';

  const DELAY_MS = 200;
  const LIMIT = 12;

  // "12 500": the amount rounded to a whole number, a blank between groups of three digits, as the pages write it.
  function amount(value) {
    const rounded = Math.round(Number(value) || 0);
    return String(rounded).replace(/\B(?=(\d{3})+(?!\d))/g, ' ');
  }

  function number(text) {
    const value = parseFloat(String(text).replace(',', '.'));
    return Number.isFinite(value) && value >= 0 ? value : 0;
  }

  function setUp(form) {
    const cartField = form.querySelector('[data-cart-field]');
    const query = form.querySelector('[data-pos-query]');
    const options = form.querySelector('[data-pos-results]');
    const status = form.querySelector('[data-pos-status]');
    const body = form.querySelector('[data-cart-lines]');
    const empty = form.querySelector('[data-cart-empty]');
    const template = form.querySelector('[data-line-template]');
    const discount = form.querySelector('[data-discount]');
    const payAmount = form.querySelector('[data-pay-amount]');
    const freeLabel = form.querySelector('[data-free-label]');
    const freePrice = form.querySelector('[data-free-price]');
    const text = form.dataset;
    let lines = [];
    const answers = window.orva.answerList(query, options);
    let found = [];
    let foundFor = null;
    let timer = null;
    let asked = 0;
    // The amount received follows the total until the cashier types another one (or empties it).
    let payFollowsTotal = payAmount.value === '';

    function say(message, isError) {
      status.textContent = message;
      status.classList.toggle('is-error', Boolean(isError));
    }

    // ---- The cart.

    function subtotal() {
      return lines.reduce(function (sum, line) { return sum + line.unit_price * line.quantity; }, 0);
    }

    function save() {
      cartField.value = JSON.stringify(lines.map(function (line) {
        return {component_id: line.component_id, label: line.label, unit_price: line.unit_price,
          quantity: line.quantity, reference: line.reference, stock: line.stock};
      }));
    }

    function showTotals() {
      const sub = subtotal();
      const total = Math.max(0, sub - number(discount.value));
      form.querySelector('[data-subtotal]').textContent = amount(sub);
      form.querySelector('[data-total]').textContent = amount(total);
      if (payFollowsTotal)
        payAmount.value = lines.length ? String(Math.round(total * 100) / 100) : '';
    }

    function lineRow(line, index) {
      const row = template.content.firstElementChild.cloneNode(true);
      row.querySelector('[data-line-label]').textContent = line.label;
      row.querySelector('[data-line-reference]').textContent = line.reference || '';
      const price = row.querySelector('[data-line-price]');
      price.value = String(line.unit_price);
      price.setAttribute('aria-label', price.getAttribute('aria-label') + ' : ' + line.label);
      price.addEventListener('input', function () {
        line.unit_price = number(price.value);
        row.querySelector('[data-line-total]').textContent = amount(line.unit_price * line.quantity);
        save();
        showTotals();
      });
      row.querySelector('[data-line-quantity]').textContent = String(line.quantity);
      row.querySelector('[data-line-total]').textContent = amount(line.unit_price * line.quantity);
      [['[data-line-less]', -1], ['[data-line-more]', 1]].forEach(function (step) {
        const button = row.querySelector(step[0]);
        button.setAttribute('aria-label', button.getAttribute('aria-label') + ' : ' + line.label);
        button.addEventListener('click', function () { changeQuantity(index, step[1], step[0]); });
      });
      const remove = row.querySelector('[data-line-remove]');
      remove.setAttribute('aria-label', remove.getAttribute('aria-label') + ' : ' + line.label);
      remove.addEventListener('click', function () {
        lines.splice(index, 1);
        render();
        query.focus();
      });
      return row;
    }

    function render(focusSelector, focusIndex) {
      body.replaceChildren.apply(body, lines.map(lineRow));
      empty.hidden = lines.length > 0;
      save();
      showTotals();
      if (focusSelector && body.children[focusIndex])
        body.children[focusIndex].querySelector(focusSelector).focus();
    }

    /// True when the stock allows that many of the item; the server checks again when the sale is rung up.
    function stockAllows(line, quantity) {
      if (line.component_id === null || line.stock === undefined || quantity <= line.stock)
        return true;
      say(text.short + ' : ' + line.label + ' (' + text.available + ' ' + line.stock + ')', true);
      return false;
    }

    function changeQuantity(index, step, focusSelector) {
      const line = lines[index];
      const quantity = line.quantity + step;
      if (quantity < 1 || !stockAllows(line, quantity))
        return;
      line.quantity = quantity;
      render(focusSelector, index);
    }

    function addItem(item) {
      const existing = lines.find(function (line) { return line.component_id === item.id; });
      const wanted = (existing ? existing.quantity : 0) + 1;
      const line = existing || {component_id: item.id, label: item.name, unit_price: Number(item.unit_price) || 0,
        quantity: 0, reference: item.reference, stock: item.quantity};
      line.stock = item.quantity;
      if (!stockAllows(line, wanted))
        return;
      line.quantity = wanted;
      if (!existing)
        lines.push(line);
      render();
      say(text.added + ' ' + item.name);
      query.value = '';
      answers.close();
    }

    function addFreeLine() {
      const label = freeLabel.value.trim();
      if (!label) {
        freeLabel.focus();
        return;
      }
      lines.push({component_id: null, label: label, unit_price: number(freePrice.value), quantity: 1});
      freeLabel.value = '';
      freePrice.value = '';
      render();
      say(text.added + ' ' + label);
      freeLabel.focus();
    }

    // ---- The search.

    function showOptions(items) {
      answers.show(items, function (item) { return 'pos-option-' + item.id; }, function (option, item) {
        option.classList.toggle('is-out', !item.in_stock);
        const name = document.createElement('strong');
        name.textContent = item.name;
        const detail = document.createElement('span');
        detail.className = 'muted';
        detail.textContent = amount(item.unit_price) + ' ' + text.currency + ' · ' + text.available + ' ' + item.quantity;
        option.append(name, detail);
      }, function (index) { addItem(items[index]); });
    }

    /// The items the text finds; a newer question makes an older answer void.
    async function lookUp(searched) {
      const ticket = ++asked;
      let items = [];
      try {
        const answer = await fetch('/api/sales/components/search?limit=' + LIMIT + '&q=' + encodeURIComponent(searched),
          {headers: {Accept: 'application/json'}, credentials: 'same-origin'});
        if (answer.status === 401) {
          window.location.href = '/login?next=' + encodeURIComponent('/sales/new');
          return null;
        }
        items = answer.ok ? (await answer.json()).results : [];
      } catch {
        say(text.offline, true);
      }
      if (ticket !== asked)
        return null;
      found = items;
      foundFor = searched;
      showOptions(items);
      if (!items.length && searched)
        say(text.notFound + ' : ' + searched, true);
      return items;
    }

    async function onEnter() {
      clearTimeout(timer);
      const searched = query.value.trim();
      if (!searched)
        return;
      const items = foundFor === searched ? found : await lookUp(searched);
      if (!items || !items.length)
        return;
      // A scan is an exact barcode: its item is added whatever was highlighted.
      const scanned = items.find(function (item) { return item.barcode === searched; });
      addItem(scanned || items[answers.active >= 0 ? answers.active : 0]);
    }

    query.addEventListener('input', function () {
      clearTimeout(timer);
      const searched = query.value.trim();
      if (!searched) {
        answers.close();
        return;
      }
      timer = setTimeout(function () { lookUp(searched); }, DELAY_MS);
    });
    query.addEventListener('keydown', function (event) {
      if (event.key === 'Enter') {
        event.preventDefault();  // Enter adds an item; it never sends the sale
        onEnter();
      } else if ((event.key === 'ArrowDown' || event.key === 'ArrowUp') && !options.hidden) {
        event.preventDefault();
        answers.move(event.key === 'ArrowDown' ? 1 : -1);
      } else if (event.key === 'Escape' && !options.hidden) {
        event.preventDefault();
        answers.close();
      }
    });
    query.addEventListener('blur', function () { setTimeout(answers.close, 150); });

    form.querySelector('[data-free-add]').addEventListener('click', addFreeLine);
    [freeLabel, freePrice].forEach(function (field) {
      field.addEventListener('keydown', function (event) {
        if (event.key === 'Enter') {
          event.preventDefault();
          addFreeLine();
        }
      });
    });
    discount.addEventListener('input', showTotals);
    payAmount.addEventListener('input', function () { payFollowsTotal = false; });

    form.addEventListener('submit', function (event) {
      if (lines.length)
        return;
      event.preventDefault();
      say(text.emptyCart, true);
      query.focus();
    });

    // A refused cart comes back in the field: show it again as it was.
    try {
      const kept = JSON.parse(cartField.value || '[]');
      if (Array.isArray(kept))
        lines = kept.filter(function (line) { return line && typeof line.label === 'string'; }).map(function (line) {
          return {component_id: line.component_id === undefined ? null : line.component_id, label: line.label,
            unit_price: number(line.unit_price), quantity: Math.max(1, parseInt(line.quantity, 10) || 1),
            reference: line.reference, stock: line.stock};
        });
    } catch {
      lines = [];
    }
    render();
  }

  document.addEventListener('DOMContentLoaded', function () {
    document.querySelectorAll('[data-pos]').forEach(setUp);
  });
})();
