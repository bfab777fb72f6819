// Shared helpers of the browser suites: the system's chromium, a preview server run as its
// own process, the set-up and clean-up of a suite, raw requests to it and the folder for
// screenshots.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
const cli = path.join(root, 'tools', 'bin', 'lesson-preview.js');
const shots = path.join(root, 'build', 'preview-screenshots');

// CHROMIUM_PATH, else the first chromium on PATH; the tests use no browser of their own.
function findChromium() {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch {
        // not here
      }
    }
  }
  throw new Error('no chromium found: install it (bash tools/scripts/bootstrap.sh) or set CHROMIUM_PATH');
}

async function launchBrowser() {
  const { chromium } = require('playwright-core');
  return chromium.launch({ executablePath: findChromium() });
}

// Kept plays of runs that name no file of their own, removed when the suite ends.
let stateDir = null;
function privateState() {
  if (!stateDir) {
    stateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'preview-state-'));
    process.on('exit', () => fs.rmSync(stateDir, { recursive: true, force: true }));
  }
  return fs.mkdtempSync(path.join(stateDir, 'run-'));
}

// Starts lesson-preview on a lesson; resolves once it printed its address. A run keeps the
// learner's play in a file of its own unless the test names one (--state), so that runs
// of one lesson do not go on from each other.
function startPreview(lesson, args = []) {
  const state = args.includes('--state') ? [] : ['--state', path.join(privateState(), 'state')];
  const child = spawn(process.execPath, [cli, lesson, ...args, ...state], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve({ code, out, err })));
  child.stderr.on('data', (chunk) => { err += chunk; });
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /on (http:\/\/127\.0\.0\.1:(\d+)\/(\S+)\/)$/m.exec(out);
      if (match) resolve({ child, url: match[1], port: Number(match[2]), token: match[3], exited });
    });
    exited.then(({ code }) => reject(new Error(`lesson-preview ended (${code}) before it listened: ${out}${err}`)));
  });
}

// A request with the path and Host header exactly as given (no normalising of ".."); a
// host of null sends no Host header at all.
function rawGet(port, target, headers = {}) {
  const { host, ...rest } = headers;
  const options = { host: '127.0.0.1', port, path: target, method: 'GET', setHost: host !== null, headers: rest };
  if (host) rest.host = host;
  return new Promise((resolve, reject) => {
    const req = http.request(options, (res) => {
      let body = '';
      res.on('data', (chunk) => { body += chunk; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on('error', reject);
    req.end();
  });
}

// A page of the preview in its own context, with the page's script errors collected.
async function openPage(browser, url, viewport = { width: 1320, height: 1000 }) {
  const page = await browser.newPage({ viewport });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(url);
  return { page, errors };
}

const STEP_MS = 15000; // the longest a step of the sample lessons may take to show
const waiting = (page, state) => page.waitForSelector(`body[data-waiting="${state}"]`, { timeout: STEP_MS });
const shown = (page, selector, text) => page.locator(selector, { hasText: text }).first().waitFor({ timeout: STEP_MS });

// A folder holding a lesson and the files it names, for tests that change or add files.
function lessonFolder(dir, xml, files = {}) {
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, from] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.copyFileSync(from, path.join(dir, name));
  }
  const lesson = path.join(dir, 'lesson.xml');
  fs.writeFileSync(lesson, xml);
  return lesson;
}

async function screenshot(page, name) {
  fs.mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, `${name}.png`), fullPage: true });
}

// What every preview suite sets up: the sample lessons' sounds made and a browser launched
// before its tests; afterwards the browser closed, every preview it started killed (woken
// first, in case a test stopped it) and its temporary folders removed. Answers the suite's
// tempDir() and preview(lesson, args), and its browser once the tests run.
function previewSuite(prefix) {
  const running = [];
  const tempDirs = [];
  const suite = {
    browser: null,
    tempDir() {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
      tempDirs.push(dir);
      return dir;
    },
    async preview(lesson, args) {
      const server = await startPreview(lesson, args);
      running.push(server);
      return server;
    },
  };
  test.before(async () => {
    const made = spawnSync(process.execPath, [path.join(root, 'tools', 'bin', 'make-sounds.js')], { encoding: 'utf8' });
    assert.equal(made.status, 0, made.stderr);
    suite.browser = await launchBrowser();
  });
  test.after(async () => {
    if (suite.browser) await suite.browser.close();
    for (const server of running) {
      if (server.child.exitCode === null) {
        server.child.kill('SIGCONT');
        server.child.kill('SIGKILL');
      }
    }
    for (const dir of tempDirs) fs.rmSync(dir, { recursive: true, force: true });
  });
  return suite;
}

module.exports = {
  root, cli, findChromium, launchBrowser, startPreview, previewSuite, rawGet, screenshot, openPage, waiting, shown, lessonFolder, STEP_MS,
};
