// A day at the counter in a real browser: the till is opened with a float, a ready repair is invoiced from its page,
// the customer pays part in cash and the rest by mobile money, an expense is paid from the drawer, and the till is
// closed with a count that is short; the Z report then reads like the drawer. Screenshots go to ORVA_SCREENSHOT_DIR.
//
//   ORVA_BIN=build/orva ORVA_SCREENSHOT_DIR=/tmp/shots node --test tests/e2e/money.test.js
'use strict';

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const {PHONE, assertFitsPhone, pdfViewerPages, startWorkshop, screenshot, signInAsAdmin} = require('./support/workshop');

let workshop;
let page;
let repairPath;
let invoiceUrl;
let sessionUrl;

/// The text of a figure of the session's summary or of the Z report.
async function figure(name) {
  return (await page.textContent(`[data-figure="${name}"]`)).replace(/\s+/g, ' ').trim();
}

async function submit(form) {
  await Promise.all([page.waitForLoadState('load'), page.waitForNavigation(), page.click(`${form} button[type="submit"]`)]);
}

before(async () => {
  workshop = await startWorkshop();
  page = await workshop.context.newPage();
  // The closing asks for a confirmation.
  page.on('dialog', (dialog) => dialog.accept());
  await signInAsAdmin(page, workshop.baseUrl);
  await page.goto(workshop.baseUrl + '/clients/new');
  await page.fill('[name="nom"]', 'Koné');
  await page.fill('[name="prenom"]', 'Awa');
  await page.fill('[name="phone"]', '07 07 12 34 56');
  await Promise.all([page.waitForURL(/\/clients\/\d+$/), page.click('form.form button[type="submit"]')]);
  const client = new URL(page.url()).pathname.split('/').pop();
  workshop.sql("INSERT INTO repairs (reference, client_id, device_brand, device_model, status, priority, estimated_cost, " +
    "deposit_amount, warranty_days, created_at, updated_at) VALUES ('ORV-K2Q7', " + client + ", 'Samsung', " +
    "'Galaxy A14', 'prêt', 'medium', 45000, 0, 90, '2026-01-05 08:00:00.000000', '2026-01-05 08:00:00.000000')");
  repairPath = '/repairs/' + workshop.sql("SELECT id FROM repairs WHERE reference = 'ORV-K2Q7'");
});

after(async () => {
  if (workshop)
    await workshop.stop();
});

test('the till is opened with a float', async () => {
  await page.goto(workshop.baseUrl + '/cash');
  assert.match(await page.textContent('tbody'), /Aucune session sur cette période\./);
  await page.fill('#opening_amount', '20000');
  await page.fill('#open-notes', 'Monnaie pour rendre');
  await Promise.all([page.waitForURL(/\/cash\/sessions\/\d+$/), page.click('form[action="/cash/open"] button')]);
  sessionUrl = page.url();
  assert.match((await page.textContent('h1')).trim(), /^CASH-[A-Z0-9]{4}$/);
  assert.equal(await figure('theoretical'), '20 000 FCFA');
});

test('a ready repair is invoiced from its page', async () => {
  await page.goto(workshop.baseUrl + repairPath);
  await Promise.all([page.waitForURL(/\/invoices\/\d+$/), page.click('form[action$="/invoice"] button')]);
  invoiceUrl = page.url();
  assert.match((await page.textContent('h1')).trim(), /^FAC-[A-Z0-9]{4}$/);
  assert.match(await page.textContent('.page-subtitle'), /Impayée/);
  assert.equal(await page.inputValue('#pay-amount'), '45000', 'the remaining amount is proposed');
  assert.equal(await page.isChecked('input[name="method"][value="cash"]'), true, 'cash comes first');
  await screenshot(page, 'invoice-detail.png');
});

test('the customer pays part in cash and the rest by mobile money, with the keyboard', async () => {
  await page.fill('#pay-amount', '25000');
  await submit('.pay-form');
  assert.equal((await page.textContent('.alert-success')).trim(), 'Paiement enregistré');
  assert.match(await page.textContent('.page-subtitle'), /Partielle/);
  assert.equal(await page.inputValue('#pay-amount'), '20000');

  // The method buttons are radio buttons: arrows move the choice once the group has the focus.
  await page.focus('input[name="method"][value="cash"]');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.isChecked('input[name="method"][value="orange_money"]'), true);
  await page.fill('#pay-reference', 'OM-2026-778899');
  await page.focus('#pay-reference');
  await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
  assert.match(await page.textContent('.page-subtitle'), /Payée/);
  const rows = await page.$$eval('[aria-labelledby="payments-title"] tbody tr',
    (trs) => trs.map((tr) => tr.innerText.replace(/\s+/g, ' ').trim()));
  assert.equal(rows.length, 2);
  assert.match(rows[0], /25 000 FCFA Espèces/);
  assert.match(rows[1], /20 000 FCFA Orange Money OM-2026-778899/);
  assert.equal(await page.$('#pay-amount'), null, 'nothing is left to pay');
});

test('the paid invoice opens in the browser\'s PDF viewer', async () => {
  const [pdf] = await Promise.all([page.context().waitForEvent('page'), page.click('a[href$="/pdf"]')]);
  assert.equal(new URL(pdf.url()).pathname, new URL(invoiceUrl).pathname + '/pdf');
  assert.equal(await pdfViewerPages(pdf), 1);
  await pdf.close();
});

test('an expense is paid from the drawer', async () => {
  await page.goto(sessionUrl);
  await page.selectOption('#kind', 'expense');
  await page.fill('#movement-amount', '3000');
  await page.fill('#movement-label', 'Carburant groupe électrogène');
  await submit('.movement-form');
  assert.equal((await page.textContent('.alert-success')).trim(), 'Mouvement enregistré');
  assert.equal(await figure('theoretical'), '42 000 FCFA', '20 000 + 25 000 in cash − 3 000');
  assert.match(await page.textContent('[aria-labelledby="methods-title"] tbody'), /Orange Money\s*1\s*20 000/);
  await screenshot(page, 'cash-session.png');
});

test('the till is closed with a count that is short, and the Z report shows it in red', async () => {
  await page.fill('#counted_amount', '41000');
  await page.fill('#close-notes', 'Billet de 1 000 manquant');
  await Promise.all([page.waitForURL(/\/report$/), page.click('.cash-close button[type="submit"]')]);
  assert.equal((await page.textContent('h1')).trim(), 'RAPPORT Z DE CAISSE');
  assert.equal(await figure('theoretical'), '42 000 FCFA');
  assert.equal(await figure('counted'), '41 000 FCFA');
  assert.equal(await figure('variance'), '-1 000 FCFA (manque)');
  assert.equal(await figure('payments_total'), '45 000 FCFA');
  const colour = await page.$eval('[data-figure="variance"]', (cell) => getComputedStyle(cell).color);
  assert.equal(colour, 'rgb(185, 28, 28)', 'a shortfall is red');
  assert.match(await page.textContent('.z-report'), /Carburant groupe électrogène/);
  assert.match(await page.textContent('.z-report'), /OM-2026-778899/);
  await screenshot(page, 'z-report.png');

  await page.goto(sessionUrl);
  assert.equal(await page.$('.movement-form'), null, 'a closed session takes no more movements');
  assert.match(await page.textContent('.page-subtitle'), /Fermée/);
});

test('the invoice, the drawer and the Z report fit a phone', async () => {
  const phone = await workshop.context.newPage();
  await phone.setViewportSize(PHONE);
  for (const [url, name] of [[invoiceUrl, 'invoice-phone.png'], [workshop.baseUrl + '/cash', 'cash-phone.png'],
    [sessionUrl + '/report', 'z-report-phone.png'], [workshop.baseUrl + '/payments', 'payments-phone.png']]) {
    await phone.goto(url);
    await assertFitsPhone(phone);
    await screenshot(phone, name);
  }
  await phone.close();
});

test('the owner follows the day from a phone: today\'s takings by method, refreshed in place', async () => {
  const phone = await workshop.context.newPage();
  await phone.setViewportSize(PHONE);
  await phone.goto(workshop.baseUrl + '/patron');
  assert.equal((await phone.textContent('[data-figure="encaisse"]')).trim(), '45 000 F');
  const methods = await phone.$$eval('[data-list="par_methode"] li', (items) => items.map((li) => li.innerText.replace(/\s+/g, ' ').trim()));
  assert.deepEqual(methods, ['Espèces 25 000 F', 'Orange Money 20 000 F']);
  await assertFitsPhone(phone);
  await screenshot(phone, 'patron-phone.png');

  // The network drops: the page keeps its figures and says they are stale.
  await phone.context().setOffline(true);
  await phone.evaluate(() => window.dispatchEvent(new Event('offline')));
  await phone.waitForSelector('.patron-stale:not([hidden])');
  await phone.context().setOffline(false);
  await phone.close();
});
