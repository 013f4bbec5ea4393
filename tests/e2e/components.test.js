// The component pages in a real browser: create a component, adjust its stock, find it in the movement log, and
// look it up on the scan page the way a barcode scanner types it (the code, then Enter). Screenshots go to
// ORVA_SCREENSHOT_DIR.
//
//   ORVA_BIN=build/orva ORVA_SCREENSHOT_DIR=/tmp/shots node --test tests/e2e/components.test.js
'use strict';

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const {PHONE, assertFitsPhone, pdfViewerPages, startWorkshop, screenshot, signInAsAdmin} = require('./support/workshop');

let workshop;
let page;
let componentPath;

before(async () => {
  workshop = await startWorkshop();
  page = await workshop.context.newPage();
  await signInAsAdmin(page, workshop.baseUrl);
});

after(async () => {
  if (workshop)
    await workshop.stop();
});

test('a new component is created from the form', async () => {
  await page.goto(workshop.baseUrl + '/components');
  assert.match(await page.textContent('tbody'), /Aucun composant\./);
  await Promise.all([page.waitForURL(workshop.baseUrl + '/components/new'), page.click('a[href="/components/new"]')]);
  await page.fill('#reference', 'ECR-A14');
  await page.fill('#name', 'Écran Galaxy A14');
  await page.fill('#category', 'Écrans');
  await page.fill('#barcode', '6901234567890');
  await page.fill('#quantity', '5');
  await page.fill('#unit_price', '18500');
  await page.fill('#stock_alert_threshold', '2');
  await page.fill('#location', 'Étagère B-3');
  await screenshot(page, 'component-new.png');
  await Promise.all([page.waitForURL(/\/components\/\d+$/), page.click('form.component-details button[type="submit"]')]);
  componentPath = new URL(page.url()).pathname;
  assert.equal((await page.textContent('h1')).trim(), 'Écran Galaxy A14');
  assert.equal(await page.inputValue('#quantity'), '5');
});

test('the stock is adjusted from the component page and refused below zero', async () => {
  await page.goto(workshop.baseUrl + componentPath);
  await page.fill('#delta', '-7');
  await page.click('form[action$="/stock"] button[type="submit"]');
  await page.waitForSelector('.alert-error');
  assert.equal((await page.textContent('.alert-error')).trim(), 'Stock insuffisant (5 disponibles)');

  await page.fill('#delta', '-4');
  await page.selectOption('#reason', 'out');
  await page.fill('#note', 'Écran cassé au déballage');
  await page.click('form[action$="/stock"] button[type="submit"]');
  await page.waitForSelector('.alert-success');
  assert.equal((await page.textContent('.alert-success')).trim(), 'Mouvement de stock enregistré');
  assert.equal(await page.inputValue('#quantity'), '1');
  assert.match(await page.textContent('.page-subtitle'), /stock bas/);
  await screenshot(page, 'component-adjusted.png');
});

test('the list shows the low stock, and the movement log both movements', async () => {
  await page.goto(workshop.baseUrl + '/components?only_low_stock=true');
  assert.equal(await page.locator('tbody a.row-link').count(), 1);
  assert.match(await page.textContent('.stock-value'), /18 500/);
  await screenshot(page, 'components-low-stock.png');

  await page.click('a[href="/stock"]');
  await page.waitForURL(workshop.baseUrl + '/stock');
  const rows = page.locator('table.table-movements tbody tr');
  assert.equal(await rows.count(), 2);
  assert.match(await rows.nth(0).textContent(), /-4[\s\S]*Sortie stock[\s\S]*Écran cassé au déballage/);
  assert.match(await rows.nth(1).textContent(), /\+5[\s\S]*Entrée stock[\s\S]*Création composant/);
  await screenshot(page, 'stock-movements.png');
});

test('the scan page finds the component from a scanned barcode and keeps the focus', async () => {
  await page.goto(workshop.baseUrl + '/components/scan');
  const focused = () => page.evaluate(() => document.activeElement && document.activeElement.id);
  assert.equal(await focused(), 'scan-code', 'the code field has the focus');

  // A keyboard-wedge scanner: the characters, quickly, then Enter.
  await page.keyboard.type('6901234567890', {delay: 5});
  await page.keyboard.press('Enter');
  await page.waitForSelector('#scan-result:not([hidden])');
  assert.equal((await page.textContent('#scan-result-name')).trim(), 'Écran Galaxy A14');
  assert.equal((await page.textContent('[data-field="reference"]')).trim(), 'ECR-A14');
  assert.equal((await page.textContent('[data-field="unit_price"]')).trim(), '18 500');
  assert.equal((await page.textContent('[data-field="quantity"]')).trim(), '1');
  assert.equal(await page.inputValue('#scan-code'), '', 'the field is ready for the next scan');
  assert.equal(await focused(), 'scan-code');
  await screenshot(page, 'scan-found.png');

  await page.keyboard.type('0000000000000', {delay: 5});
  await page.keyboard.press('Enter');
  await page.waitForSelector('#scan-status.is-error');
  assert.equal((await page.textContent('#scan-status')).trim(), "Aucun composant pour le code '0000000000000'");
  assert.equal(await page.isHidden('#scan-result'), true);
  assert.equal(new URL(page.url()).pathname, '/components/scan', 'the page stays');

  // A tap on the page does not take the focus away from the field.
  await page.mouse.click(5, 400);
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'scan-code');
  await screenshot(page, 'scan-unknown.png');
});

test('the label sheet of a component is a PDF shown in the browser', async () => {
  const answer = await page.request.get(workshop.baseUrl + componentPath + '/label.pdf?copies=4');
  assert.equal(answer.status(), 200);
  assert.equal(answer.headers()['content-type'], 'application/pdf');
  assert.equal(answer.headers()['content-disposition'], 'inline; filename="etiquette_ECR-A14.pdf"');
  assert.equal((await answer.body()).subarray(0, 5).toString(), '%PDF-');
  const sheet = await page.context().newPage();
  await sheet.goto(workshop.baseUrl + componentPath + '/label.pdf?copies=4');
  assert.equal(await pdfViewerPages(sheet), 1);
  await sheet.close();
});

test('the list and the scan page fit a phone', async () => {
  await page.setViewportSize(PHONE);
  await page.goto(workshop.baseUrl + '/components');
  await assertFitsPhone(page);
  await screenshot(page, 'components-phone.png');
  await page.goto(workshop.baseUrl + '/components/scan');
  await assertFitsPhone(page);
  await screenshot(page, 'scan-phone.png');
});
