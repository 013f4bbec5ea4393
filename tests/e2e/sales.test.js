// The counter in a real browser: the till is opened, a case is scanned (its barcode typed at once, then Enter, as a
// scanner does) and a free line of airtime is added, the customer pays cash at once, and the sale is found again
// from its reference typed in lower case. Screenshots go to ORVA_SCREENSHOT_DIR.
//
//   ORVA_BIN=build/orva ORVA_SCREENSHOT_DIR=/tmp/shots node --test tests/e2e/sales.test.js
'use strict';

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {PHONE, assertFitsPhone, startWorkshop, screenshot, signInAsAdmin} = require('./support/workshop');

const BARCODE = '6001234500011';

let workshop;
let page;
let saleUrl;
let reference;

/// The cart as "label × quantity at price = total" lines.
function cartRows() {
  return page.$$eval('[data-cart-lines] tr', (rows) => rows.map((row) => {
    const cell = (name) => row.querySelector(`[data-line-${name}]`);
    return `${cell('label').textContent} × ${cell('quantity').textContent} at ${cell('price').value} = ` +
      cell('total').textContent;
  }));
}

async function text(selector) {
  return (await page.textContent(selector)).replace(/\s+/g, ' ').trim();
}

function addComponent(ref, name, quantity, price, barcode) {
  workshop.sql('INSERT INTO components (reference, name, quantity, unit_price, stock_alert_threshold, barcode, actif, ' +
    `created_at, updated_at) VALUES ('${ref}', '${name}', ${quantity}, ${price}, 0, ${barcode ? `'${barcode}'` : 'NULL'}, ` +
    "1, '2026-01-05 08:00:00.000000', '2026-01-05 08:00:00.000000')");
}

before(async () => {
  workshop = await startWorkshop();
  page = await workshop.context.newPage();
  page.on('dialog', (dialog) => dialog.accept());
  await signInAsAdmin(page, workshop.baseUrl);
  addComponent('COQ-A14', 'Coque Galaxy A14', 5, 2500, BARCODE);
  addComponent('CAB-USBC', 'Câble USB-C', 8, 1500, null);
  addComponent('CHG-20W', 'Chargeur 20 W', 3, 6000, null);
  await page.goto(workshop.baseUrl + '/cash');
  await page.fill('#opening_amount', '10000');
  await Promise.all([page.waitForURL(/\/cash\/sessions\/\d+$/), page.click('form[action="/cash/open"] button')]);
});

after(async () => {
  if (workshop)
    await workshop.stop();
});

test('the screen searches as one types: arrows choose, Enter adds, buttons change the quantity', async () => {
  await page.goto(workshop.baseUrl + '/sales/new');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'pos-query', 'the search has the focus');
  await page.type('#pos-query', 'c');
  await page.waitForSelector('#pos-results:not([hidden]) li');
  assert.equal(await page.$$eval('#pos-results li', (items) => items.length), 3);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  // Most in stock first: the cable, then the case; ↓ chose the second.
  assert.deepEqual(await cartRows(), ['Coque Galaxy A14 × 1 at 2500 = 2 500']);
  await page.click('[data-line-more]');
  assert.deepEqual(await cartRows(), ['Coque Galaxy A14 × 2 at 2500 = 5 000']);
  assert.equal(await text('[data-total]'), '5 000');
  await page.click('[data-line-remove]');
  assert.deepEqual(await cartRows(), []);
  assert.equal(await page.isVisible('[data-cart-empty]'), true);
});

test('a scanned item and a free line are rung up and paid cash at once', async () => {
  await page.goto(workshop.baseUrl + '/sales/new');
  // A scanner types the code in a burst and ends with Enter: the item goes into the cart without a choice.
  await page.focus('#pos-query');
  await page.keyboard.type(BARCODE);
  await page.keyboard.press('Enter');
  await page.waitForSelector('[data-cart-lines] tr');
  assert.equal(await page.inputValue('#pos-query'), '', 'the search is ready for the next scan');
  await page.fill('#free-label', 'Crédit Orange 1000');
  await page.fill('#free-price', '1000');
  await page.press('#free-price', 'Enter');
  assert.deepEqual(await cartRows(), ['Coque Galaxy A14 × 1 at 2500 = 2 500', 'Crédit Orange 1000 × 1 at 1000 = 1 000']);
  assert.equal(await text('[data-total]'), '3 500');
  assert.equal(await page.inputValue('#pay-amount'), '3500', 'the total is proposed');
  assert.equal(await page.isChecked('input[name="pay_method"][value="cash"]'), true);
  await screenshot(page, 'sale-new.png');

  await Promise.all([page.waitForURL(/\/sales\/\d+$/), page.click('[data-pos-submit]')]);
  saleUrl = page.url();
  reference = await text('h1');
  assert.match(reference, /^TKT-[A-Z0-9]{4}$/);
  assert.match(await text('.page-subtitle'), /Payée/);
  assert.equal(await text('[data-figure="remaining"]'), '0 FCFA');
  const lines = await page.$$eval('[aria-labelledby="lines-title"] tbody tr',
    (rows) => rows.map((row) => row.innerText.replace(/\s+/g, ' ').trim()));
  assert.deepEqual(lines, ['Coque Galaxy A14 COQ-A14 1 2 500 2 500', 'Crédit Orange 1000 1 1 000 1 000']);
  assert.match(await text('[aria-labelledby="payments-title"] tbody'), /3 500 FCFA Espèces/);
  assert.equal(workshop.sql(`SELECT quantity FROM components WHERE reference = 'COQ-A14'`), '4');
  await screenshot(page, 'sale-detail.png');

  // Printed at once in download mode: the ticket is there to download, and its preview shows the receipt.
  const [ticket] = await Promise.all([page.waitForEvent('download'), page.click('a[href$="/receipt.bin"]')]);
  assert.equal(ticket.suggestedFilename(), `ticket_${reference}.bin`);
  const bytes = fs.readFileSync(await ticket.path(), 'latin1');
  assert.ok(bytes.includes('TICKET DE VENTE') && bytes.includes(reference));
  await page.waitForFunction(() => document.querySelector('img.ticket-preview').naturalWidth > 0);
});

test('the sale is found again from its reference', async () => {
  await page.goto(workshop.baseUrl + '/sales');
  assert.match(await text('tbody'), new RegExp(reference));
  assert.equal(await text('[data-figure="today-count"]'), '1');
  await page.fill('#lookup-q', reference.toLowerCase());
  await Promise.all([page.waitForURL(saleUrl), page.press('#lookup-q', 'Enter')]);
  assert.equal(await text('h1'), reference);
});

test('the counter pages fit a phone', async () => {
  const phone = await workshop.context.newPage();
  await phone.setViewportSize(PHONE);
  for (const [url, name] of [[workshop.baseUrl + '/sales/new', 'sale-new-phone.png'],
    [saleUrl, 'sale-detail-phone.png'], [workshop.baseUrl + '/sales', 'sales-phone.png']]) {
    await phone.goto(url);
    await assertFitsPhone(phone);
    await screenshot(phone, name);
  }
  await phone.close();
});
