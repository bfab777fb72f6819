// Both add-ons in every thread of a process (the main thread and workers): each thread loads
// them, whatever loaded them before, with its own lesson player, its own audio event
// function and its own sounds, whose events reach the thread that opened them.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { buildDir, tempDir, workers, writeTemp, writeToneWav } = require('./helpers');

const skip = !workers && 'no workers';

const addons = {
  mirelo: path.join(buildDir, 'mirelo.node'),
  brisola: path.join(buildDir, 'brisola.node'),
};

// Runs `main` (the source of an async function body) in a child node in which
// `runWorker(body, data)` runs `body` (source of a function of workerData) in a worker and
// resolves with what it posted; prints and returns main's result.
function runChild(main, data) {
  const script = `
    const { Worker } = require('node:worker_threads');
    const data = ${JSON.stringify(data)};
    function runWorker(body, workerData) {
      return new Promise((resolve, reject) => {
        const code = "const { parentPort, workerData } = require('node:worker_threads');" +
          '(async () => parentPort.postMessage(await (' + body + ')(workerData)))()' +
          '.catch((err) => { throw err; });';
        const w = new Worker(code, { eval: true, workerData });
        let result;
        w.on('message', (m) => { result = m; });
        w.on('error', reject);
        w.on('exit', () => resolve(result));
      });
    }
    (async () => { ${main} })().then(
      (result) => console.log(JSON.stringify(result)),
      (err) => { console.error(err); process.exitCode = 1; });`;
  const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 20000 });
  assert.equal(r.signal, null, r.stderr);
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

// Loads both add-ons in the calling thread: how many functions each has.
const loadBoth = `(d) => [require(d.mirelo), require(d.brisola)].map((a) => Object.keys(a).length)`;

test('every thread loads both add-ons, whatever loaded them before', { skip }, async (t) => {
  const orders = [
    ['a worker, then the main thread', `
      const w = await runWorker(${JSON.stringify(loadBoth)}, data);
      return [w, (${loadBoth})(data)];`],
    ['the main thread, then a worker', `
      const m = (${loadBoth})(data);
      return [m, await runWorker(${JSON.stringify(loadBoth)}, data)];`],
    ['two workers at once, then a third', `
      const both = await Promise.all([runWorker(${JSON.stringify(loadBoth)}, data),
                                      runWorker(${JSON.stringify(loadBoth)}, data)]);
      return [...both, await runWorker(${JSON.stringify(loadBoth)}, data)];`],
  ];
  for (const [name, main] of orders) {
    await t.test(name, () => {
      const loads = runChild(main, addons);
      assert.ok(loads.length >= 2);
      for (const counts of loads) assert.deepEqual(counts, [17, 12]);
    });
  }
});

test('each thread plays its own lesson', { skip }, () => {
  const lesson = (src) => writeTemp('lesson.xml', `<document>
    <cast><wav id="hello" src="${src}"/></cast>
    <scene id="s1"><act id="hello"/></scene>
  </document>`);
  const data = { ...addons, lessons: [lesson('main.wav'), lesson('one.wav'), lesson('two.wav')] };
  // Both workers load, wait for each other, then read: each sees its own lesson only.
  const body = `(d) => {
    const mirelo = require(d.mirelo);
    const before = mirelo.GetCast('hello', 'src');
    mirelo.Load(d.lessons[d.index]);
    Atomics.add(d.loaded, 0, 1);
    while (Atomics.load(d.loaded, 0) < 2) Atomics.wait(d.loaded, 0, Atomics.load(d.loaded, 0), 10);
    const steps = [];
    mirelo.Start((id, json, cast) => steps.push(id + ' ' + JSON.parse(cast).src));
    const after = mirelo.GetCast('hello', 'src');
    mirelo.Clear();
    return [before, after, steps];
  }`;
  const main = `
    const mirelo = require(data.mirelo);
    mirelo.Load(data.lessons[0]);
    const loaded = new Int32Array(new SharedArrayBuffer(4));
    const results = await Promise.all([1, 2].map((index) =>
      runWorker(${JSON.stringify(body)}, { ...data, index, loaded })));
    return [...results, mirelo.GetCast('hello', 'src')];`;
  assert.deepEqual(runChild(main, data), [
    ['', 'one.wav', ['hello one.wav']],
    ['', 'two.wav', ['hello two.wav']],
    'main.wav',
  ]);
});

test('audio events reach the thread that opened the sound, each its own function', { skip }, () => {
  const dir = tempDir();
  const lengths = [300, 600, 900];
  const sounds = lengths.map((ms) => writeToneWav(path.join(dir, `tone${ms}.wav`), { ms }));
  // Opens the thread's sound with one function, a second with another (which every event
  // of the thread then goes to), plays both and waits for both ends.
  const play = `(d) => new Promise((resolve) => {
    const brisola = require(d.brisola);
    const first = [];
    const events = [];
    let ends = 0;
    const timer = setTimeout(() => resolve({ first, events, timedOut: true }), 5000);
    const owners = new Set();
    const a = brisola.AudioOutFileOpen(d.sound, -1, (...e) => first.push(e));
    const b = brisola.AudioOutFileOpen(d.sound, -1, (...e) => {
      // Kept as (code) or (code, position), and which of the thread's engines it names.
      events.push(e[1] === undefined ? e.slice(0, 1) : e.slice(0, 2));
      owners.add(e[2] === a ? 'a' : e[2] === b ? 'b' : String(e[2]));
      if (e[0] === 5 && ++ends === 2) {
        clearTimeout(timer);
        resolve({ first, events, owners: [...owners].sort() });
      }
    });
    brisola.AudioOutPlay(a);
    brisola.AudioOutPlay(b);
  })`;
  const main = `
    const keep = setTimeout(() => {}, 10000);
    const here = (${play})({ ...data, sound: data.sounds[0] });
    const results = await Promise.all([here,
      runWorker(${JSON.stringify(play)}, { ...data, sound: data.sounds[1] }),
      runWorker(${JSON.stringify(play)}, { ...data, sound: data.sounds[2] })]);
    clearTimeout(keep);
    return results;`;
  const results = runChild(main, { ...addons, sounds });
  results.forEach(({ first, events, owners, timedOut }, i) => {
    const what = `thread ${i}: ${JSON.stringify(events)}`;
    assert.equal(timedOut, undefined, what);
    assert.deepEqual(owners, ['a', 'b'], what);
    assert.deepEqual(first, [], what);
    assert.deepEqual(events.filter((e) => e[0] === 1), [[1], [1]], what);
    assert.deepEqual(events.filter((e) => e[0] === 5), [[5], [5]], what);
    const positions = events.filter((e) => e[0] === 4).map((e) => e[1]);
    // Only this thread's sound: no position beyond its length.
    assert.ok(Math.max(...positions) <= lengths[i], what);
    assert.ok(Math.max(...positions) >= lengths[i] - 30, what);
  });
});
