// The backup page in a real browser: make an encrypted backup, download it, restore it and read the notice.
// Screenshots go to ORVA_SCREENSHOT_DIR.
//
//   ORVA_BIN=build/orva ORVA_SCREENSHOT_DIR=/tmp/shots node --test tests/e2e/backups.test.js
'use strict';

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {PHONE, assertFitsPhone, startWorkshop, screenshot, signInAsAdmin} = require('./support/workshop');

let workshop;
let page;

before(async () => {
  workshop = await startWorkshop();
  page = await workshop.context.newPage();
  // The restore and delete buttons ask for a confirmation first.
  page.on('dialog', (dialog) => dialog.accept());
  await signInAsAdmin(page, workshop.baseUrl);
});

after(async () => {
  if (workshop)
    await workshop.stop();
});

test('the dashboard and the page warn while no backup exists', async () => {
  await page.goto(workshop.baseUrl + '/dashboard');
  assert.match(await page.textContent('.alert-warning'), /Aucune sauvegarde réussie depuis plus de 48 heures/);
  await Promise.all([page.waitForURL(workshop.baseUrl + '/admin/backups'), page.click('.alert-warning a')]);
  assert.equal((await page.textContent('h1')).trim(), 'Sauvegardes');
  assert.match(await page.textContent('tbody'), /Aucune sauvegarde pour l'instant\./);
  await screenshot(page, 'backups-empty.png');
});

test('an encrypted backup is made from the page', async () => {
  await page.fill('#notes', 'Avant inventaire');
  assert.equal(await page.isChecked('input[name="encrypt"]'), true, 'encryption is ticked by default');
  await page.click('button:has-text("Créer une sauvegarde maintenant")');
  await page.waitForSelector('.alert-success');
  assert.match(await page.textContent('.alert-success'), /Sauvegarde créée : orva_\d{8}_\d{6}_\d{6}_manual\.db\.gz\.enc/);
  const row = page.locator('tbody tr').first();
  assert.match(await row.textContent(), /Manuelle/);
  assert.match(await row.textContent(), /Chiffrée/);
  assert.match(await row.textContent(), /Avant inventaire/);
  assert.equal(await page.locator('.alert-warning').count(), 0, 'the warning is gone');
  await screenshot(page, 'backups-created.png');
});

test('the backup downloads as a Fernet token', async () => {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('tbody tr a:has-text("Télécharger")')]);
  assert.match(download.suggestedFilename(), /^orva_.*_manual\.db\.gz\.enc$/);
  const bytes = fs.readFileSync(await download.path(), 'utf8');
  assert.match(bytes, /^gAAAAA[A-Za-z0-9_-]+=*$/, 'a base64url token of version 0x80');
});

test('restoring the backup shows the notice and lists the safety backup', async () => {
  await page.click('tbody tr button:has-text("Restaurer")');
  await page.waitForSelector('.alert-success');
  assert.equal((await page.textContent('.alert-success')).trim(),
    'Restauration appliquée. Redémarrez l\'application pour prendre en compte la base restaurée.');
  const kinds = await page.locator('tbody tr td:nth-child(2)').allTextContents();
  // The restored database was copied before the backup's own row was written: it lists the safety backup only.
  assert.deepEqual(kinds.map((kind) => kind.trim()), ['Avant restauration']);
  await screenshot(page, 'backups-restored.png');
});

test('the page fits a phone', async () => {
  await page.setViewportSize(PHONE);
  await page.goto(workshop.baseUrl + '/admin/backups');
  await assertFitsPhone(page);
  await screenshot(page, 'backups-phone.png');
});
