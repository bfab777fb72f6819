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

// worker_threads, or null where there are none (node 6, the application's host).
const workers = (() => {
  try {
    return require('node:worker_threads');
  } catch {
    return null;
  }
})();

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

// Writes a 16-bit PCM WAV file holding the interleaved samples in `data` (a Buffer) to
// `file` and returns the path.
function writePcmWav(file, { rate, channels, data }) {
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE((rate * channels * 2) >>> 0, 28);
  header.writeUInt16LE(channels * 2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  fs.writeFileSync(file, Buffer.concat([header, data]));
  return file;
}

// Writes a 16-bit PCM WAV file of a 440 Hz sine tone to `file` and returns the path.
function writeToneWav(file, { ms, rate = 16000, channels = 1 }) {
  const frames = Math.round((rate * ms) / 1000);
  const data = Buffer.alloc(frames * channels * 2);
  for (let i = 0; i < frames; ++i) {
    const s = Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate));
    for (let c = 0; c < channels; ++c) data.writeInt16LE(s, (i * channels + c) * 2);
  }
  return writePcmWav(file, { rate, channels, data });
}

// Plays a preview session (tools/preview/session.js) to its first wait, keeps its play
// there (persist) and closes it.
async function keepFirstWait(session) {
  try {
    await new Promise((resolve) => {
      session.on('view', (view) => {
        if (view.waiting === 'next' || view.waiting === 'end') resolve();
      });
      session.arrive();
    });
    session.persist();
  } finally {
    session.close();
  }
}

module.exports = { buildDir, keepFirstWait, loadAddon, tempDir, workers, writePcmWav, writeTemp, writeToneWav };
