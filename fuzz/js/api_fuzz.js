#!/usr/bin/env node
// Fuzzes the JS functions of both add-ons from JS, as the host calls them: random
// argument kinds and values (numbers at the 32-bit edges, strings with NULs and lone
// surrogates, objects whose conversion throws or calls back in, fake and closed engines,
// real lesson and sound files), step and audio callbacks that throw or re-enter, and turns
// of the event loop in between so audio events arrive. Deterministic for a seed.
//
//   node fuzz/js/api_fuzz.js [--seed N] [--iterations N | --seconds N] [--verbose]
//
// Exits 0 when every call returned or threw an expected error; a crash, an abort or a
// wrong kind of result ends it non-zero (the last calls are printed to reproduce).
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const addons = require('../../index.js');
const { writePcmWav } = require('../../tests/js/helpers.js');
const { seededRandom } = require('../../tests/js/random-lessons.js');

const options = { seed: 1, iterations: 2000, seconds: 0, verbose: false };
for (let i = 2; i < process.argv.length; ++i) {
  const arg = process.argv[i];
  if (arg === '--verbose') options.verbose = true;
  else if (arg === '--seed') options.seed = Number(process.argv[++i]);
  else if (arg === '--iterations') options.iterations = Number(process.argv[++i]);
  else if (arg === '--seconds') options.seconds = Number(process.argv[++i]);
  else {
    console.error(`unknown option ${arg}`);
    process.exit(2);
  }
}

// The same sequence on every machine, so a failure replays from its seed.
const { below, pick } = seededRandom(options.seed);

// ---- Scratch files ---------------------------------------------------------------------

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'api-fuzz-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
process.chdir(dir);  // whatever a relative name reaches stays in here

// Sound files of odd rates and lengths; the samples are a sawtooth, any will do.
function writeWav(name, rate, channels, frames) {
  const data = Buffer.alloc(frames * channels * 2);
  for (let i = 0; i < data.length; i += 2) data.writeInt16LE(((i * 37) & 0x3fff) - 0x2000, i);
  return writePcmWav(path.join(dir, name), { rate, channels, data });
}

const examples = path.join(__dirname, '..', '..', 'examples');
const lessons = fs
  .readdirSync(examples)
  .filter((name) => name.endsWith('.xml'))
  .map((name) => path.join(examples, name));
const smallLesson = path.join(dir, 'small.xml');
fs.writeFileSync(
  smallLesson,
  '<lesson><cast><member id="a" name="Ann" text="yes"/></cast><scene name="s"><action>' +
    '<act text="hello"/><input><case value="yes"><act text="right"/></case>' +
    '<default><act text="again"/></default></input></action><action><act text="b"/>' +
    '</action></scene></lesson>'
);
lessons.push(smallLesson);
const sounds = [
  writeWav('short.wav', 8000, 1, 400),
  writeWav('stereo.wav', 22050, 2, 2205),
  writeWav('fast.wav', 384000, 1, 3840),
  writeWav('slow.wav', 1, 1, 3),
  writeWav('empty.wav', 8000, 1, 0),
];
const garbage = path.join(dir, 'garbage.bin');
fs.writeFileSync(garbage, Buffer.from('RIFF\0\0\0\0WAVEjunk<lesson>'));
const output = () => path.join(dir, `out-${below(4)}.bin`);

// ---- Values ----------------------------------------------------------------------------

class FuzzError extends Error {}
const engines = [];  // every engine made so far, open or closed
const addonsByName = { mirelo: addons.mirelo, brisola: addons.brisola };
const functions = [];
for (const [addon, exports] of Object.entries(addonsByName)) {
  for (const name of Object.keys(exports)) functions.push({ addon, name, fn: exports[name] });
}
if (functions.length !== 29) {
  console.error(`expected 29 functions, found ${functions.length}`);
  process.exit(1);
}

// States SaveState gave, and a state with one character changed, cut short or left alone.
const savedStates = [];
function damage(state) {
  switch (below(4)) {
    case 0: return state.slice(0, below(state.length + 1));
    case 1: {
      const at = below(state.length);
      return state.slice(0, at) + String.fromCharCode(32 + below(95)) + state.slice(at + 1);
    }
    default: return state;
  }
}

let depth = 0;  // re-entry depth: callbacks call back in, but not forever
const trail = [];  // the last calls, printed when something goes wrong

const numbers = [0, 1, -1, 2, 24, 25, 100, 150, 400, 401, 0x7fffffff, -0x80000000, 0x80000000,
  0xffffffff, 2 ** 53, -0, 0.5, NaN, Infinity, -Infinity, 1e-300];
const commands = ['SetLastAction', 'GetActionIndex', 'GetActionCount', 'SetInputAct',
  'ActionWrong', 'ActionRight', 'GetRecommendLevel', 'GetPTGrade', 'IsPlacementTest',
  'GetInputCount', 'IsMasteryTest', 'SetInput', 'SetNoInput', 'Unknown'];
const fields = ['', 'name', 'text', 'id', 'picture', 'nonsense'];

function randomString() {
  switch (below(8)) {
    case 0: return '';
    case 1: return 'a\0b';
    case 2: return '\ud800';
    case 3: return 'x'.repeat(below(2) ? 300 : 70000);
    case 4: return pick(['yes', 'no', 'a', 'Ann', 'hello', '1']);
    case 5: return pick(commands);
    case 6: return String.fromCharCode(...Array.from({ length: below(12) }, () => below(0x10000)));
    default: return pick(['/nonexistent/x.wav', '../x', '.', dir, '/']);
  }
}

function callback(kind) {
  return function fuzzCallback(...args) {
    void args;
    const what = below(6);
    if (what === 0) throw new FuzzError(`${kind} callback throws`);
    if (what === 1 && depth < 3) callRandom();
    if (what === 2) return pick(numbers);
    return undefined;
  };
}

// An object whose conversion to a primitive throws or calls back in.
function trickyObject() {
  switch (below(4)) {
    case 0: return { valueOf() { throw new FuzzError('valueOf throws'); }, toString() { throw new FuzzError('toString throws'); } };
    case 1: return { [Symbol.toPrimitive]() { if (depth < 3) callRandom(); return pick(lessons); } };
    case 2: return new Proxy({}, { get() { throw new FuzzError('proxy get throws'); } });
    default: return Object.create(engines.length > 0 ? Object.getPrototypeOf(pick(engines)) : null);
  }
}

function randomValue(hint) {
  switch (below(hint === undefined ? 12 : 16)) {
    case 0: return undefined;
    case 1: return null;
    case 2: return below(2) === 0;
    case 3: return pick(numbers);
    case 4: return BigInt(below(10));
    case 5: return randomString();
    case 6: return Symbol('fuzz');
    case 7: return [];
    case 8: return callback('argument');
    case 9: return trickyObject();
    case 10: return Buffer.from('<lesson/>');
    case 11: return engines.length > 0 ? pick(engines) : {};
    default: return hint();
  }
}

const lessonPath = () => pick([...lessons, garbage, pick(sounds)]);
const soundPath = () => pick([...sounds, garbage, smallLesson, dir, '/dev/null']);
const engine = () => (engines.length > 0 && below(8) !== 0 ? pick(engines) : {});

// Plausible arguments for each function, mixed with random ones.
const plausible = {
  Load: () => [lessonPath()],
  Clear: () => [],
  Start: () => [callback('step')],
  PlayNext: () => [callback('step')],
  PlayNextAction: () => [callback('step')],
  PlayPreAction: () => [],
  ReplayAction: () => [],
  SetReturnValue: () => [pick(numbers)],
  Notify: () => [pick(commands), pick(['', 'yes', 'no', '1', '0', '-1', 'Ann'])],
  GetCast: () => [pick(['a', '', 'zz']), pick(fields)],
  EncryptFile: () => [pick([...lessons, garbage, '']), output()],
  DecryptFile: () => [pick([...Array.from({ length: 4 }, (_, i) => path.join(dir, `out-${i}.bin`)), garbage, '']), output()],
  // Never a real file: whatever exists would be started or opened.
  Execute: () => [pick(['', '/nonexistent/program', 'no-such-file']), randomString()],
  SaveState: () => [],
  // Saved states, of this lesson or another, whole or damaged.
  RestoreState: () => [savedStates.length > 0 && below(4) !== 0 ? damage(pick(savedStates)) : randomString()],
  SetRandomSeed: () => (below(4) === 0 ? [] : [pick([...numbers, 7, 4294967295, 4294967296, 0.5, NaN])]),
  // A lesson's text, whole or cut, or a path and true.
  ReadLesson: () => (below(2) === 0 ? [fs.readFileSync(pick(lessons), 'utf8').slice(0, below(4) === 0 ? below(2000) : undefined)]
    : [lessonPath(), pick([true, 1, 'yes', false])]),
  waveOutGetNumDevs: () => [],
  InitSonolux: () => [],
  UnInitSonolux: () => [],
  AudioOutFileOpen: () => [soundPath(), pick([-1, -2, -2, 0, 99, -3]), callback('audio')],
  AudioOutClose: () => [engine()],
  AudioOutPlay: () => [engine()],
  AudioOutPause: () => [engine()],
  AudioOutSetSpeed: () => [engine(), pick([25, 50, 100, 150, 400, 24, 401])],
  AudioOutSeek: () => [engine(), pick([0, 10, 100, 1000, -1, 0x7fffffff])],
  AudioOutSetDuration: () => [engine(), pick([0, 10, 50]), pick([-1, 20, 100, 0])],
  AudioOutSetEventMask: () => [engine(), pick([0, 1, 0xffffffff, 0x10, 0x8])],
  AudioOutGetWholeDuration: () => [engine()],
};

// What a function may answer (or throw) whatever it was given.
function checkResult(name, result) {
  const ok = {
    AudioOutFileOpen: () => result === 0 || (typeof result === 'object' && result !== null),
    AudioOutClose: () => result === false || result === 'mirelo_AudioOutClose_ok',
    AudioOutGetWholeDuration: () => result === false || Number.isInteger(result),
    waveOutGetNumDevs: () => Number.isInteger(result),
    // A string, or 1 and 2 for argument errors as every mirelo function.
    GetCast: () => typeof result === 'string' || result === 1 || result === 2,
    SaveState: () => typeof result === 'string' && /^[\x20-\x7e\n]*$/.test(result),
    RestoreState: () => result === 0 || result === -1 || result === 1 || result === 2,
    SetRandomSeed: () => result === 0 || result === 2,
    // The reading, whose numbers hold together; or 1 and 2 for argument errors.
    ReadLesson: () => result === 1 || result === 2 || (typeof result === 'object' && result !== null &&
      (result.result === 0 || result.result === -1) && result.elements.length % 44 === 0 &&
      result.groups.length % 12 === 0 && (result.refusal === '') === (result.result === 0)),
  }[name];
  if (ok) return ok();
  if (name.startsWith('Audio') || name.endsWith('Sonolux')) return typeof result === 'boolean';
  return Number.isInteger(result);
}

function fail(message) {
  console.error(`api_fuzz seed ${options.seed}: ${message}`);
  console.error(`last calls:\n  ${trail.slice(-20).join('\n  ')}`);
  process.exit(1);
}

function describe(value) {
  if (typeof value === 'function') return 'function';
  if (typeof value === 'symbol' || typeof value === 'bigint') return String(value);
  if (typeof value === 'string') return JSON.stringify(value.length > 40 ? `${value.slice(0, 40)}…` : value);
  if (typeof value === 'object' && value !== null) return engines.includes(value) ? 'engine' : 'object';
  return String(value);
}

function callRandom() {
  const { name, fn } = pick(functions);
  const args = below(4) === 0
    ? Array.from({ length: below(4) }, () => randomValue())
    : plausible[name]().map((a) => (below(6) === 0 ? randomValue(() => a) : a));
  trail.push(`${'  '.repeat(depth)}${name}(${args.map(describe).join(', ')})`);
  if (trail.length > 200) trail.splice(0, 100);
  ++depth;
  try {
    const result = fn(...args);
    if (!checkResult(name, result)) fail(`${name} answered ${describe(result)}`);
    if (name === 'SaveState' && result !== '') {
      savedStates.push(result);
      if (savedStates.length > 16) savedStates.shift();
    }
    if (name === 'AudioOutFileOpen' && typeof result === 'object') {
      engines.push(result);
      if (engines.length > 64) engines.shift();  // dropped engines: left to the collector
    }
  } catch (error) {
    // Our own throws pass through; a conversion may fail with a TypeError (a symbol).
    if (!(error instanceof FuzzError) && !(error instanceof TypeError)) {
      fail(`${name} threw ${error && error.stack}`);
    }
  } finally {
    --depth;
  }
}

// Audio event functions run on the loop; their throws reach the host's handler.
process.on('uncaughtException', (error) => {
  if (!(error instanceof FuzzError)) fail(`uncaught ${error && error.stack}`);
});

async function main() {
  const deadline = options.seconds > 0 ? Date.now() + options.seconds * 1000 : Infinity;
  let calls = 0;
  for (; options.seconds > 0 ? Date.now() < deadline : calls < options.iterations; ++calls) {
    callRandom();
    // Turns of the loop, so events are delivered between calls (and during re-entry).
    if (below(8) === 0) await new Promise((resolve) => setImmediate(resolve));
    if (below(200) === 0) await new Promise((resolve) => setTimeout(resolve, below(30)));
  }
  addons.brisola.UnInitSonolux();
  addons.mirelo.Clear();
  if (options.verbose) console.log(`api_fuzz seed ${options.seed}: ${calls} calls clean`);
}

main().catch((error) => fail(error && error.stack));
