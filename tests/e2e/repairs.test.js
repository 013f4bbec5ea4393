// The repair pages in a real browser: a device taken in for an existing client with the keyboard alone, moved
// through diagnosis and work to ready, one component used from stock, one photo uploaded from a file, the probable
// causes of its symptom from the local fault base; then the list and the repair page on a phone. Screenshots go to ORVA_SCREENSHOT_DIR.
//
//   ORVA_BIN=build/orva ORVA_SCREENSHOT_DIR=/tmp/shots node --test tests/e2e/repairs.test.js
'use strict';

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {PHONE, SAMPLE_PNG, assertFitsPhone, pdfViewerPages, startWorkshop, screenshot, signInAsAdmin} =
  require('./support/workshop');

let workshop;
let page;
let repairUrl;

async function pressStatus(label) {
  await Promise.all([page.waitForLoadState('load'), page.waitForURL(repairUrl),
    page.click(`.status-actions button:has-text("${label}")`)]);
}

before(async () => {
  workshop = await startWorkshop();
  page = await workshop.context.newPage();
  await signInAsAdmin(page, workshop.baseUrl);
  await page.goto(workshop.baseUrl + '/clients/new');
  await page.fill('[name="nom"]', 'Koné');
  await page.fill('[name="prenom"]', 'Awa');
  await page.fill('[name="phone"]', '07 07 12 34 56');
  await Promise.all([page.waitForURL(/\/clients\/\d+$/), page.click('form.form button[type="submit"]')]);
  workshop.sql("INSERT INTO components (reference, name, quantity, unit_price, stock_alert_threshold, actif, created_at, " +
    "updated_at) VALUES ('ECR-A14', 'Écran Galaxy A14', 3, 15000, 0, 1, '2026-01-05 08:00:00.000000', " +
    "'2026-01-05 08:00:00.000000')");
});

after(async () => {
  if (workshop)
    await workshop.stop();
});

test('an empty list invites to take a device in', async () => {
  await page.goto(workshop.baseUrl + '/repairs');
  assert.equal((await page.textContent('h1')).trim(), 'Réparations');
  assert.match(await page.textContent('#repairs-results'), /Aucune réparation trouvée\./);
  await screenshot(page, 'repairs-empty.png');
});

test('a device is taken in with the keyboard alone', async () => {
  await page.goto(workshop.baseUrl + '/repairs/new');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'client-query', 'the client search has the focus');
  assert.equal(await page.isVisible('[data-client-chosen]'), false, 'no client chosen yet');
  await page.keyboard.type('kon', {delay: 40});
  await page.waitForSelector('#client-options [role="option"]');
  assert.match(await page.textContent('#client-options'), /Awa Koné/);
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.name), 'device_brand', 'Enter keeps the client');
  assert.match(await page.textContent('[data-client-chosen]'), /Awa Koné/);
  assert.equal(await page.isVisible('#client-query'), false, 'the search gives way to the chosen client');
  await screenshot(page, 'repair-intake.png');

  await page.keyboard.type('Samsung');
  await page.keyboard.press('Tab');
  await page.keyboard.type('Galaxy A14');
  await page.keyboard.press('Tab');
  await page.keyboard.type('356938035643809');
  await page.keyboard.press('Tab');
  await page.keyboard.type('Écran cassé, tactile muet');
  await page.keyboard.press('Shift+Tab');
  await Promise.all([page.waitForURL(/\/repairs\/\d+$/), page.keyboard.press('Enter')]);
  repairUrl = page.url();
  assert.match((await page.textContent('h1')).trim(), /^ORV-[A-Z0-9]{4}$/);
  assert.match(await page.textContent('.repair-subtitle'), /Reçu/);
  assert.match(await page.textContent('.portal-link'), /^\s*http:\/\/127\.0\.0\.1:\d+\/r\/[0-9a-f]{32}\s*$/);
});

test('the technician moves the repair through diagnosis and work to ready', async () => {
  const firstButtons = await page.$$eval('.status-actions button', (buttons) => buttons.map((b) => b.textContent.trim()));
  assert.deepEqual(firstButtons, ['→ Diagnostic', '→ Annulé', 'Ajouter la note'], 'the allowed next statuses first');
  await page.fill('#status-note', 'Écran à remplacer');
  await pressStatus('Diagnostic');
  await pressStatus('En cours');
  await pressStatus('Prêt');
  assert.match(await page.textContent('.repair-subtitle'), /Prêt/);
  const history = await page.$$eval('.history li', (rows) => rows.map((row) => row.textContent.replace(/\s+/g, ' ')));
  assert.equal(history.length, 5);
  assert.match(history[1], /Statut : reçu → diagnostic/);
  assert.match(history[2], /Écran à remplacer/);
  assert.match(history[4], /Statut : en_cours → prêt/);
});

test('one component is used from stock', async () => {
  const option = await page.$eval('#component_id option:nth-child(2)', (o) => o.value);
  await page.selectOption('#component_id', option);
  await page.fill('#component_quantity', '1');
  await Promise.all([page.waitForURL(repairUrl), page.click('.component-form button[type="submit"]')]);
  assert.match(await page.textContent('[aria-labelledby="components-title"] tbody'), /Écran Galaxy A14/);
  assert.equal(workshop.sql("SELECT quantity FROM components WHERE reference = 'ECR-A14'"), '2');
  assert.equal(workshop.sql('SELECT delta || reason FROM stock_movements'), '-1repair');
});

test('a photo is uploaded from a file and shown', async () => {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'orva-e2e-photo-')), 'face-avant.png');
  fs.writeFileSync(file, SAMPLE_PNG);
  assert.equal(await page.inputValue('#photo-kind'), 'after', 'a ready repair takes the photos of its handing back');
  await page.selectOption('#photo-kind', 'before');
  await page.setInputFiles('#photo-file', file);
  await page.fill('#photo-note', 'Rayure coin haut');
  await Promise.all([page.waitForURL(repairUrl), page.click('.photo-form button[type="submit"]')]);
  const thumbnail = page.locator('.photo-grid img');
  await thumbnail.scrollIntoViewIfNeeded();
  await page.waitForFunction(() => document.querySelector('.photo-grid img').complete);
  assert.equal(await thumbnail.evaluate((img) => img.naturalWidth), 4, 'the browser shows the stored photo');
  assert.match(await page.textContent('.photo-grid figcaption'), /Rayure coin haut/);
  fs.rmSync(path.dirname(file), {recursive: true, force: true});
  await screenshot(page, 'repair-detail.png');
});

test('the intake sheet opens in the browser\'s PDF viewer from the repair page', async () => {
  const [sheet] = await Promise.all([page.context().waitForEvent('page'), page.click('a[href$="/pdf"]')]);
  assert.equal(new URL(sheet.url()).pathname, new URL(repairUrl).pathname + '/pdf');
  assert.ok(await pdfViewerPages(sheet) >= 1, 'the viewer shows its pages');
  await sheet.close();
});

test('the technician asks for the probable causes of the symptom and confirms one', async () => {
  workshop.sql("INSERT INTO local_faults (id, domaine, device_model, symptom, probable_causes, source, updated_at) VALUES " +
    "('f-a14', 'smartphone', 'Galaxy A14', 'écran cassé tactile muet', " +
    "'[{\"cause\": \"Vitre tactile fendue\", \"weight\": 0.9, \"procedure\": \"Remplacer le bloc écran\"}]', " +
    "'community', '2026-01-05 08:00:00.000000')");
  await page.reload();
  assert.equal(await page.inputValue('#diagnosis-symptom'), 'Écran cassé, tactile muet', 'the problem as described');
  assert.equal(await page.inputValue('#diagnosis-model'), 'Galaxy A14');
  await page.fill('#diagnosis-domaine', 'smartphone');
  await page.click('#diagnosis button[type="submit"]');
  await page.waitForSelector('.diagnosis-causes li');
  assert.equal(page.url(), repairUrl, 'the causes come into the page in place');
  assert.match(await page.textContent('.diagnosis-source'), /base locale/);
  assert.match(await page.textContent('.diagnosis-causes'), /Vitre tactile fendue\s+100 %\s+Remplacer le bloc écran/);
  await page.locator('#diagnosis').scrollIntoViewIfNeeded();
  await screenshot(page, 'repair-diagnosis.png');
  await Promise.all([page.waitForURL(/success=/), page.click('.diagnosis-causes button')]);
  assert.match(await page.textContent('.alert-success'), /Cause retenue enregistrée\./);
  assert.match(await page.textContent('#diagnosis .card-footer'), /Cause retenue : Vitre tactile fendue/);
  assert.equal(workshop.sql('SELECT chosen_cause || resolved || synced FROM diagnostic_events'), 'Vitre tactile fendue10');
});

test('the shop prints on 58 mm paper: a deposit ticket and a sticker are downloaded, a pickup ticket printed', async () => {
  workshop.sql("INSERT INTO boutiques (nom, actif, created_at) VALUES ('Atelier Plateau', 1, '2026-01-05 08:00:00.000000')");
  await page.goto(workshop.baseUrl + '/admin/printer');
  await page.selectOption('#width', '58');
  await Promise.all([page.waitForLoadState('load'), page.click('#printer-form button.btn-primary')]);
  assert.match(await page.textContent('.alert-success'), /Configuration enregistrée/);
  assert.equal(await page.inputValue('#width'), '58');
  await screenshot(page, 'printer-settings.png');

  await page.goto(repairUrl);
  const reference = (await page.textContent('h1')).trim();
  const [deposit] = await Promise.all([page.waitForEvent('download'),
    page.click('a[href$="/deposit.bin"]')]);
  assert.equal(deposit.suggestedFilename(), `depot_${reference}.bin`);
  const ticket = fs.readFileSync(await deposit.path(), 'latin1');
  assert.ok(ticket.startsWith('\x1b@'), 'the printer is reset first');
  assert.ok(ticket.includes('BON DE DEPOT'));
  assert.ok(ticket.includes('_'.repeat(32) + '\n') && !ticket.includes('_'.repeat(33)), 'a signature line of 32 columns');

  await page.selectOption('#sticker-model', 'scelle');
  const [sticker] = await Promise.all([page.waitForEvent('download'),
    page.click('.repair-print form[action$="/print-etiquette"] button[formmethod="get"]')]);
  assert.equal(sticker.suggestedFilename(), `etiquette-${reference}-scelle.bin`);
  assert.equal(fs.statSync(await sticker.path()).size, 28471);

  // Without an agent the script lets the form go: the server answers in download mode.
  await Promise.all([page.waitForURL(/print-pickup$/), page.click('form[action$="/print-pickup"] button')]);
  assert.match(await page.textContent('.alert-success'), /Octets prêts \(mode téléchargement\)/);
});

test('the list and the repair page fit a phone', async () => {
  const phone = await workshop.context.newPage();
  await phone.setViewportSize(PHONE);
  await phone.goto(workshop.baseUrl + '/repairs');
  assert.match(await phone.textContent('#repairs-results'), /Awa Koné/);
  await assertFitsPhone(phone);
  await screenshot(phone, 'repairs-phone.png');
  await phone.goto(repairUrl);
  await assertFitsPhone(phone);
  await screenshot(phone, 'repair-phone.png');
  await phone.close();
});
