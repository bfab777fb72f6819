// Saved play state from JS: a lesson played straight through, and the same play saved at
// a random point and restored after "Load" in a new process, answer and call back alike
// from that point on (the sample lessons and generated ones, random call sequences); a
// state that does not fit is refused and play goes on; SetRandomSeed repeats draws.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { loadAddon, tempDir, writeTemp } = require('./helpers');
const { randomLesson, seededRandom } = require('./random-lessons.js');
const { playAll } = require('./state-player.js');
const { parseState } = require('../../lib/state.js');

const mirelo = loadAddon('mirelo');
const examples = path.join(__dirname, '..', '..', 'examples');
const childScript = path.join(__dirname, 'state-player.js');

const kCalls = ['next', 'next', 'next', 'next', 'next', 'next', 'nextaction', 'preaction', 'replay',
  'SetInput:yes', 'SetInput:no', 'SetInput:go', 'SetInput:oui', 'SetInput:', 'SetNoInput',
  'SetLastAction:', 'ActionWrong:', 'ActionRight:', 'SetInputAct:true', 'GetActionIndex:', 'start'];

function randomCalls(random, count) {
  const calls = ['start'];
  while (calls.length < count) calls.push(random.pick(kCalls));
  return calls;
}

// Plays `calls` on `lesson` straight through, saving after call `at`; then a new process
// loads the lesson, restores that state and plays the rest: the records after `at` and
// the final states agree.
function expectSameAfterRestore(lesson, calls, at) {
  assert.equal(mirelo.Load(lesson), 0);
  const before = playAll(mirelo, calls.slice(0, at));
  assert.equal(before.length, at);
  const state = mirelo.SaveState();
  assert.notEqual(parseState(state), null, state);
  const straight = playAll(mirelo, calls.slice(at));
  const job = writeTemp('job.json', JSON.stringify({ lesson, state, calls: calls.slice(at) }));
  const child = spawnSync(process.execPath, [childScript, job], { encoding: 'utf8' });
  assert.equal(child.status, 0, child.stderr);
  const restored = JSON.parse(child.stdout);
  assert.equal(restored.loaded, 0);
  assert.equal(restored.restored, 0, state);
  for (let i = 0; i < straight.length; i++) {
    assert.deepEqual(restored.records[i], straight[i], `call ${at + i} (${calls[at + i]}) after restoring\n${state}`);
  }
  assert.equal(restored.state, mirelo.SaveState());
}

test('the sample lessons play on alike after a restore in a new process', () => {
  const random = seededRandom(7);
  for (const name of ['first-lesson.xml', 'random-review.xml', 'placement-test.xml']) {
    for (let run = 0; run < 2; run++) {
      const calls = randomCalls(random, 40);
      expectSameAfterRestore(path.join(examples, name), calls, 1 + random.below(calls.length - 1));
    }
  }
});

test('generated lessons play on alike after a restore in a new process', () => {
  const random = seededRandom(19);
  for (let run = 0; run < 8; run++) {
    const lesson = writeTemp(`lesson-${run}.xml`, randomLesson(random));
    const calls = randomCalls(random, 60);
    expectSameAfterRestore(lesson, calls, random.below(calls.length + 1));
  }
});

test('a state that does not fit is refused and play goes on unchanged', () => {
  const dir = tempDir();
  const lesson = path.join(dir, 'lesson.xml');
  const text = fs.readFileSync(path.join(examples, 'first-lesson.xml'), 'utf8');
  fs.writeFileSync(lesson, text);
  assert.equal(mirelo.Load(path.join(examples, 'placement-test.xml')), 0);
  playAll(mirelo, ['start', 'next', 'next']);
  const other = mirelo.SaveState();
  assert.equal(mirelo.Load(lesson), 0);
  playAll(mirelo, ['start', 'next', 'next', 'next']);
  const before = mirelo.SaveState();
  // The file changes after its state was saved (one character of a text).
  fs.writeFileSync(lesson, text.replace('</document>', '<!-- edited --></document>'));
  const mine = mirelo.SaveState();
  assert.equal(mirelo.Load(lesson), 0);
  playAll(mirelo, ['start', 'next']);
  const now = mirelo.SaveState();
  for (const state of [other, before, mine, '', 'mirelo-state 1\n', before.slice(0, -3), before.replace('started 1', 'started 0')]) {
    assert.equal(mirelo.RestoreState(state), -1, state);
    assert.equal(mirelo.SaveState(), now);
  }
  // Play goes on from where it was: the same as a fresh play of the same calls.
  const after = playAll(mirelo, ['next', 'next', 'next']);
  mirelo.Load(lesson);
  assert.deepEqual(playAll(mirelo, ['start', 'next', 'next', 'next', 'next']).slice(2), after);
  mirelo.Clear();
  assert.equal(mirelo.SaveState(), '');
  assert.equal(mirelo.RestoreState(now), -1);
});

test('SaveState, RestoreState and SetRandomSeed follow the argument rules', () => {
  const cases = [
    ['RestoreState', [], 1],
    ['RestoreState', [5], 2],
    ['RestoreState', [null], 2],
    ['RestoreState', [Buffer.from('x')], 2],
    ['RestoreState', ['not a state'], -1],
    ['SetRandomSeed', ['7'], 2],
    ['SetRandomSeed', [null], 2],
    ['SetRandomSeed', [1.5], 2],
    ['SetRandomSeed', [NaN], 2],
    ['SetRandomSeed', [4294967296], 2],
    ['SetRandomSeed', [4294967295], 0],
    ['SetRandomSeed', [0], 0],
    ['SetRandomSeed', [-3], 0],
    ['SetRandomSeed', [], 0],
    ['SaveState', [1, 'x'], ''],
  ];
  mirelo.Clear();
  for (const [name, args, expected] of cases) {
    assert.equal(mirelo[name](...args), expected, `${name}(${args.map(String).join(', ')})`);
  }
});

test('a seed gives every later Load the same draw; no seed goes back to the clock', () => {
  const lesson = path.join(examples, 'random-review.xml');
  const draw = () => {
    assert.equal(mirelo.Load(lesson), 0);
    const ids = [];
    mirelo.Start((id) => ids.push(id));
    for (let i = 0; i < 24; i++) mirelo.PlayNext((id) => ids.push(id));
    return ids.join(' ');
  };
  const draws = [];
  for (const seed of [7, 8, 9, 10, 11, 12]) {
    assert.equal(mirelo.SetRandomSeed(seed), 0);
    draws.push(draw());
    assert.equal(draw(), draws[draws.length - 1], `seed ${seed}`);
  }
  assert.ok(new Set(draws).size > 1, 'every seed drew alike');
  assert.equal(mirelo.SetRandomSeed(7), 0);
  assert.equal(draw(), draws[0]);
  assert.equal(mirelo.SetRandomSeed(), 0);
  assert.equal(mirelo.Load(lesson), 0);
});

test('parseState reads a state\'s header and nothing else', () => {
  assert.equal(mirelo.Load(path.join(examples, 'first-lesson.xml')), 0);
  assert.deepEqual(parseState(mirelo.SaveState()).lastNode, -1);
  playAll(mirelo, ['start', 'next', 'next']);
  const state = mirelo.SaveState();
  const header = parseState(state);
  assert.equal(header.version, 1);
  assert.match(header.fingerprint, /^[0-9a-f]{16}$/);
  assert.equal(header.started, true);
  assert.equal(header.lastNode, Number(/\nlast (\d+)\n/.exec(state)[1]));
  for (const text of ['', 'mirelo-state 1\n', state.slice(0, -2), state.replace('started 1', 'started 0'),
    state.replace('\n', '\r\n'), `${state}x`, 42, null]) {
    assert.equal(parseState(text), null, String(text));
  }
});
