// playSound through the package entry: sounds playing at once with handlers of their own,
// what done settles with, the methods, raw brisola use beside it, and the process kept
// alive while a sound plays and let go after.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon, tempDir, writeToneWav } = require('./helpers');

const { playSound } = require('../../index.js');
const brisola = loadAddon('brisola');

const dir = tempDir();
const sound300 = writeToneWav(path.join(dir, 'tone300.wav'), { ms: 300 });
const sound600 = writeToneWav(path.join(dir, 'tone600.wav'), { ms: 600, rate: 44100, channels: 2 });
const sound1500 = writeToneWav(path.join(dir, 'tone1500.wav'), { ms: 1500 });
const delay = (ms) => new Promise((r) => setTimeout(r, ms));

// Handlers that record what they receive.
function recorder() {
  const r = { events: [], positions: [] };
  r.onEvent = (code, ms) => r.events.push(ms === undefined ? [code] : [code, ms]);
  r.onPosition = (ms) => r.positions.push(ms);
  return r;
}

// Fails after `ms` unless `promise` settles first.
function within(promise, ms = 4000) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`not settled within ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).then((value) => {
    clearTimeout(timer);
    return value;
  }, (error) => {
    clearTimeout(timer);
    throw error;
  });
}

// 1 first, 5 last, rising positions in between ending near `endMs`; onPosition saw them all.
function assertPlayedThrough(r, endMs) {
  const what = JSON.stringify(r.events);
  assert.deepEqual(r.events[0], [1], what);
  assert.deepEqual(r.events[r.events.length - 1], [5], what);
  const positions = r.events.filter((e) => e[0] === 4).map((e) => e[1]);
  assert.ok(positions.length >= 3, what);
  for (let i = 1; i < positions.length; ++i) assert.ok(positions[i] > positions[i - 1], what);
  assert.ok(Math.abs(positions[positions.length - 1] - endMs) <= 30, what);
  assert.deepEqual(r.positions, positions);
}

test('two sounds at once, each with its own handlers', async () => {
  const a = recorder();
  const b = recorder();
  const first = playSound(sound300, a);
  const second = playSound(sound600, { device: -2, onEvent: b.onEvent, onPosition: b.onPosition });
  assert.deepEqual(await within(Promise.all([first.done, second.done])), ['ended', 'ended']);
  assertPlayedThrough(a, 300);
  assertPlayedThrough(b, 600);
  // Ended sounds are closed: the methods answer false.
  for (const name of ['pause', 'resume']) assert.equal(first[name](), false);
  assert.equal(first.seek(0), false);
  assert.equal(second.setSpeed(100), false);
  second.close();  // nothing left to close
});

test('pause, resume, seek and speed act on their own sound only', async () => {
  const a = recorder();
  const b = recorder();
  const slow = playSound(sound1500, a);
  const other = playSound(sound600, { speed: 200, onEvent: b.onEvent });
  const start = Date.now();
  await within(other.done);
  assert.ok(Date.now() - start < 500, 'the second sound played at double speed');
  assert.deepEqual(b.events[b.events.length - 1], [5]);
  assert.equal(slow.pause(), true);
  await delay(100);
  const atPause = a.events.length;
  assert.deepEqual(a.events[atPause - 1], [2]);
  assert.equal(slow.seek(1200), true);
  assert.equal(slow.setSpeed(400), true);
  assert.equal(slow.resume(), true);
  assert.equal(await within(slow.done), 'ended');
  const after = a.events.slice(atPause);
  assert.deepEqual(after.slice(0, 2), [[1], [3]]);
  assert.ok(after.filter((e) => e[0] === 4).every((e) => e[1] > 1200), JSON.stringify(after));
  assert.throws(() => slow.seek(1.5), TypeError);
  assert.throws(() => slow.setSpeed(500), RangeError);
});

test('close settles done with "closed" and stops the events', async () => {
  const r = recorder();
  const sound = playSound(sound1500, r);
  await delay(150);
  sound.close();
  assert.equal(await sound.done, 'closed');
  const seen = r.events.length;
  await delay(150);
  assert.equal(r.events.length, seen);
  assert.equal(sound.resume(), false);
});

test('done rejects with the reason when the file does not open', async (t) => {
  const text = path.join(dir, 'not-a-sound.wav');
  fs.writeFileSync(text, 'just text');
  const cases = [
    ['a missing file', path.join(dir, 'missing.wav'), {}, 'no such file'],
    ['a folder', dir, {}, 'not a regular file'],
    ['a file that is not a sound', text, {}, 'not a sound file that can be decoded'],
    ['an unknown device', sound300, { device: 99 }, 'no output device 99'],
  ];
  for (const [name, file, options, reason] of cases) {
    await t.test(name, async () => {
      const r = recorder();
      const sound = playSound(file, Object.assign({ onEvent: r.onEvent }, options));
      const error = await within(sound.done.then(() => null, (e) => e));
      assert.ok(error instanceof Error, String(error));
      assert.equal(error.code, 'SOUND_OPEN_FAILED');
      assert.equal(error.reason, reason);
      assert.equal(error.path, file);
      assert.ok(error.message.indexOf(reason) >= 0, error.message);
      assert.equal(sound.resume(), false);
      assert.deepEqual(r.events, []);
    });
  }
});

test('done rejects when decoding fails, after the events up to the end', async (t) => {
  // A FLAC file whose later frames are garbage.
  const flac = path.join(dir, 'broken.flac');
  const r = spawnSync('sox', [writeToneWav(path.join(dir, 'tone2000.wav'), { ms: 2000 }), flac]);
  if (r.error) return t.skip('no sox');
  const bytes = fs.readFileSync(flac);
  for (let i = Math.floor(bytes.length / 3); i < bytes.length - 200; ++i) bytes[i] = (bytes[i] * 7 + 13) & 255;
  fs.writeFileSync(flac, bytes);
  const events = recorder();
  const sound = playSound(flac, events);
  const error = await within(sound.done.then(() => null, (e) => e));
  assert.ok(error instanceof Error, String(error));
  assert.equal(error.code, 'SOUND_FAILED');
  assert.equal(error.reason, 'decoding or output failed');
  const codes = events.events.map((e) => e[0]);
  assert.ok(codes.indexOf(6) > 0 && codes[codes.length - 1] === 5, JSON.stringify(codes));
});

test('bad arguments throw before anything is opened', () => {
  const cases = [
    [[], TypeError, 'BAD_ARGUMENT'],
    [[5], TypeError, 'BAD_ARGUMENT'],
    [[''], TypeError, 'BAD_ARGUMENT'],
    [[`${sound300}\0junk`], TypeError, 'BAD_ARGUMENT'],
    [[sound300, null], TypeError, 'BAD_OPTION'],
    [[sound300, { device: 1.5 }], TypeError, 'BAD_OPTION'],
    [[sound300, { device: '-1' }], TypeError, 'BAD_OPTION'],
    [[sound300, { speed: 24 }], RangeError, 'BAD_OPTION'],
    [[sound300, { speed: '100' }], TypeError, 'BAD_OPTION'],
    [[sound300, { onEvent: 'f' }], TypeError, 'BAD_OPTION'],
    [[sound300, { onPosition: {} }], TypeError, 'BAD_OPTION'],
  ];
  for (const [args, type, code] of cases) {
    assert.throws(() => playSound.apply(null, args), (error) => error instanceof type && error.code === code &&
      error.message.indexOf('playSound: ') === 0, JSON.stringify(args));
  }
  const sound = playSound(sound300, { device: -2 });
  for (const [fn, name, type] of [[() => sound.seek(1.5), 'seek', TypeError],
    [() => sound.setSpeed(500), 'setSpeed', RangeError]]) {
    assert.throws(fn, (error) => error instanceof type && error.code === 'BAD_ARGUMENT' &&
      error.message.indexOf(`${name}: `) === 0, name);
  }
  sound.close();
});

test('beside raw brisola: the latest open gets every event, a later playSound takes them back', async () => {
  const mine = recorder();
  const raw = [];
  const sound = playSound(sound1500, mine);
  await delay(100);
  // A raw open installs its own function: it now receives this module's events too.
  const engine = brisola.AudioOutFileOpen(sound300, -1, (code, ms, owner) => raw.push([code, owner === engine]));
  brisola.AudioOutPlay(engine);
  await delay(400);
  assert.ok(raw.some((e) => e[0] === 5 && e[1]), 'the raw sound ended');
  assert.ok(raw.some((e) => e[0] === 4 && !e[1]), 'the raw function received playSound\'s events');
  const silentFrom = mine.events.length;
  // The next playSound installs the dispatcher again: the first sound's end reaches it.
  const next = playSound(sound300, { device: -2 });
  assert.deepEqual(await within(Promise.all([sound.done, next.done])), ['ended', 'ended']);
  assert.deepEqual(mine.events[mine.events.length - 1], [5]);
  assert.ok(mine.events.length > silentFrom);
  brisola.AudioOutClose(engine);
});

test('a sound whose events a later raw open took rejects done and lets go', async () => {
  const long = writeToneWav(path.join(dir, 'tone10s.wav'), { ms: 10000, rate: 8000 });
  const mine = recorder();
  const sound = playSound(long, mine);
  await delay(100);
  const raw = brisola.AudioOutFileOpen(sound300, -2, () => {});
  const error = await within(sound.done.then(() => null, (e) => e), 9000);
  assert.ok(error instanceof Error, String(error));
  assert.equal(error.code, 'SOUND_EVENTS_LOST');
  assert.equal(sound.pause(), false);
  sound.close();  // still closes the sound
  assert.equal(brisola.AudioOutPlay(raw), true);
  brisola.AudioOutClose(raw);
});

test('import gives playSound too', { skip: !process.versions.node.startsWith('6.') ? false : 'no import in node 6' }, () => {
  const entry = path.join(__dirname, '..', '..', 'index.mjs');
  const r = spawnSync(process.execPath, ['--input-type=module', '-e',
    `import { playSound } from ${JSON.stringify(entry)}; import pkg from ${JSON.stringify(entry)};
     console.log(typeof playSound, playSound === pkg.playSound);`], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout.trim(), 'function true');
});

// Runs `body` in a child node that has `playSound` and `file`; its output and time taken.
function runChild(body, file) {
  const script = `
    var playSound = require(${JSON.stringify(path.join(__dirname, '..', '..', 'index.js'))}).playSound;
    var file = ${JSON.stringify(file)};
    ${body}`;
  const start = Date.now();
  const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 10000 });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr, elapsed: Date.now() - start };
}

test('a playing sound keeps the process alive and lets go of it after', () => {
  const cases = [
    // [name, script, what it prints, the least and most time it may take]
    ['played to its end', "playSound(file).done.then(function (r) { console.log(r); });", 'ended', 550, 2500],
    ['closed', "var s = playSound(file); setTimeout(function () { s.close(); }, 100);" +
      " s.done.then(function (r) { console.log(r); });", 'closed', 0, 1500],
    ['paused', "var s = playSound(file); setTimeout(function () { s.pause(); }, 100);", '', 0, 1500],
  ];
  for (const [name, body, printed, least, most] of cases) {
    const r = runChild(body, sound600);
    assert.equal(r.status, 0, `${name}: ${r.stderr}`);
    assert.equal(r.stdout.trim(), printed, name);
    assert.ok(r.elapsed >= least && r.elapsed <= most, `${name}: took ${r.elapsed} ms`);
  }
});

test('the example of docs/api.md runs as written', () => {
  const api = fs.readFileSync(path.join(__dirname, '..', '..', 'docs', 'api.md'), 'utf8');
  const example = /<!-- playSound example[^\n]*\n(?:<!-- example: fragment -->\n)?```js\n([^]*?)```/.exec(api);
  assert.ok(example, 'the example is marked');
  // A folder where the package is installed, with the application's sound files.
  const app = tempDir();
  fs.mkdirSync(path.join(app, 'node_modules'));
  fs.symlinkSync(path.join(__dirname, '..', '..'), path.join(app, 'node_modules', 'mirelo-brisola'), 'dir');
  fs.mkdirSync(path.join(app, 'sounds'));
  writeToneWav(path.join(app, 'sounds', 'music.wav'), { ms: 400 });
  writeToneWav(path.join(app, 'sounds', 'hello.wav'), { ms: 400 });
  const r = spawnSync(process.execPath, ['-e', example[1]], { cwd: app, encoding: 'utf8', timeout: 10000 });
  assert.equal(r.stderr, '');
  assert.equal(r.status, 0);
  assert.match(r.stdout, /voice ended\n[^]*\nended, ended\n$/);
  assert.match(r.stdout, /music at \d+ ms/);
});

test('a sound tells its whole length; one that did not open tells 0', async () => {
  for (const [file, ms] of [[sound300, 300], [sound600, 600], [sound1500, 1500]]) {
    const sound = playSound(file, { device: -2 });
    assert.ok(Math.abs(sound.duration - ms) <= 2, `${file}: ${sound.duration}`);
    sound.close();
    assert.equal(await within(sound.done), 'closed');
  }
  const missing = playSound(path.join(dir, 'none.wav'));
  assert.equal(missing.duration, 0);
  const error = await within(missing.done.then(() => null, (e) => e));
  assert.equal(error && error.code, 'SOUND_OPEN_FAILED');
});

test('closing a playing sound writes nothing; NODE_DEBUG=brisola shows the library\'s lines', () => {
  const program = `const s = require(${JSON.stringify(path.join(__dirname, '..', '..', 'index.js'))}).playSound(${JSON.stringify(sound1500)});
    setTimeout(() => { s.close(); setTimeout(() => {}, 300); }, 150);`;
  const env = Object.assign({}, process.env);
  delete env.NODE_DEBUG;
  for (const [what, debug, lines] of [['without NODE_DEBUG', undefined, /^$/], ['naming another module', 'fs', /^$/],
    ['naming brisola', 'brisola', /^(UvCallabck: catch out_of_range exception\.\n)+$/]]) {
    const r = spawnSync(process.execPath, ['-e', program], {
      encoding: 'utf8', timeout: 10000, env: debug === undefined ? env : Object.assign({}, env, { NODE_DEBUG: debug }),
    });
    assert.equal(r.status, 0, `${what}: ${r.stderr}`);
    assert.match(r.stderr, lines, what);
  }
});
