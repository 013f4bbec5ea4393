// The first run in a real browser: on a fresh data directory, without a default administrator, every page leads
// to the setup wizard; the owner creates the shop and the administrator account and lands signed in. Then a second
// shop is created with its logo, and the administration pages are visited. Screenshots go to ORVA_SCREENSHOT_DIR.
//
//   ORVA_BIN=build/orva ORVA_SCREENSHOT_DIR=/tmp/shots node --test tests/e2e/setup.test.js
'use strict';

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const {PHONE, assertFitsPhone, startWorkshop, screenshot} = require('./support/workshop');

const OWNER = {username: 'awa.kouassi', password: 'atelier2024'};

let workshop;
let baseUrl;
let context;
let page;

// Unlike the other browser tests, the server starts without a default administrator: no account exists, so the
// wizard is the way in.
before(async () => {
  workshop = await startWorkshop({defaultAdmin: false});
  ({baseUrl, context} = workshop);
  page = await context.newPage();
});

after(async () => {
  if (workshop)
    await workshop.stop();
});

/// A small PNG logo drawn by the browser itself.
async function drawnLogo() {
  const dataUrl = await page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 240;
    canvas.height = 120;
    const drawing = canvas.getContext('2d');
    drawing.fillStyle = '#1e3a5f';
    drawing.fillRect(0, 0, 240, 120);
    drawing.fillStyle = '#f97316';
    drawing.beginPath();
    drawing.arc(60, 60, 36, 0, Math.PI * 2);
    drawing.fill();
    drawing.fillStyle = '#ffffff';
    drawing.font = 'bold 34px sans-serif';
    drawing.fillText('SN', 120, 72);
    return canvas.toDataURL('image/png');
  });
  return Buffer.from(dataUrl.split(',')[1], 'base64');
}

test('a fresh installation leads to the wizard', async () => {
  await page.goto(baseUrl + '/dashboard');
  assert.equal(new URL(page.url()).pathname, '/setup');
  assert.equal(await page.textContent('h1'), 'Bienvenue dans ORVA Rivovod');
  assert.equal(await page.textContent('.setup-step.is-current .setup-step-label'), 'Votre boutique');
  assert.equal(await page.inputValue('select[name="pays"]'), 'CI');
  assert.equal(await page.inputValue('select[name="currency"]'), 'XOF');
  await screenshot(page, 'setup-1-welcome.png');
});

test('a blank shop name is refused, keeping what was typed', async () => {
  await page.fill('#nom_boutique', '   ');
  await page.fill('#ville', 'Abidjan');
  await Promise.all([page.waitForLoadState('load'), page.click('button[type="submit"]')]);
  await page.waitForSelector('.alert-error');
  assert.equal(await page.textContent('.alert-error'), 'Le nom de la boutique est obligatoire');
  assert.equal(await page.inputValue('#ville'), 'Abidjan');
  await screenshot(page, 'setup-1-refused.png');
});

test('choosing a country proposes its currency, and the shop step leads to the account', async () => {
  await page.selectOption('select[name="pays"]', 'FR');
  assert.equal(await page.inputValue('select[name="currency"]'), 'EUR');
  await page.selectOption('select[name="pays"]', 'CI');
  assert.equal(await page.inputValue('select[name="currency"]'), 'XOF');
  await page.fill('#nom_boutique', 'Atelier du Plateau');
  await page.fill('#telephone', '+225 07 07 07 07 07');
  await Promise.all([page.waitForURL(baseUrl + '/setup/admin'), page.click('button[type="submit"]')]);
  assert.equal(await page.textContent('.setup-step.is-current .setup-step-label'), 'Votre compte');
  assert.equal(await page.locator('.setup-step.is-done').count(), 1);
  await screenshot(page, 'setup-2-account.png');
});

test('the account step refuses passwords that differ, never sending them back', async () => {
  await page.fill('#username', '  Awa.Kouassi ');
  await page.fill('#password', OWNER.password);
  await page.fill('#password_confirm', 'autre-chose-1');
  await page.fill('#prenom', 'Awa');
  await page.fill('#nom', 'Kouassi');
  await Promise.all([page.waitForLoadState('load'), page.click('button[type="submit"]')]);
  await page.waitForSelector('.alert-error');
  assert.equal(await page.textContent('.alert-error'), 'Les deux mots de passe ne correspondent pas');
  assert.equal(await page.inputValue('#username'), OWNER.username);
  assert.equal(await page.inputValue('#prenom'), 'Awa');
  assert.equal(await page.inputValue('#password'), '');
  await screenshot(page, 'setup-2-refused.png');
});

test('the administrator is created and signed in', async () => {
  await page.fill('#password', OWNER.password);
  await page.fill('#password_confirm', OWNER.password);
  await Promise.all([page.waitForURL(baseUrl + '/setup/done'), page.click('button[type="submit"]')]);
  assert.equal(await page.textContent('.setup-success h1'), 'Tout est prêt !');
  assert.match(await page.textContent('.user-name'), /Awa Kouassi/);
  await screenshot(page, 'setup-3-done.png');

  await page.goto(baseUrl + '/setup');
  assert.notEqual(new URL(page.url()).pathname, '/setup', 'the wizard is closed once an account exists');
});

test('a second shop is created with its logo', async () => {
  await page.goto(baseUrl + '/admin/settings');
  await screenshot(page, 'admin-settings-one-shop.png');
  await Promise.all([page.waitForURL(baseUrl + '/admin/boutiques/new'), page.click('a[href="/admin/boutiques/new"]')]);
  assert.equal(await page.inputValue('select[name="pays"]'), 'CI');
  assert.equal(await page.inputValue('#code_pays'), '+225');
  await page.fill('#nom', 'Atelier Dakar Plateau');
  await page.fill('#ville', 'Dakar');
  await page.selectOption('select[name="pays"]', 'SN');
  assert.equal(await page.inputValue('#code_pays'), '+221');
  assert.equal(await page.inputValue('select[name="currency"]'), 'XOF');
  await screenshot(page, 'admin-boutique-new.png');
  await Promise.all([page.waitForURL(baseUrl + '/admin/settings'), page.click('form.card button[type="submit"]')]);
  assert.equal(await page.locator('table.table tbody tr').count(), 2);

  await Promise.all([page.waitForURL(/\/admin\/boutiques\/\d+$/), page.click('text=Atelier Dakar Plateau')]);
  await page.setInputFiles('#logo', {name: 'logo.png', mimeType: 'image/png', buffer: await drawnLogo()});
  await Promise.all([page.waitForLoadState('load'), page.click('text=Envoyer le logo')]);
  await page.waitForSelector('.alert-success');
  assert.equal(await page.textContent('.alert-success'), 'Logo enregistré.');
  const logoWidth = await page.$eval('.logo-frame img', (image) => image.complete ? image.naturalWidth : 0);
  assert.equal(logoWidth, 240, 'the logo is served back');
  await screenshot(page, 'admin-boutique-logo.png');

  await page.goto(baseUrl + '/admin/settings');
  assert.equal(await page.locator('img.shop-logo-sm').count(), 1);
  await screenshot(page, 'admin-settings-two-shops.png');
});

test('the accounts, general settings and journal pages show what the wizard did', async () => {
  await page.goto(baseUrl + '/admin/users');
  assert.match(await page.textContent('table.table tbody'), /awa\.kouassi/);
  await screenshot(page, 'admin-users.png');
  await page.goto(baseUrl + '/admin/users/1');
  await screenshot(page, 'admin-user-form.png');
  await page.goto(baseUrl + '/admin/settings/general');
  await screenshot(page, 'admin-settings-general.png');
  await page.goto(baseUrl + '/admin/audit?period=all');
  assert.match(await page.textContent('table.table tbody'), /user\.created/);
  await screenshot(page, 'admin-audit.png');
});

test('the wizard reads well on a phone', async () => {
  const phone = await context.newPage();
  await phone.setViewportSize(PHONE);
  await phone.goto(baseUrl + '/admin/boutiques/1');
  await screenshot(phone, 'admin-boutique-phone.png');
  await assertFitsPhone(phone);
  await phone.close();
});
