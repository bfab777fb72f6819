// Shared helpers of the JS suites: loading the built add-ons and writing fixture files.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const buildDir = path.resolve(process.env.ADDON_BUILD_DIR || path.join(__dirname, '..', '..', 'build', 'Release'));

function loadAddon(name) {
  return require(path.join(buildDir, `${name}.node`));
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
