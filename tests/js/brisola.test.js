// brisola through the built add-on: playing real sound files the tests write, the events
// and positions that reach the JS function, and the argument tests of the twelve functions.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { buildDir, loadAddon, tempDir, workers, writeToneWav } = require('./helpers');

const brisola = loadAddon('brisola');

const dir = tempDir();

// A 16-bit PCM WAV file of a sine tone in this suite's folder.
function writeWav(name, options) {
  return writeToneWav(path.join(dir, name), options);
}

// Converts a WAV file with sox into another container (by the extension of `name`).
function convert(wav, name) {
  const file = path.join(dir, name);
  const r = spawnSync('sox', [wav, file]);
  assert.equal(r.status, 0, String(r.stderr));
  return file;
}

const sound300 = writeWav('tone300.wav', { ms: 300 });
const sound600 = writeWav('tone600.wav', { ms: 600, rate: 44100, channels: 2 });

// Opens `file` with a function that records every event; the events live in `events`.
function open(file) {
  const events = [];
  let waiter = null;
  const engine = brisola.AudioOutFileOpen(file, -1, (...args) => {
    // Kept as (code) or (code, position); the sound's engine always comes third.
    events.push(args[1] === undefined ? args.slice(0, 1) : args.slice(0, 2));
    if (waiter && waiter.test(events)) {
      const w = waiter;
      waiter = null;
      w.resolve();
    }
  });
  assert.equal(typeof engine, 'object');
  // Resolves once test(events) holds; fails after `ms`.
  const until = (testFn, ms = 3000) =>
    new Promise((resolve, reject) => {
      if (testFn(events)) return resolve();
      const timer = setTimeout(() => reject(new Error(`timed out: ${JSON.stringify(events)}`)), ms);
      waiter = { test: testFn, resolve: () => (clearTimeout(timer), resolve()) };
    });
  return { engine, events, until };
}

const ended = (events) => events.some((e) => e[0] === 5);
const positions = (events) => events.filter((e) => e[0] === 4).map((e) => e[1]);
const delay = (ms) => new Promise((r) => setTimeout(r, ms));

// 1 first, then rising positions, then 5 last, the last position near `endMs`.
function assertPlayedThrough(events, endMs, startMs = 0) {
  assert.deepEqual(events[0], [1]);
  assert.deepEqual(events[events.length - 1], [5]);
  const pos = positions(events);
  assert.ok(pos.length >= 3, JSON.stringify(events));
  for (let i = 1; i < pos.length; ++i) assert.ok(pos[i] > pos[i - 1], JSON.stringify(pos));
  assert.ok(pos[0] > startMs && pos[0] < startMs + 200, JSON.stringify(pos));
  assert.ok(Math.abs(pos[pos.length - 1] - endMs) <= 30, JSON.stringify(pos));
  for (const e of events.slice(1, -1)) assert.equal(e[0], 4);
}

test('registers the twelve functions in order, the constructor not among them', () => {
  assert.deepEqual(Object.keys(brisola), [
    'waveOutGetNumDevs', 'InitSonolux', 'UnInitSonolux', 'AudioOutFileOpen', 'AudioOutClose',
    'AudioOutPlay', 'AudioOutPause', 'AudioOutSetSpeed', 'AudioOutSeek', 'AudioOutSetDuration',
    'AudioOutSetEventMask', 'AudioOutGetWholeDuration',
  ]);
  for (const [name, fn] of Object.entries(brisola)) assert.equal(fn.name, name);
  const devices = brisola.waveOutGetNumDevs();
  assert.ok(Number.isInteger(devices) && devices >= 0);
  if (process.platform === 'linux' && !fs.existsSync('/dev/snd')) assert.equal(devices, 0);
  assert.equal(brisola.InitSonolux(), true);
});

test('the module file exports its registration and, with workers, the initializer', (t) => {
  const r = spawnSync('nm', ['-D', '--defined-only', path.join(buildDir, 'brisola.node')], {
    encoding: 'utf8',
  });
  if (r.error) return t.skip('no nm');
  assert.equal(r.status, 0, r.stderr);
  const symbols = r.stdout.trim().split('\n').map((line) => line.split(' ').slice(1).join(' '));
  // A data symbol that the loader's initialiser table calls through; hosts with workers
  // find the initializer of a later thread's load by its well-known name.
  const expected = ['D _register_brisola_'];
  if (workers) expected.push(`T node_register_module_v${process.versions.modules}`);
  assert.deepEqual(symbols, expected);
});

test('plays each format to its end: 1, rising positions, 5', async (t) => {
  const cases = [
    { name: 'WAV 16 kHz mono', file: sound300, ms: 300 },
    { name: 'WAV 44.1 kHz stereo', file: sound600, ms: 600 },
    { name: 'FLAC', file: convert(sound300, 'tone300.flac'), ms: 300 },
    { name: 'Ogg Vorbis', file: convert(sound300, 'tone300.ogg'), ms: 300 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const s = open(c.file);
      assert.equal(brisola.AudioOutGetWholeDuration(s.engine), c.ms);
      assert.equal(brisola.AudioOutPlay(s.engine), true);
      await s.until(ended);
      assertPlayedThrough(s.events, c.ms);
      assert.equal(brisola.AudioOutClose(s.engine), 'mirelo_AudioOutClose_ok');
    });
  }
});

test('pause stops the events, play resumes them where they stopped', async () => {
  const s = open(sound600);
  brisola.AudioOutPlay(s.engine);
  await s.until((ev) => positions(ev).length >= 2);
  assert.equal(brisola.AudioOutPause(s.engine), true);
  await s.until((ev) => ev.some((e) => e[0] === 2));
  const atPause = s.events.length;
  const lastBefore = positions(s.events).pop();
  await delay(150);
  assert.equal(s.events.length, atPause, 'no events while paused');
  assert.equal(brisola.AudioOutPlay(s.engine), true);
  await s.until(ended);
  const after = s.events.slice(atPause);
  assert.deepEqual(after[0], [3]);
  assert.ok(positions(after)[0] > lastBefore && positions(after)[0] < lastBefore + 100);
  assert.ok(Math.abs(positions(s.events).pop() - 600) <= 30);
  brisola.AudioOutClose(s.engine);
});

test('seek and play range move the positions', async (t) => {
  await t.test('seek while paused, then play', async () => {
    const s = open(sound600);
    assert.equal(brisola.AudioOutSeek(s.engine, 400), true);
    brisola.AudioOutPlay(s.engine);
    await s.until(ended);
    assert.deepEqual(s.events[0], [1]);  // from the seek
    assertPlayedThrough(s.events.slice(1), 600, 400);
    brisola.AudioOutClose(s.engine);
  });
  await t.test('seek back while playing', async () => {
    const s = open(sound600);
    brisola.AudioOutPlay(s.engine);
    await s.until((ev) => positions(ev).some((p) => p >= 200));
    assert.equal(brisola.AudioOutSeek(s.engine, 100), true);
    await s.until(ended);
    const restart = s.events.findIndex((e, i) => i > 0 && e[0] === 1);
    assert.ok(restart > 0, JSON.stringify(s.events));
    assertPlayedThrough(s.events.slice(restart), 600, 100);
    brisola.AudioOutClose(s.engine);
  });
  await t.test('play range', async () => {
    const s = open(sound600);
    assert.equal(brisola.AudioOutSetDuration(s.engine, 150, 350), true);
    brisola.AudioOutPlay(s.engine);
    await s.until(ended);
    assertPlayedThrough(s.events.slice(1), 350, 150);
    brisola.AudioOutClose(s.engine);
  });
  await t.test('seeks the library refuses leave the positions alone', () => {
    const s = open(sound300);
    for (const ms of [-1, 301]) assert.equal(brisola.AudioOutSeek(s.engine, ms), false);
    assert.equal(brisola.AudioOutSetDuration(s.engine, 200, 100), false);
    brisola.AudioOutClose(s.engine);
  });
});

test('speed changes the tempo, not the positions', async () => {
  const s = open(sound600);
  assert.equal(brisola.AudioOutSetSpeed(s.engine, 200), true);
  const start = Date.now();
  brisola.AudioOutPlay(s.engine);
  await s.until(ended);
  const elapsed = Date.now() - start;
  assertPlayedThrough(s.events, 600);
  assert.ok(elapsed < 500, `took ${elapsed} ms at double speed`);
  for (const speed of [0, 24, 401]) assert.equal(brisola.AudioOutSetSpeed(s.engine, speed), false);
  brisola.AudioOutClose(s.engine);
});

test('the event mask selects the events', async () => {
  const s = open(sound300);
  assert.equal(brisola.AudioOutSetEventMask(s.engine, 0b10001), true);  // 1 and 5
  brisola.AudioOutPlay(s.engine);
  await s.until(ended);
  assert.deepEqual(s.events, [[1], [5]]);
  brisola.AudioOutClose(s.engine);
});

test('closing during play drops what is still queued', async () => {
  const s = open(sound600);
  brisola.AudioOutPlay(s.engine);
  await s.until((ev) => positions(ev).length >= 1);
  // Hold the loop so the library queues more events, then close before they are handled.
  const until = Date.now() + 120;
  while (Date.now() < until);
  assert.equal(brisola.AudioOutClose(s.engine), 'mirelo_AudioOutClose_ok');
  const closed = s.events.length;
  await delay(100);
  assert.equal(s.events.length, closed);
});

test('two sounds report to the one latest function', async () => {
  const first = open(sound300);
  const second = open(sound300);
  brisola.AudioOutPlay(first.engine);
  brisola.AudioOutPlay(second.engine);
  await second.until((ev) => ev.filter((e) => e[0] === 5).length === 2);
  assert.equal(first.events.length, 0);
  brisola.AudioOutClose(first.engine);
  brisola.AudioOutClose(second.engine);
});

test('two sounds at once: each event names its own engine third', async () => {
  const calls = [];
  let ends = 0;
  let done;
  const bothEnded = new Promise((resolve) => { done = resolve; });
  const record = function () {
    calls.push(Array.prototype.slice.call(arguments));
    if (arguments[0] === 5 && ++ends === 2) done();
  };
  // The first open's function is replaced by the second's, which gets every event.
  const short = brisola.AudioOutFileOpen(sound300, -1, () => assert.fail('replaced'));
  const long = brisola.AudioOutFileOpen(sound600, -1, record);
  assert.notEqual(short, long);
  brisola.AudioOutPlay(short);
  brisola.AudioOutPlay(long);
  await Promise.race([bothEnded, delay(3000)]);
  assert.equal(ends, 2, JSON.stringify(calls.map((c) => c.slice(0, 2))));
  for (const c of calls) {
    assert.equal(c.length, 3);
    assert.ok(c[2] === short || c[2] === long);
    // The position is there for event 4 only, as when the function was given two.
    assert.equal(c[1] === undefined, c[0] !== 4, JSON.stringify(c.slice(0, 2)));
  }
  const of = (engine) => calls.filter((c) => c[2] === engine).map((c) => c.slice(0, c[0] === 4 ? 2 : 1));
  assertPlayedThrough(of(short), 300);
  assertPlayedThrough(of(long), 600);
  // Both played at the same time: the short one ended while the long one was playing.
  const shortEnd = calls.findIndex((c) => c[0] === 5 && c[2] === short);
  assert.ok(calls.slice(shortEnd).some((c) => c[0] === 4 && c[2] === long));
  brisola.AudioOutClose(short);
  brisola.AudioOutClose(long);
});

test('an engine that was collected is named undefined', () => {
  const r = runChild(`
    const owners = [];
    const keep = setTimeout(() => {}, 5000);
    let e = brisola.AudioOutFileOpen(file, -1, (code, position, engine) => {
      owners.push(engine === undefined ? 'gone' : 'engine');
      if (code === 5) {
        console.log(JSON.stringify(owners));
        clearTimeout(keep);
      }
    });
    brisola.AudioOutPlay(e);
    e = null;
    setTimeout(() => global.gc(), 100);`, sound600, ['--expose-gc']);
  assert.equal(r.status, 0, r.stderr);
  const owners = JSON.parse(r.stdout);
  assert.equal(owners[0], 'engine');
  assert.equal(owners[owners.length - 1], 'gone');
  // Once gone it stays gone.
  assert.ok(owners.indexOf('gone') > 0 && owners.slice(owners.indexOf('gone')).every((o) => o === 'gone'));
});

test('a rejected open leaves the stored function in place', async () => {
  const s = open(sound300);
  assert.equal(brisola.AudioOutFileOpen(sound300, -1), 0);
  brisola.AudioOutPlay(s.engine);
  await s.until(ended);
  brisola.AudioOutClose(s.engine);
});

test('every argument kind of every function', () => {
  const s = open(sound300);
  const e = s.engine;
  const notEngines = [undefined, 5, 'e', {}, [], () => {}, null];
  const fn = () => {};
  const cases = [
    // [function, arguments, result]
    ['AudioOutFileOpen', [], 0],
    ['AudioOutFileOpen', [sound300, -1], 0],
    ['AudioOutFileOpen', [5, -1, fn], 0],
    ['AudioOutFileOpen', [new String(sound300), -1, fn], 0],
    ['AudioOutFileOpen', [sound300, 1.5, fn], 0],
    ['AudioOutFileOpen', [sound300, 2147483648, fn], 0],
    ['AudioOutFileOpen', [sound300, '-1', fn], 0],
    ['AudioOutFileOpen', [sound300, -1, {}], 0],
    ['AudioOutClose', [], false],
    ...notEngines.map((v) => ['AudioOutClose', [v], false]),
    ...['AudioOutPlay', 'AudioOutPause', 'AudioOutGetWholeDuration'].flatMap((name) => [
      [name, [], false],
      ...notEngines.map((v) => [name, [v], false]),
    ]),
    ...['AudioOutSetSpeed', 'AudioOutSeek'].flatMap((name) => [
      [name, [e], false],
      [name, [{}, 100], false],
      [name, [e, 1.5], false],
      [name, [e, 2147483648], false],
      [name, [e, '100'], false],
    ]),
    ['AudioOutSetDuration', [e, 0], false],
    ['AudioOutSetDuration', [{}, 0, 100], false],
    ['AudioOutSetDuration', [e, 0.5, 100], false],
    ['AudioOutSetDuration', [e, 0, 100.5], false],
    ['AudioOutSetEventMask', [e], false],
    ['AudioOutSetEventMask', [e, -1], false],
    ['AudioOutSetEventMask', [e, 4294967296], false],
    ['AudioOutSetEventMask', [{}, 1], false],
    // Passing arguments.
    ['AudioOutSetEventMask', [e, 4294967295], true],
    ['AudioOutSetSpeed', [e, 100], true],
    ['AudioOutSeek', [e, 0], true],
    ['AudioOutSetDuration', [e, 0, -1], true],
    ['AudioOutGetWholeDuration', [e], 300],
    ['AudioOutPause', [e], true],
  ];
  for (const [name, args, expected] of cases) {
    assert.equal(brisola[name](...args), expected, `${name}(${args.map(String).join(', ')})`);
  }
  // The constructor, reached through an instance, makes engines with no sound.
  const Ctor = Object.getPrototypeOf(e).constructor;
  assert.equal(Ctor.name, 'CAuEngine');
  assert.equal(Object.prototype.hasOwnProperty.call(brisola, 'CAuEngine'), false);
  for (const made of [new Ctor(), Ctor('x')]) {
    assert.ok(made instanceof Ctor);
    assert.equal(brisola.AudioOutPlay(made), false);
    assert.equal(brisola.AudioOutGetWholeDuration(made), 0);
    assert.equal(brisola.AudioOutClose(made), 'mirelo_AudioOutClose_ok');
  }
  // Closed twice: the text both times; a closed engine passes handle 0, which fails.
  assert.equal(brisola.AudioOutClose(e), 'mirelo_AudioOutClose_ok');
  assert.equal(brisola.AudioOutClose(e), 'mirelo_AudioOutClose_ok');
  for (const name of ['AudioOutPlay', 'AudioOutPause']) assert.equal(brisola[name](e), false);
  assert.equal(brisola.AudioOutSeek(e, 0), false);
  assert.equal(brisola.AudioOutGetWholeDuration(e), 0);
  // A file that does not open still gives an engine, on which everything fails.
  const missing = brisola.AudioOutFileOpen(path.join(dir, 'missing.wav'), -1, fn);
  assert.ok(missing instanceof Ctor);
  assert.equal(brisola.AudioOutPlay(missing), false);
  assert.equal(brisola.AudioOutGetWholeDuration(missing), 0);
  // Device numbers the library does not know open nothing.
  assert.equal(brisola.AudioOutPlay(brisola.AudioOutFileOpen(sound300, 99, fn)), false);
  assert.equal(brisola.UnInitSonolux(), true);
  assert.equal(brisola.UnInitSonolux(), true);
});

test('paths: non-ASCII names open, names too long for the engine open nothing', () => {
  const fn = () => {};
  const named = path.join(dir, 'tön ünd 音.wav');
  fs.copyFileSync(sound300, named);
  const e = brisola.AudioOutFileOpen(named, -1, fn);
  assert.equal(brisola.AudioOutGetWholeDuration(e), 300);
  brisola.AudioOutClose(e);
  const deep = path.join(dir, 'd'.repeat(200), 'e'.repeat(60));
  fs.mkdirSync(deep, { recursive: true });
  const long = path.join(deep, 'tone.wav');
  fs.copyFileSync(sound300, long);
  assert.equal(brisola.AudioOutGetWholeDuration(brisola.AudioOutFileOpen(long, -1, fn)), 0);
});

// Runs `body` in a child node with `brisola` and `file` defined; returns its result.
function runChild(body, file = sound600, flags = [], env = process.env) {
  const script = `
    const brisola = require(${JSON.stringify(path.join(buildDir, 'brisola.node'))});
    const file = ${JSON.stringify(file)};
    ${body}`;
  const start = Date.now();
  const r = spawnSync(process.execPath, [...flags, '-e', script], { encoding: 'utf8', timeout: 10000, env });
  return { ...r, elapsed: Date.now() - start };
}

test('an exception in the event function reaches uncaughtException; promise jobs run', () => {
  const r = runChild(`
    const log = [];
    let thrown = 0;
    process.on('uncaughtException', (err) => { log.push('uncaught:' + err.message); });
    const keep = setTimeout(() => {}, 5000);
    const e = brisola.AudioOutFileOpen(file, -1, (code) => {
      log.push('event:' + code);
      Promise.resolve().then(() => log.push('job:' + code));
      if (code === 4 && thrown++ === 0) throw new Error('boom');
      if (code === 5) {
        clearTimeout(keep);
        setImmediate(() => console.log(JSON.stringify(log)));
      }
    });
    brisola.AudioOutPlay(e);`);
  assert.equal(r.status, 0, r.stderr);
  const log = JSON.parse(r.stdout);
  assert.deepEqual(log.slice(0, 4), ['event:1', 'job:1', 'event:4', 'uncaught:boom']);
  assert.equal(log[log.length - 1], 'job:5');
  // Each event's promise job runs before the next event is delivered.
  const order = log.filter((x) => !x.startsWith('uncaught'));
  for (let i = 0; i < order.length; i += 2) {
    assert.equal(order[i + 1], order[i].replace('event', 'job'), JSON.stringify(log));
  }
});

test('the process exits promptly while sounds play', async (t) => {
  const cases = [
    ['the loop runs dry', 'setTimeout(() => {}, 100);'],
    ['process.exit', 'setTimeout(() => process.exit(0), 100);'],
    ['after UnInitSonolux', 'setTimeout(() => brisola.UnInitSonolux(), 100);'],
  ];
  for (const [name, ending] of cases) {
    await t.test(name, () => {
      const r = runChild(`
        const long = [];
        for (let i = 0; i < 3; ++i) {
          const e = brisola.AudioOutFileOpen(file, -1, () => {});
          brisola.AudioOutPlay(e);
          long.push(e);
        }
        ${ending}`, writeWav('tone5s.wav', { ms: 5000 }));
      assert.equal(r.status, 0, r.stderr);
      assert.equal(r.signal, null);
      assert.ok(r.elapsed < 2000, `took ${r.elapsed} ms`);
    });
  }
});

const noWorkers = { skip: !workers && 'no workers' };

test('a worker that used brisola ends and the process goes on', noWorkers, async (t) => {
  // The worker unloads its add-ons as it ends; sounds it left playing keep their threads.
  const worker = () => {
    const { workerData } = require('node:worker_threads');
    const brisola = require(workerData.addon);
    if (!workerData.play) return;
    const e = brisola.AudioOutFileOpen(workerData.file, -1, (code) => {
      if (code === 4) process.exit(0);
    });
    brisola.AudioOutPlay(e);
    setTimeout(() => {}, 5000);
  };
  for (const play of [false, true]) {
    await t.test(play ? 'a sound still playing' : 'only loaded', () => {
      const data = { addon: path.join(buildDir, 'brisola.node'), file: sound600, play };
      const script = `
        const { Worker } = require('node:worker_threads');
        const w = new Worker(${JSON.stringify(`(${worker})()`)}, {
          eval: true,
          workerData: ${JSON.stringify(data)},
        });
        w.on('exit', () => setTimeout(() => console.log('alive'), 300));`;
      const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 10000 });
      assert.equal(r.signal, null, r.stderr);
      assert.equal(r.status, 0, r.stderr);
      assert.equal(r.stdout.trim(), 'alive');
    });
  }
});

test('events of a closed sound are dropped with a debug message when NODE_DEBUG names brisola', () => {
  const quiet = { ...process.env };
  delete quiet.NODE_DEBUG;
  for (const [env, stderr] of [[{ ...quiet, NODE_DEBUG: 'brisola' }, /^UvCallabck: catch out_of_range exception\.\n$/],
    [quiet, /^$/]]) {
    const r = runChild(`
      const keep = setTimeout(() => {}, 5000);
      let n = 0;
      const e = brisola.AudioOutFileOpen(file, -1, (code) => {
        ++n;
        if (code !== 4) return;
        const until = Date.now() + 120;
        while (Date.now() < until);
        brisola.AudioOutClose(e);
        setTimeout(() => { console.log(n); clearTimeout(keep); }, 100);
      });
      brisola.AudioOutPlay(e);`, sound600, [], env);
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stdout.trim(), '2');
    assert.match(r.stderr, stderr, env.NODE_DEBUG);
  }
});

test('a FIFO, a device or a folder opens like a missing file, without waiting', () => {
  const fifo = path.join(dir, 'fifo.wav');
  spawnSync('mkfifo', [fifo]);
  const r = runChild(`
    const answers = (p) => {
      const e = brisola.AudioOutFileOpen(p, -2, () => {});
      return [typeof e, brisola.AudioOutPlay(e), brisola.AudioOutGetWholeDuration(e)];
    };
    console.log(JSON.stringify([${JSON.stringify(path.join(dir, 'missing.wav'))}, ${JSON.stringify(fifo)},
      '/dev/zero', ${JSON.stringify(dir)}].map(answers)));`);
  assert.equal(r.signal, null, 'the open blocked');
  assert.equal(r.status, 0, r.stderr);
  const [missing, ...refused] = JSON.parse(r.stdout);
  assert.deepEqual(missing, ['object', false, 0]);
  for (const answer of refused) assert.deepEqual(answer, missing);
});

test('UnInitSonolux stops 64 playing sounds together, without waiting out their blocks', () => {
  // At 1 Hz one block is a second of sound.
  const slow = writeWav('slow1hz.wav', { ms: 60000, rate: 1 });
  const r = runChild(`
    const engines = [];
    for (let i = 0; i < 64; ++i) {
      const e = brisola.AudioOutFileOpen(file, -2, () => {});
      brisola.AudioOutPlay(e);
      engines.push(e);
    }
    setTimeout(() => {
      const start = Date.now();
      brisola.AudioOutClose(engines.pop());
      const closed = Date.now() - start;
      brisola.UnInitSonolux();
      console.log(JSON.stringify([closed, Date.now() - start]));
    }, 200);`, slow);
  assert.equal(r.status, 0, r.stderr);
  const [close, all] = JSON.parse(r.stdout);
  assert.ok(close < 500, `one close took ${close} ms`);
  assert.ok(all < 1000, `UnInitSonolux took ${all} ms`);
});

test('sounds that ended and were dropped hold no thread and no file', () => {
  const r = runChild(`
    const fs = require('fs');
    const count = (what) => fs.readdirSync('/proc/self/' + what).length;
    console.log;  // node 6 opens its standard output on first use: not before the count
    const before = [count('task'), count('fd')];
    const keep = setTimeout(() => {}, 8000);
    let ends = 0;
    for (let i = 0; i < 50; ++i) {
      const e = brisola.AudioOutFileOpen(file, -2, (code) => {
        if (code === 5 && ++ends === 50) setTimeout(report, 300);
      });
      brisola.AudioOutPlay(e);  // dropped right away, never closed
    }
    function report() {
      console.log(JSON.stringify([before, [count('task'), count('fd')]]));
      clearTimeout(keep);
    }`,
  sound300);
  assert.equal(r.status, 0, r.stderr);
  const [before, after] = JSON.parse(r.stdout);
  assert.deepEqual(after, before);
});
