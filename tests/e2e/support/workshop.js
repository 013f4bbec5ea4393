// What browser tests share: the real server on a free loopback port over a fresh data directory (with the default
// administrator, or none so that the setup wizard opens), a headless Debian chromium driven by playwright-core,
// screenshots, signing in as the default administrator, and the phone-width check.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const {spawn} = require('node:child_process');
const {chromium} = require('playwright-core');

const REPO = path.resolve(__dirname, '..', '..', '..');
const ORVA_BIN = path.resolve(REPO, process.env.ORVA_BIN || 'build/orva');
const SCREENSHOT_DIR = path.resolve(REPO, process.env.ORVA_SCREENSHOT_DIR || 'build/e2e-screenshots');
const CHROMIUM = process.env.ORVA_CHROMIUM || '/usr/bin/chromium';
const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

const ADMIN = {username: 'kadrix', password: 'e2e-admin-password'};
/// The viewport of a common phone, for the checks that pages need no sideways scrolling.
const PHONE = {width: 390, height: 844};

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.unref();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const {port} = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Any answer below 500 means the server is up: without an account, even /api/health is sent to the wizard.
async function waitForHealth(workshop, deadlineMs) {
  const deadline = Date.now() + deadlineMs;
  while (Date.now() < deadline) {
    if (workshop.server.exitCode !== null)
      throw new Error('the server stopped during start-up:\n' + workshop.log);
    try {
      const answer = await fetch(workshop.baseUrl + '/api/health');
      if (answer.status < 500)
        return;
    } catch {
      // Not listening yet.
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error('the server did not answer /api/health in time:\n' + workshop.log);
}

function serverEnvironment(dataDir, defaultAdmin) {
  const environment = {...process.env, ORVA_DATA_DIR: dataDir};
  if (defaultAdmin)
    environment.ORVA_ADMIN_PASSWORD = ADMIN.password;
  else
    delete environment.ORVA_ADMIN_PASSWORD;
  return environment;
}

/// Starts the server and a browser; `stop()` ends both and removes their folders.
/// `defaultAdmin: false` starts without ORVA_ADMIN_PASSWORD, so no account exists and every page leads to the
/// setup wizard.
async function startWorkshop({defaultAdmin = true} = {}) {
  if (!fs.existsSync(ORVA_BIN))
    throw new Error(`server executable not found: ${ORVA_BIN} (set ORVA_BIN)`);
  const workshop = {
    dataDir: fs.mkdtempSync(path.join(os.tmpdir(), 'orva-e2e-data-')),
    profileDir: fs.mkdtempSync(path.join(os.tmpdir(), 'orva-e2e-profile-')),
    log: '',
  };
  const port = await freePort();
  workshop.baseUrl = `http://127.0.0.1:${port}`;
  workshop.server = spawn(ORVA_BIN, ['--host', '127.0.0.1', '--port', String(port)], {
    env: serverEnvironment(workshop.dataDir, defaultAdmin),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  workshop.server.stdout.on('data', (chunk) => { workshop.log += chunk; });
  workshop.server.stderr.on('data', (chunk) => { workshop.log += chunk; });
  workshop.stop = async () => {
    if (workshop.context)
      await workshop.context.close();
    if (workshop.server.exitCode === null) {
      const stopped = new Promise((resolve) => workshop.server.once('exit', resolve));
      workshop.server.kill('SIGTERM');
      await stopped;
    }
    for (const dir of [workshop.dataDir, workshop.profileDir])
      fs.rmSync(dir, {recursive: true, force: true});
  };
  try {
    await waitForHealth(workshop, 30000);
    // A persistent context on a fresh folder: Playwright passes it to chromium as its --user-data-dir.
    workshop.context = await chromium.launchPersistentContext(workshop.profileDir, {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_ARGS,
      viewport: {width: 1280, height: 800},
    });
  } catch (error) {
    // The caller gets no workshop to stop, so a failed start must not leave the server running.
    await workshop.stop();
    throw error;
  }
  return workshop;
}

async function screenshot(page, name) {
  fs.mkdirSync(SCREENSHOT_DIR, {recursive: true});
  await page.screenshot({path: path.join(SCREENSHOT_DIR, name), fullPage: true});
}

/// Signs the browser in as the default administrator through the sign-in page.
async function signInAsAdmin(page, baseUrl) {
  await page.goto(baseUrl + '/login');
  await page.fill('#username', ADMIN.username);
  await page.fill('#password', ADMIN.password);
  await Promise.all([page.waitForURL((url) => !url.pathname.startsWith('/login')), page.click('button[type="submit"]')]);
}

/// The page, at the width it is shown (PHONE), scrolls only up and down.
async function assertFitsPhone(page) {
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `no sideways scrolling on a phone (${overflow}px)`);
}

module.exports = {ADMIN, PHONE, startWorkshop, screenshot, signInAsAdmin, assertFitsPhone};
