// The dashboard and the search palette in a real browser: the owner's morning page with its chart, on a desk and on
// a phone, and a repair found from any page with the keyboard alone. Screenshots go to ORVA_SCREENSHOT_DIR.
//
//   ORVA_BIN=build/orva ORVA_SCREENSHOT_DIR=/tmp/shots node --test tests/e2e/dashboard.test.js
'use strict';

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const {PHONE, assertFitsPhone, startWorkshop, screenshot, signInAsAdmin} = require('./support/workshop');

let workshop;
let page;

before(async () => {
  workshop = await startWorkshop();
  page = await workshop.context.newPage();
  await signInAsAdmin(page, workshop.baseUrl);
  workshop.sql("INSERT INTO boutiques (nom, ville, actif, created_at) VALUES ('ORVA Plateau', 'Abidjan', 1, " +
    "'2026-01-01 08:00:00.000000')");
  workshop.sql("INSERT INTO clients (nom, prenom, phone, actif, boutique_id, created_at) VALUES ('Koné', 'Awa', " +
    "'0707123456', 1, 1, '2026-01-05 08:00:00.000000')");
  const statuses = ['reçu', 'en_cours', 'prêt', 'livré', 'livré', 'diagnostic'];
  statuses.forEach((status, index) => {
    workshop.sql('INSERT INTO repairs (reference, client_id, boutique_id, device_brand, device_model, status, ' +
      'priority, estimated_cost, deposit_amount, warranty_days, created_at, updated_at) VALUES ' +
      `('ORV-B${index}T${index}', 1, 1, 'Samsung', 'Galaxy A14', '${status}', 'medium', 45000, 0, 90, ` +
      `'2026-01-0${index + 1} 08:00:00.000000', '2026-01-0${index + 1} 08:00:00.000000')`);
  });
});

after(async () => {
  if (workshop)
    await workshop.stop();
});

test('the dashboard shows the counters, the chart of statuses and the shops', async () => {
  await page.goto(workshop.baseUrl + '/dashboard');
  assert.equal(await page.textContent('h1'), 'Tableau de bord');
  assert.equal((await page.textContent('.dashboard-counters .stat-value')).trim(), '3');  // reçu, en_cours, diagnostic
  await page.waitForFunction(() => {
    const chart = document.getElementById('status-chart');
    return chart && !chart.parentElement.hidden && chart.width > 0;
  });
  assert.match(await page.textContent('#shops-title + .table-wrap'), /ORVA Plateau/);
  await screenshot(page, 'dashboard.png');
  await page.setViewportSize(PHONE);
  await assertFitsPhone(page);
  await screenshot(page, 'dashboard-phone-full.png');
  await page.setViewportSize({width: 1280, height: 800});
});

test('the palette opens with the keyboard, finds a repair by its reference and opens it', async () => {
  await page.goto(workshop.baseUrl + '/clients');
  await page.keyboard.press('Control+k');
  assert.equal(await page.evaluate(() => document.getElementById('palette').open), true);
  await page.keyboard.type('b3t', {delay: 30});
  await page.waitForSelector('#palette-results a[href^="/repairs/"]');
  const titles = await page.$$eval('#palette-results .palette-title', (spans) => spans.map((s) => s.textContent));
  assert.deepEqual(titles, ['ORV-B3T3']);
  await screenshot(page, 'palette.png');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.textContent.includes('ORV-B3T3')), true,
    'the arrow key moves to the first hit');
  await Promise.all([page.waitForURL(/\/repairs\/\d+$/), page.keyboard.press('Enter')]);
  assert.match(await page.textContent('h1'), /ORV-B3T3/);
});

test('a single letter shows the hint again and Enter opens the first hit', async () => {
  await page.goto(workshop.baseUrl + '/dashboard');
  await page.keyboard.press('Control+k');
  await Promise.all([page.waitForResponse((answer) => answer.url().includes('/search?q=k')),
    page.keyboard.type('k')]);
  await page.waitForFunction(() => !document.querySelector('#palette input').classList.contains('htmx-request'));
  assert.equal(await page.evaluate(() => document.getElementById('palette-results').matches(':empty')), true);
  await page.keyboard.type('on');
  await page.waitForSelector('#palette-results a[href^="/clients/"]');
  await Promise.all([page.waitForURL(/\/clients\/\d+$/), page.keyboard.press('Enter')]);
});
