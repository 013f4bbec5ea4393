// The client pages in a real browser: create two clients, find one with the live search and the keyboard,
// edit it, and check the list on a phone. Screenshots go to ORVA_SCREENSHOT_DIR.
//
//   ORVA_BIN=build/orva ORVA_SCREENSHOT_DIR=/tmp/shots node --test tests/e2e/clients.test.js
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
});

after(async () => {
  if (workshop)
    await workshop.stop();
});

async function createClient(fields) {
  await page.goto(workshop.baseUrl + '/clients');
  await Promise.all([page.waitForURL(workshop.baseUrl + '/clients/new'), page.click('a[href="/clients/new"]')]);
  for (const [name, value] of Object.entries(fields))
    await page.fill(`[name="${name}"]`, value);
  await Promise.all([page.waitForURL(/\/clients\/\d+$/), page.click('form.form button[type="submit"]')]);
  return Number(new URL(page.url()).pathname.split('/').pop());
}

test('an empty list invites to create the first client', async () => {
  await page.goto(workshop.baseUrl + '/clients');
  assert.equal(await page.textContent('h1'), 'Clients');
  assert.match(await page.textContent('#clients-results'), /Aucun client trouvé\./);
  const focused = await page.evaluate(() => document.activeElement && document.activeElement.name);
  assert.equal(focused, 'search', 'the search box has the focus');
  await screenshot(page, 'clients-empty.png');
});

test('a new client is created from the form', async () => {
  await page.goto(workshop.baseUrl + '/clients/new');
  await screenshot(page, 'client-new.png');
  const id = await createClient({nom: 'Koné', prenom: 'Awa', phone: '07 07 12 34 56', ville: 'Abidjan',
    email: 'awa.kone@mail.ci', ncc: ' ci 1234567 a '});
  assert.ok(id > 0);
  assert.equal((await page.textContent('h1')).trim(), 'Awa Koné');
  assert.equal(await page.inputValue('[name="ncc"]'), 'CI 1234567 A');
  await createClient({nom: 'Traoré', prenom: 'Moussa', phone: '05 44 33 22 11', ville: 'Bouaké'});
  await createClient({nom: 'Ets Konan & Fils', phone: '01 02 03 04 05', ncc: 'CI7654321B'});
  await screenshot(page, 'client-created.png');
});

test('the live search narrows the list as one types and the keyboard opens a client', async () => {
  await page.goto(workshop.baseUrl + '/clients');
  assert.equal(await page.locator('#clients-results a.row-link').count(), 3);
  await page.type('input[name="search"]', 'kon 07', {delay: 40});
  await page.waitForFunction(() => document.querySelectorAll('#clients-results a.row-link').length === 1);
  assert.equal((await page.textContent('#clients-results a.row-link')).trim(), 'Awa Koné');
  assert.match(page.url(), /\?search=kon(\+|%20)07$/, 'the address keeps the search');
  await screenshot(page, 'clients-search.png');

  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), 'Awa Koné');
  await Promise.all([page.waitForURL(/\/clients\/\d+$/), page.keyboard.press('Enter')]);
  assert.equal((await page.textContent('h1')).trim(), 'Awa Koné');
});

test('editing saves the changes and empties a cleared field', async () => {
  await page.fill('[name="ville"]', 'Yamoussoukro');
  await page.fill('[name="email"]', '');
  await page.click('form.form button[type="submit"]');
  await page.waitForSelector('.alert-success');
  assert.equal((await page.textContent('.alert-success')).trim(), 'Modifications enregistrées');
  assert.equal(await page.inputValue('[name="ville"]'), 'Yamoussoukro');
  assert.equal(await page.inputValue('[name="email"]'), '');
  assert.equal(await page.inputValue('[name="nom"]'), 'Koné');
  await screenshot(page, 'client-edited.png');
});

test('the list fits a phone', async () => {
  const phone = await workshop.context.newPage();
  await phone.setViewportSize(PHONE);
  await phone.goto(workshop.baseUrl + '/clients');
  await assertFitsPhone(phone);
  await screenshot(phone, 'clients-phone.png');
  await phone.close();
});
