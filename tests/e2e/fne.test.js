// Certifying an invoice with the tax platform (FNE) in a real browser, against a local stand-in of the platform:
// the first click meets the platform down, the invoice then waits for its automatic retry, and a second click,
// once the platform is back, certifies it. Screenshots go to ORVA_SCREENSHOT_DIR.
//
//   ORVA_BIN=build/orva ORVA_SCREENSHOT_DIR=/tmp/shots node --test tests/e2e/fne.test.js
'use strict';

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const {startWorkshop, screenshot, signInAsAdmin} = require('./support/workshop');

const SIGN_PATH = '/ws/external/invoices/sign';

let platform;
let platformUp = false;
const received = [];
let workshop;
let page;
let invoiceUrl;

/// The platform's stand-in: 503 while down, a fiscal number once up.
function startPlatform() {
  const server = http.createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => { body += chunk; });
    request.on('end', () => {
      received.push({path: request.url, authorization: request.headers.authorization, body});
      response.setHeader('Content-Type', 'application/json');
      if (request.url !== SIGN_PATH || !platformUp) {
        response.statusCode = 503;
        response.end('{"detail": "maintenance"}');
        return;
      }
      response.end(JSON.stringify({reference: '2026-CI-000777', ncc: '9876543A',
        token: 'https://verification.example/2026-CI-000777', balance_funds: 45000}));
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

before(async () => {
  platform = await startPlatform();
  process.env.FNE_MODE = 'test';
  process.env.FNE_API_KEY = 'cle-e2e-fne';
  process.env.FNE_BASE_URL = `http://127.0.0.1:${platform.address().port}/ws`;
  workshop = await startWorkshop();
  page = await workshop.context.newPage();
  await signInAsAdmin(page, workshop.baseUrl);
  workshop.sql("INSERT INTO boutiques (nom, pays, fne_etablissement, fne_point_vente, actif, printer_logo, " +
    "prevenir_pret_auto, created_at) VALUES ('Plateau', 'CI', 'ORVA Plateau', 'Caisse 1', 1, 0, 0, " +
    "'2026-01-05 08:00:00.000000')");
  const shop = workshop.sql("SELECT id FROM boutiques WHERE nom = 'Plateau'");
  workshop.sql("INSERT INTO clients (nom, prenom, phone, email, boutique_id, actif, created_at) VALUES ('Koné', " +
    "'Awa', '+2250707123456', 'awa@exemple.ci', " + shop + ", 1, '2026-01-05 08:00:00.000000')");
  const client = workshop.sql("SELECT id FROM clients WHERE nom = 'Koné'");
  workshop.sql("INSERT INTO repairs (reference, client_id, boutique_id, device_brand, device_model, travaux, status, " +
    "priority, estimated_cost, deposit_amount, warranty_days, created_at, updated_at) VALUES ('ORV-F7N2', " + client +
    ", " + shop + ", 'Samsung', 'Galaxy A14', 'Écran remplacé', 'prêt', 'medium', 11800, 0, 90, " +
    "'2026-01-05 08:00:00.000000', '2026-01-05 08:00:00.000000')");
  const repair = workshop.sql("SELECT id FROM repairs WHERE reference = 'ORV-F7N2'");
  await page.goto(workshop.baseUrl + '/repairs/' + repair);
  await Promise.all([page.waitForURL(/\/invoices\/\d+$/), page.click('form[action$="/invoice"] button')]);
  invoiceUrl = page.url();
});

after(async () => {
  delete process.env.FNE_MODE;
  delete process.env.FNE_API_KEY;
  delete process.env.FNE_BASE_URL;
  if (workshop)
    await workshop.stop();
  if (platform)
    await new Promise((resolve) => platform.close(resolve));
});

async function certify(rate) {
  await page.selectOption('#fne-rate', rate);
  await Promise.all([page.waitForLoadState('load'), page.waitForNavigation(),
    page.click('form.fne-form button[type="submit"]')]);
}

test('the invoice page offers the certification with the amounts the platform will receive', async () => {
  const card = (await page.textContent('.fne-card')).replace(/\s+/g, ' ');
  assert.match(card, /Cette facture n'est pas encore certifiée par la DGI\./);
  assert.match(card, /18 % : Soit 10 000 HT \+ 1 800 de TVA\./);
  assert.match(card, /Facture B2C \(particulier\)\./);
  await screenshot(page, 'fne-invoice.png');
});

test('a platform that is down leaves the invoice waiting for its automatic retry', async () => {
  await certify('18');
  assert.match(await page.textContent('.alert-error'), /Certification impossible : Certification refusée \(503\)/);
  assert.match(await page.textContent('.fne-pending'), /certification en attente/);
  await page.goto(workshop.baseUrl + '/invoices');
  assert.match(await page.textContent('tbody'), /certification en attente/);
  await screenshot(page, 'fne-pending-list.png');
});

test('once the platform is back the invoice is certified, in test mode, and the button goes', async () => {
  platformUp = true;
  await page.goto(invoiceUrl);
  await certify('18');
  assert.match(await page.textContent('.alert-success'),
    /Facture certifiée par la DGI — n° 2026-CI-000777 \(essai : ce numéro n'a aucune valeur fiscale\)/);
  const card = await page.textContent('.fne-card');
  assert.match(card, /2026-CI-000777/);
  assert.match(card, /Cette certification vient de l'environnement de test de la DGI\./);
  assert.equal(await page.locator('form.fne-form').count(), 0);
  assert.equal(await page.getAttribute('.fne-card a', 'href'), 'https://verification.example/2026-CI-000777');
  await screenshot(page, 'fne-certified.png');

  const sent = received.filter((request) => request.path === SIGN_PATH);
  assert.equal(sent.length, 2);
  assert.equal(sent[1].authorization, 'Bearer cle-e2e-fne');
  const body = JSON.parse(sent[1].body);
  assert.equal(body.items[0].amount, 10000);
  assert.deepEqual(body.items[0].taxes, ['TVA']);
  assert.equal(body.items[0].description, 'Reparation - Samsung Galaxy A14 - Écran remplacé');
});
