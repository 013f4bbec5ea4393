// The sign-in page in a real browser: rendered through the layout in French, switched to English with the
// language switch, then back. Starts the real server on a free port with a fresh data directory.
//
//   node --test tests/e2e/
//   ORVA_BIN=build-web/orva ORVA_SCREENSHOT_DIR=/tmp/shots node --test tests/e2e/
'use strict';

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const {PHONE, assertFitsPhone, startWorkshop, screenshot, signInAsAdmin} = require('./support/workshop');

let workshop;
let baseUrl;
let context;

before(async () => {
  workshop = await startWorkshop();
  ({baseUrl, context} = workshop);
});

after(async () => {
  if (workshop)
    await workshop.stop();
});

test('the sign-in page renders through the layout in French', async () => {
  const page = await context.newPage();
  const answer = await page.goto(baseUrl + '/login');
  assert.equal(answer.status(), 200);
  assert.equal(await page.getAttribute('html', 'lang'), 'fr');
  assert.match(await page.title(), /^Connexion · /);
  assert.equal(await page.textContent('h1'), 'Connexion');
  assert.equal(await page.inputValue('input[name="next"]'), '/dashboard');
  assert.equal(await page.getAttribute('form[action="/login"]', 'method'), 'post');
  const styled = await page.evaluate(() => getComputedStyle(document.querySelector('.btn-primary')).backgroundColor);
  assert.equal(styled, 'rgb(30, 58, 95)', 'orva.css is served and applied');
  await screenshot(page, 'login-fr.png');
  await page.close();
});

test('the language switch turns the page to English and sets the cookie', async () => {
  const page = await context.newPage();
  await page.goto(baseUrl + '/login');
  await Promise.all([page.waitForURL(baseUrl + '/login'), page.click('.lang-switch')]);
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  assert.equal(await page.textContent('h1'), 'Sign in');
  assert.match(await page.title(), /^Sign in · /);
  assert.equal(await page.textContent('button[type="submit"].btn-primary'), 'Sign in');
  assert.equal(await page.getAttribute('.lang-form', 'action'), '/set-lang/fr');

  const cookie = (await context.cookies(baseUrl)).find((c) => c.name === 'orva_lang');
  assert.ok(cookie, 'the orva_lang cookie is set');
  assert.equal(cookie.value, 'en');
  assert.equal(cookie.httpOnly, true);
  assert.equal(cookie.sameSite, 'Lax');
  assert.equal(cookie.secure, false);
  assert.equal(cookie.path, '/');
  assert.ok(cookie.expires - Date.now() / 1000 > 364 * 24 * 3600, 'the cookie lasts a year');
  await screenshot(page, 'login-en.png');

  await Promise.all([page.waitForURL(baseUrl + '/login'), page.click('.lang-switch')]);
  assert.equal(await page.getAttribute('html', 'lang'), 'fr');
  assert.equal(await page.textContent('h1'), 'Connexion');
  await page.close();
});

test('the sign-in page fits a phone', async () => {
  const page = await context.newPage();
  await page.setViewportSize(PHONE);
  await page.goto(baseUrl + '/login');
  await assertFitsPhone(page);
  await screenshot(page, 'login-phone.png');
  await page.close();
});

test('the offline page is served as it is', async () => {
  const page = await context.newPage();
  const answer = await page.goto(baseUrl + '/offline');
  assert.equal(answer.status(), 200);
  assert.equal(await page.textContent('h1'), 'Serveur injoignable');
  await screenshot(page, 'offline.png');
  await page.close();
});

test('signed in, the layout shows the navigation and the switch stores the language', async () => {
  const page = await context.newPage();
  await signInAsAdmin(page, baseUrl);
  assert.equal(page.url(), baseUrl + '/dashboard');
  assert.equal(await page.getAttribute('html', 'lang'), 'fr');
  assert.equal(await page.getAttribute('.nav-link[aria-current="page"]', 'href'), '/dashboard');
  const labels = await page.$$eval('.nav-link span', (spans) => spans.map((span) => span.textContent));
  assert.deepEqual(labels, ['Tableau de bord', 'Clients', 'Réparations', 'Ventes (POS)', 'Factures', 'Paiements',
    'Caisse', 'Composants', 'Stock', 'Utilisateurs', 'Imprimante', 'Paramètres']);
  assert.equal(await page.textContent('.user-role-label'), 'Administrateur');
  assert.equal(await page.textContent('.avatar'), 'AK');
  await screenshot(page, 'dashboard-fr.png');

  await page.keyboard.press('Control+k');
  assert.equal(await page.evaluate(() => document.getElementById('palette').open), true, 'Ctrl+K opens the palette');
  assert.equal(await page.evaluate(() => document.activeElement.name), 'q');
  await page.keyboard.press('Escape');

  await Promise.all([page.waitForURL(baseUrl + '/dashboard'), page.click('.lang-switch')]);
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  assert.equal(await page.textContent('.nav-link[aria-current="page"] span'), 'Dashboard');
  assert.equal(await page.textContent('.user-role-label'), 'Administrator');
  // The account's language wins over the cookie from now on.
  await context.addCookies([{name: 'orva_lang', value: 'fr', url: baseUrl}]);
  await page.reload();
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  await screenshot(page, 'dashboard-en.png');

  await page.setViewportSize(PHONE);
  await screenshot(page, 'dashboard-phone.png');
  await Promise.all([page.waitForURL(baseUrl + '/dashboard'), page.click('.lang-switch')]);
  assert.equal(await page.getAttribute('html', 'lang'), 'fr');
  await page.close();
});

test('the API documentation shows every resource of the JSON API with Swagger UI', async () => {
  const page = await context.newPage();
  // The browser is still signed in from the test before, unless this test runs alone.
  if (!(await context.cookies()).some((cookie) => cookie.name === 'orva_session'))
    await signInAsAdmin(page, baseUrl);
  await page.goto(baseUrl + '/api/docs');
  await page.waitForSelector('.opblock-tag');
  const tags = await page.$$eval('.opblock-tag', (nodes) => nodes.map((node) => node.getAttribute('data-tag')));
  for (const tag of ['clients', 'repairs', 'components', 'stock', 'invoices', 'users', 'boutiques', 'dashboard'])
    assert.ok(tags.includes(tag), `${tag} in ${tags}`);
  await workshop.auditNow(page);
  await screenshot(page, 'api-docs.png');
  await page.close();
});

test('when the server cannot be reached, the service worker shows the offline page', async () => {
  const page = await context.newPage();
  await page.goto(baseUrl + '/login');
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(async () => Boolean(await caches.match('/offline')));
  await page.reload();  // now under the worker's control
  await context.setOffline(true);
  try {
    await page.goto(baseUrl + '/dashboard');
    assert.equal(await page.textContent('h1'), 'Serveur injoignable');
  } finally {
    await context.setOffline(false);
  }
  await page.close();
});
