// Shared helpers of the JS suites: loading the built add-ons and writing fixture files.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

// The add-ons are loaded through the package entry, which also names the build folder.
const addons = require('../../index.js');
const { buildDir } = addons;

function loadAddon(name) {
  return addons[name];
}

// Temporary folders of this process, all removed by one exit listener.
const tempDirs = [];
process.on('exit', () => {
  for (const dir of tempDirs) fs.rmSync(dir, { recursive: true, force: true });
});

// A fresh temporary folder, removed when the process exits.
function tempDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mirelo-test-'));
  tempDirs.push(dir);
  return dir;
}

// Writes `text` to `name` in a temporary folder and returns the path.
function writeTemp(name, text) {
  const file = path.join(tempDir(), name);
  fs.writeFileSync(file, text);
  return file;
}

module.exports = { buildDir, loadAddon, tempDir, writeTemp };
