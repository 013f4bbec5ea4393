// What browser tests share: the real server on a free loopback port over a fresh data directory (with the default
// administrator, or none so that the setup wizard opens), a headless Debian chromium driven by playwright-core,
// an accessibility audit (axe-core, WCAG 2.1 A and AA) of every page the browser loads, screenshots, signing in as
// the default administrator, and the phone-width check.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const {execFileSync, spawn} = require('node:child_process');
const {chromium} = require('playwright-core');

const REPO = path.resolve(__dirname, '..', '..', '..');
const ORVA_BIN = path.resolve(REPO, process.env.ORVA_BIN || 'build/orva');
const SCREENSHOT_DIR = path.resolve(REPO, process.env.ORVA_SCREENSHOT_DIR || 'build/e2e-screenshots');
const CHROMIUM = process.env.ORVA_CHROMIUM || '/usr/bin/chromium';
const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

const AXE_SCRIPT = require.resolve('axe-core/axe.min.js');
const WCAG_21_AA = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

const ADMIN = {username: 'kadrix', password: 'e2e-admin-password'};
/// The viewport of a common phone, for the checks that pages need no sideways scrolling.
const PHONE = {width: 390, height: 844};
/// A 4 × 3 PNG, as a phone's gallery would hand over a (much larger) one.
const SAMPLE_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAIAAAA7ljmRAAAAEElEQVR4nGM4YaMBRww4OQAZ7g4RX8PtlgAAAABJRU5ErkJggg==',
  'base64');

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

// A page that the test leaves before its audit ends is skipped: only the pages a user could look at are judged.
function leftBeforeAudit(error) {
  return /Execution context was destroyed|Target page, context or browser has been closed|navigation/i.test(
    String(error && error.message));
}

// A contrast finding says which colours failed, so that the fix does not need a second run.
function contrastOf(node) {
  const data = node.any.length > 0 ? node.any[0].data : null;
  if (!data || !data.contrastRatio)
    return '';
  return ` [${data.fgColor} on ${data.bgColor}: ${data.contrastRatio}, needs ${data.expectedContrastRatio}]`;
}

/// Audits the page as it is now: every violation of WCAG 2.1 A and AA that axe-core finds, with the page's address.
async function auditAccessibility(page) {
  // A PDF is shown by the browser's own viewer, which is not ours to judge.
  if (await page.evaluate(() => document.contentType) !== 'text/html')
    return [];
  await page.addScriptTag({path: AXE_SCRIPT});
  const result = await page.evaluate((tags) => window.axe.run(document, {runOnly: {type: 'tag', values: tags}}),
    WCAG_21_AA);
  return result.violations.map((violation) => ({
    url: page.url(),
    id: violation.id,
    help: violation.help,
    targets: violation.nodes.slice(0, 5).map((node) => node.target.join(' ') + contrastOf(node)),
  }));
}

// Every page of the context is audited each time it loads; the findings are gathered for `stop()`.
function auditEveryPageLoad(workshop) {
  workshop.accessibilityFindings = [];
  workshop.pendingAudits = new Set();
  const lastAudit = new WeakMap();
  const watch = (page) => {
    page.on('load', () => {
      // Only the workshop's own pages: not about:blank, nor a download the browser opened.
      if (!page.url().startsWith(workshop.baseUrl))
        return;
      // One audit at a time per page: axe refuses to start while its previous run on the same window goes on,
      // which happens when a page loads again before its last audit ended.
      const previous = lastAudit.get(page) || Promise.resolve();
      const audit = previous.then(() => auditAccessibility(page))
        .then((findings) => workshop.accessibilityFindings.push(...findings))
        .catch((error) => {
          if (!leftBeforeAudit(error))
            workshop.accessibilityFindings.push({url: page.url(), id: 'audit-failed', help: String(error), targets: []});
        })
        .finally(() => workshop.pendingAudits.delete(audit));
      workshop.pendingAudits.add(audit);
      lastAudit.set(page, audit);
    });
  };
  workshop.context.pages().forEach(watch);
  workshop.context.on('page', watch);
}

function describeFindings(findings) {
  return findings.map((f) => `${f.url}: ${f.id} (${f.help}) at ${f.targets.join(', ')}`).join('\n');
}

/// Starts the server and a browser; `stop()` ends both, removes their folders, and fails when a page the browser
/// loaded broke an accessibility rule.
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
  // Runs SQL on the workshop's database with the sqlite3 tool: rows that a test needs but does not enter through
  // the pages it tests.
  workshop.sql = (statement) =>
    execFileSync('sqlite3', [path.join(workshop.dataDir, 'orva.db'), statement], {encoding: 'utf8'}).trim();
  workshop.server.stdout.on('data', (chunk) => { workshop.log += chunk; });
  workshop.server.stderr.on('data', (chunk) => { workshop.log += chunk; });
  workshop.stop = async () => {
    if (workshop.pendingAudits)
      await Promise.allSettled([...workshop.pendingAudits]);
    if (workshop.context)
      await workshop.context.close();
    if (workshop.server.exitCode === null) {
      const stopped = new Promise((resolve) => workshop.server.once('exit', resolve));
      workshop.server.kill('SIGTERM');
      await stopped;
    }
    for (const dir of [workshop.dataDir, workshop.profileDir])
      fs.rmSync(dir, {recursive: true, force: true});
    if (workshop.accessibilityFindings && workshop.accessibilityFindings.length > 0)
      throw new Error('accessibility (WCAG 2.1 AA) violations:\n' + describeFindings(workshop.accessibilityFindings));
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
    auditEveryPageLoad(workshop);
    // Content that a script renders after the page loaded (Swagger UI) is audited when the test says it is there.
    workshop.auditNow = async (page) => workshop.accessibilityFindings.push(...await auditAccessibility(page));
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

/// Waits until Chromium's PDF viewer has opened the document the page shows, and answers its number of pages; fails
/// when the viewer cannot open it (its error dialog) or does not finish within 15 s.
async function pdfViewerPages(page) {
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    const viewer = page.frames().find((frame) => frame.url().startsWith('chrome-extension://'));
    const state = viewer && await viewer.evaluate(() => {
      const root = document.querySelector('pdf-viewer')?.shadowRoot;
      const toolbar = root?.querySelector('viewer-toolbar');
      return root ? {pages: toolbar ? toolbar.docLength : 0, failed: root.querySelector('viewer-error-dialog') !== null} : null;
    }).catch(() => null);
    if (state && state.failed)
      throw new Error(`the PDF viewer cannot open ${page.url()}`);
    if (state && state.pages > 0)
      return state.pages;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`the PDF viewer did not open ${page.url()} within 15 s`);
}

module.exports = {ADMIN, PHONE, SAMPLE_PNG, startWorkshop, screenshot, signInAsAdmin, assertFitsPhone, pdfViewerPages};
