// Software updates in a real browser, against a local stand-in of the publisher's update server over HTTPS (a
// self-signed certificate that only this test's server trusts, through ORVA_UPDATE_CA_FILE): the dashboard
// announces the new version found at start-up, the page checks again, downloads the installer while showing its
// progress, and hands it to the browser exactly as published. Screenshots go to ORVA_SCREENSHOT_DIR.
//
//   ORVA_BIN=build/orva ORVA_SCREENSHOT_DIR=/tmp/shots node --test tests/e2e/updates.test.js
'use strict';

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const https = require('node:https');
const os = require('node:os');
const path = require('node:path');
const {execFileSync} = require('node:child_process');
const {PHONE, assertFitsPhone, startWorkshop, screenshot, signInAsAdmin} = require('./support/workshop');

const INSTALLER_PATH = '/files/orva-setup-2.5.0.bin';
const CHUNK = 64 * 1024;
/// Three megabytes sent a block at a time with a pause: long enough for the page to show its progress.
const INSTALLER = Buffer.alloc(48 * CHUNK, 0).map((_, i) => (i * 7 + (i >> 8)) % 256);

let certificateDir;
let publisher;
let workshop;
let page;

/// A self-signed certificate for 127.0.0.1, made for this run.
function selfSignedCertificate() {
  certificateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orva-e2e-publisher-'));
  const key = path.join(certificateDir, 'key.pem');
  const cert = path.join(certificateDir, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert,
    '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1,DNS:localhost'],
  {stdio: 'ignore'});
  return {key, cert};
}

function sendSlowly(response) {
  response.writeHead(200, {'Content-Type': 'application/octet-stream', 'Content-Length': INSTALLER.length});
  let offset = 0;
  const next = () => {
    if (offset >= INSTALLER.length) {
      response.end();
      return;
    }
    response.write(INSTALLER.subarray(offset, offset + CHUNK));
    offset += CHUNK;
    setTimeout(next, 60);
  };
  next();
}

/// The publisher's update server: the manifest, whose entry for this system points to the installer (the
/// top-level fields describe the Windows one of older manifests), and the installer itself.
function startPublisher({key, cert}) {
  const server = https.createServer({key: fs.readFileSync(key), cert: fs.readFileSync(cert)}, (request, response) => {
    const base = `https://127.0.0.1:${server.address().port}`;
    if (request.url === '/version.json') {
      response.setHeader('Content-Type', 'application/json');
      response.end(JSON.stringify({
        version: '2.5.0', released: '2026-12-01', channel: 'stable', notes: ['Caisse plus rapide', 'Corrections'],
        url: base + '/files/orva-setup-2.5.0.exe', sha256: '0'.repeat(64), size: 1,
        downloads: {Linux: {url: base + INSTALLER_PATH,
          sha256: crypto.createHash('sha256').update(INSTALLER).digest('hex'), size: INSTALLER.length}},
      }));
    } else if (request.url === INSTALLER_PATH) {
      sendSlowly(response);
    } else {
      response.statusCode = 404;
      response.end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

before(async () => {
  const certificate = selfSignedCertificate();
  publisher = await startPublisher(certificate);
  process.env.ORVA_UPDATE_URL = `https://127.0.0.1:${publisher.address().port}`;
  process.env.ORVA_UPDATE_CA_FILE = certificate.cert;
  workshop = await startWorkshop();
  page = await workshop.context.newPage();
  page.on('dialog', (dialog) => dialog.accept());
  await signInAsAdmin(page, workshop.baseUrl);
});

after(async () => {
  delete process.env.ORVA_UPDATE_URL;
  delete process.env.ORVA_UPDATE_CA_FILE;
  if (workshop)
    await workshop.stop();
  if (publisher)
    await new Promise((resolve) => publisher.close(resolve));
  if (certificateDir)
    fs.rmSync(certificateDir, {recursive: true, force: true});
});

test('the dashboard announces the version found at start-up', async () => {
  await page.goto(workshop.baseUrl + '/dashboard');
  assert.match(await page.textContent('.update-announcement'), /Nouvelle version disponible : v2\.5\.0/);
  await Promise.all([page.waitForURL(workshop.baseUrl + '/admin/updates'), page.click('.update-announcement a')]);
  assert.equal((await page.textContent('h1')).trim(), 'Mises à jour');
  assert.match(await page.textContent('.update-offer'), /Caisse plus rapide/);
  await screenshot(page, 'updates-available.png');
});

test('checking again says that the new version is there', async () => {
  await Promise.all([page.waitForURL(/\/admin\/updates\?ok=/), page.click('button:has-text("Vérifier maintenant")')]);
  assert.equal((await page.textContent('.alert-success')).trim(), 'Nouvelle version v2.5.0 disponible');
});

test('the installer downloads with its progress, then is verified', async () => {
  await Promise.all([page.waitForURL(workshop.baseUrl + '/admin/updates'),
    page.click('button:has-text("Télécharger l\'installateur")')]);
  const progress = page.locator('#update-progress');
  assert.match(await progress.textContent(), /Téléchargement de l'installateur\s*·\s*[\d.]+ Mo sur 3\.0 Mo · \d+ %/);
  await screenshot(page, 'updates-downloading.png');
  // Once the download has ended, the server sends the browser back to the whole page, which shows the outcome.
  await page.waitForSelector('.alert-success', {timeout: 30000});
  assert.equal((await page.textContent('.alert-success')).trim(), 'Téléchargé : orva-setup-2.5.0.bin (3.0 MB)');
  assert.equal(await page.locator('#update-progress').count(), 0);
  await screenshot(page, 'updates-downloaded.png');
});

test('the browser gets the installer exactly as published', async () => {
  const [download] = await Promise.all([page.waitForEvent('download'),
    page.click('a:has-text("Récupérer l\'installateur")')]);
  assert.equal(download.suggestedFilename(), 'orva-setup-2.5.0.bin');
  const received = fs.readFileSync(await download.path());
  assert.equal(crypto.createHash('sha256').update(received).digest('hex'),
    crypto.createHash('sha256').update(INSTALLER).digest('hex'));
});

test('the installer can be deleted', async () => {
  await Promise.all([page.waitForNavigation(), page.click('button:has-text("Supprimer l\'installateur")')]);
  assert.equal(await page.locator('h2:has-text("Installateur téléchargé")').count(), 0);
  assert.equal(await page.locator('a:has-text("Récupérer l\'installateur")').count(), 0);
});

test('the page fits a phone', async () => {
  await page.setViewportSize(PHONE);
  await page.goto(workshop.baseUrl + '/admin/updates');
  await assertFitsPhone(page);
  await screenshot(page, 'updates-phone.png');
});
