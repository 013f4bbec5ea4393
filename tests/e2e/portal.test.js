// The customer's tracking page in a real browser, on a phone: the link of the repair page opened without any
// session, the status and a "before" photo seen, the quote accepted; then, back at the counter, the pickup signed on
// the repair page with the pointer. Screenshots go to ORVA_SCREENSHOT_DIR.
//
//   ORVA_BIN=build/orva ORVA_SCREENSHOT_DIR=/tmp/shots node --test tests/e2e/portal.test.js
'use strict';

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const {PHONE, SAMPLE_PNG, assertFitsPhone, startWorkshop, screenshot, signInAsAdmin} = require('./support/workshop');

let workshop;
let page;
let repairUrl;
let trackingUrl;

before(async () => {
  workshop = await startWorkshop();
  workshop.sql("INSERT INTO boutiques (nom, telephone, actif, printer_logo, prevenir_pret_auto, created_at) VALUES " +
    "('Kadrix Cocody', '27 22 44 55 66', 1, 0, 0, '2026-01-05 08:00:00.000000')");
  workshop.sql("INSERT INTO clients (nom, prenom, phone, actif, boutique_id, created_at) VALUES ('Koné', 'Awa', " +
    "'07 07 12 34 56', 1, 1, '2026-01-05 08:00:00.000000')");
  workshop.sql("INSERT INTO repairs (reference, client_id, boutique_id, device_brand, device_model, problem_desc, " +
    "diagnostic, status, priority, estimated_cost, deposit_amount, warranty_days, devis_notes, devis_valid_until, " +
    "created_at, updated_at) VALUES ('ORV-DV42', 1, 1, 'Samsung', 'Galaxy A14', 'Écran cassé', 'Nappe arrachée', " +
    "'devis', 'medium', 45000, 0, 90, 'Écran d''origine et vitre', '2099-12-31', '2026-01-05 08:00:00.000000', " +
    "'2026-01-05 08:00:00.000000')");
  workshop.sql("INSERT INTO repair_history (repair_id, status, note, created_at) VALUES (1, 'devis', 'Création', " +
    "'2026-01-05 08:00:00.000000')");
  page = await workshop.context.newPage();
  await signInAsAdmin(page, workshop.baseUrl);
});

after(async () => {
  if (workshop)
    await workshop.stop();
});

test('the counter photographs the device and finds its tracking link', async () => {
  repairUrl = workshop.baseUrl + '/repairs/1';
  await page.goto(repairUrl);
  await page.setInputFiles('#photo-file', {name: 'arrivee.png', mimeType: 'image/png', buffer: SAMPLE_PNG});
  await Promise.all([page.waitForURL(repairUrl), page.click('.photo-form button[type="submit"]')]);
  trackingUrl = await page.getAttribute('.portal-link a', 'href');
  assert.match(trackingUrl, new RegExp('^' + workshop.baseUrl + '/r/[0-9a-f]{32}$'));
  assert.match(await page.textContent('.quote-card'), /45 000/);
  await Promise.all([page.waitForURL(/success=/), page.click('form[action$="/portal/share"] button')]);
  assert.equal((await page.textContent('.alert-success')).trim(), 'Lien : ' + trackingUrl,
    'without a message provider the staff gets the link to pass on');
});

test('the customer follows the repair on a phone and accepts the quote', async () => {
  await workshop.context.clearCookies();
  const phone = await workshop.context.newPage();
  await phone.setViewportSize(PHONE);
  await phone.goto(trackingUrl);
  assert.match(await phone.textContent('h1'), /Devis en attente/);
  assert.match(await phone.textContent('.portal-device'), /Samsung Galaxy A14/);
  assert.match(await phone.textContent('.portal-quote'), /45 000/);
  assert.doesNotMatch(await phone.textContent('body'), /Koné|Nappe arrachée/, 'no identity, no technician notes');
  const photo = phone.locator('.portal-photos img').first();
  await photo.scrollIntoViewIfNeeded();
  await phone.waitForFunction(() => document.querySelector('.portal-photos img').complete);
  assert.equal(await photo.evaluate((img) => img.naturalWidth), 4, 'the "before" photo is shown');
  await assertFitsPhone(phone);
  await screenshot(phone, 'portal-quote.png');

  await Promise.all([phone.waitForURL(/msg=accepted$/), phone.click('.portal-quote button.button-primary')]);
  assert.match(await phone.textContent('.portal-notice'), /Votre accord est enregistré/);
  assert.match(await phone.textContent('h1'), /Appareil reçu/);
  assert.equal(await phone.locator('.portal-quote').count(), 0, 'the quote leaves the page');
  assert.equal(workshop.sql("SELECT status FROM repairs WHERE id = 1"), 'reçu');
  await assertFitsPhone(phone);
  await screenshot(phone, 'portal-accepted.png');

  await Promise.all([phone.waitForURL(/\/r\//), phone.click('.portal-lang')]);
  assert.match(await phone.textContent('h1'), /Device received/, 'the English switch');
  await phone.close();
});

test('the pickup is signed on the repair page with the pointer', async () => {
  await signInAsAdmin(page, workshop.baseUrl);
  await page.goto(repairUrl);
  const pad = page.locator('[data-signature-kind="retrait"] canvas');
  await pad.scrollIntoViewIfNeeded();
  const box = await pad.boundingBox();
  await page.mouse.move(box.x + 20, box.y + box.height / 2);
  await page.mouse.down();
  for (let step = 1; step <= 12; step += 1)
    await page.mouse.move(box.x + 20 + step * 15, box.y + box.height / 2 + (step % 2 ? -25 : 25), {steps: 3});
  await page.mouse.up();
  await page.click('[data-signature-kind="retrait"] [data-signature-save]');
  await page.waitForSelector('[data-signature-kind="retrait"] img.signature-image');
  assert.match(workshop.sql("SELECT substr(signature_retrait, 1, 22) FROM repairs WHERE id = 1"),
    /^data:image\/png;base64,$/);
  assert.equal(workshop.sql("SELECT signature_depot IS NULL FROM repairs WHERE id = 1"), '1');
  await page.locator('.repair-signatures').scrollIntoViewIfNeeded();
  await screenshot(page, 'repair-signatures.png');
});
