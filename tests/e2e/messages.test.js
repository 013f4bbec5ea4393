// Customer messages in a real browser: the administrator points the ORVA SMS gateway at a local console (a small
// fake speaking its protocol), tests it, then sends the status's standard message from a repair page; the page
// offers WhatsApp from the staff's own phone too. Screenshots go to ORVA_SCREENSHOT_DIR.
//
//   ORVA_BIN=build/orva ORVA_SCREENSHOT_DIR=/tmp/shots node --test tests/e2e/messages.test.js
'use strict';

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const {PHONE, assertFitsPhone, startWorkshop, screenshot, signInAsAdmin} = require('./support/workshop');

const TOKEN = 'console-token-e2e-7f3a';

let workshop;
let page;
let console_;
let consoleUrl;
const received = [];

/// The ORVA SMS console: message 0 does not exist (404), and every SMS is queued under a new id.
function startConsole() {
  return new Promise((resolve) => {
    const server = http.createServer((request, response) => {
      let body = '';
      request.on('data', (chunk) => { body += chunk; });
      request.on('end', () => {
        received.push({method: request.method, url: request.url, headers: request.headers, body});
        response.setHeader('Content-Type', 'application/json');
        if (request.method === 'POST' && request.url === '/api/envoi') {
          response.end(JSON.stringify({ok: true, id: `sms-${received.length}`}));
        } else {
          response.statusCode = 404;
          response.end(JSON.stringify({erreur: 'message inconnu'}));
        }
      });
    });
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

before(async () => {
  console_ = await startConsole();
  consoleUrl = `http://127.0.0.1:${console_.address().port}`;
  workshop = await startWorkshop();
  page = await workshop.context.newPage();
  await signInAsAdmin(page, workshop.baseUrl);
});

after(async () => {
  if (workshop)
    await workshop.stop();
  if (console_)
    console_.close();
});

test('the administrator configures and tests the gateway', async () => {
  await page.goto(workshop.baseUrl + '/admin/settings');
  await Promise.all([page.waitForURL(/\/admin\/messages$/), page.click('a[href="/admin/messages"]')]);
  assert.match(await page.textContent('main'), /Aucun fournisseur configuré/);
  await Promise.all([page.waitForURL(/\/admin\/orvasms$/), page.click('a[href="/admin/orvasms"]')]);

  await page.fill('#base_url', consoleUrl + '/');
  await page.fill('#token', TOKEN);
  await page.fill('#timeout', '5');
  await Promise.all([page.waitForLoadState('load'), page.click('button:has-text("Enregistrer")')]);
  assert.match(await page.textContent('[role="status"]'), /Passerelle ORVA SMS enregistrée/);
  assert.equal(await page.inputValue('#token'), '', 'the token is never written back into the page');
  assert.match(await page.textContent('#token-hint'), /••••••••••••••••7f3a/);
  assert.ok(!(await page.content()).includes(TOKEN), 'the token appears nowhere in the page');
  assert.equal(await page.inputValue('#base_url'), consoleUrl);

  await Promise.all([page.waitForLoadState('load'), page.click('button:has-text("Tester la connexion")')]);
  assert.match(await page.textContent('[role="status"]'), /Connexion réussie — console ORVA SMS joignable/);
  const check = received.find((r) => r.url === '/api/envoi/0');
  assert.equal(check.headers['x-orva-token'], TOKEN);
  await screenshot(page, 'orvasms-settings.png');

  await page.goto(workshop.baseUrl + '/admin/messages');
  assert.match(await page.textContent('main dl'), /SMS\s*ORVA SMS/);
  await screenshot(page, 'messaging-settings.png');
});

test('a message goes to the client from the repair page', async () => {
  await page.goto(workshop.baseUrl + '/clients/new');
  await page.fill('[name="nom"]', 'Koné');
  await page.fill('[name="prenom"]', 'Awa');
  await page.fill('[name="phone"]', '07 07 12 34 56');
  await Promise.all([page.waitForURL(/\/clients\/\d+$/), page.click('form.form button[type="submit"]')]);
  const clientId = page.url().match(/\/clients\/(\d+)$/)[1];
  workshop.sql('INSERT INTO repairs (reference, client_id, status, priority, device_brand, device_model, estimated_cost, ' +
    'deposit_amount, final_cost, warranty_days, created_at, updated_at) VALUES (\'ORV-MSG1\', ' + clientId +
    ', \'prêt\', \'medium\', \'Samsung\', \'Galaxy A14\', 0, 0, 25000, 90, \'2026-01-05 08:00:00.000000\', ' +
    '\'2026-01-05 08:00:00.000000\')');
  const repairId = workshop.sql('SELECT id FROM repairs WHERE reference = \'ORV-MSG1\'');

  await page.goto(`${workshop.baseUrl}/repairs/${repairId}`);
  const link = await page.getAttribute('a:has-text("WhatsApp depuis mon téléphone")', 'href');
  assert.ok(link.startsWith('https://wa.me/2250707123456?text=Bonjour%20Awa%20Kon%C3%A9%2C'), link);
  assert.equal(await page.getAttribute('a:has-text("WhatsApp depuis mon téléphone")', 'target'), '_blank');

  await page.selectOption('#notify-channel', 'sms');
  await Promise.all([page.waitForLoadState('load'), page.click('section[aria-labelledby="messages-title"] form button[type="submit"]')]);
  assert.match(await page.textContent('[role="status"]'), /Notification envoyée à \+2250707123456/);
  assert.match(await page.textContent('.message-log'), /Envoyé/);

  const sms = received.filter((r) => r.method === 'POST' && r.url === '/api/envoi');
  assert.equal(sms.length, 1);
  assert.equal(sms[0].headers['x-orva-token'], TOKEN);
  assert.deepEqual(JSON.parse(sms[0].body), {
    numero: '+2250707123456',
    texte: 'Bonjour Awa Kone, votre Samsung Galaxy A14 (ref ORV-MSG1) est pret a etre recupere. ' +
      'Montant a regler : 25 000 FCFA. - ORVA TECHNOLOGIE',
    source: 'ORVA Rivovod',
  });
  assert.equal(workshop.sql('SELECT success || \'|\' || channel || \'|\' || provider_id FROM notification_logs'), '1|sms|orvasms:sms-2');
  await screenshot(page, 'repair-messages.png');

  await page.setViewportSize(PHONE);
  await page.goto(`${workshop.baseUrl}/repairs/${repairId}`);
  await assertFitsPhone(page);
  await screenshot(page, 'repair-messages-phone.png');
});
