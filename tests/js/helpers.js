// Shared helpers of the JS suites: loading the built add-ons and writing fixture files.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const buildDir = path.resolve(process.env.ADDON_BUILD_DIR || path.join(__dirname, '..', '..', 'build', 'Release'));

function loadAddon(name) {
  return require(path.join(buildDir, `${name}.node`));
}

// A fresh temporary folder, removed when the process exits.
function tempDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mirelo-test-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Writes `text` to `name` in a temporary folder and returns the path.
function writeTemp(name, text) {
  const file = path.join(tempDir(), name);
  fs.writeFileSync(file, text);
  return file;
}

module.exports = { buildDir, loadAddon, tempDir, writeTemp };
