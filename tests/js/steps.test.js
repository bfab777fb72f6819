// lib/steps.js: the fast step kind read from a description's text agrees with the
// description's own flags on every step the engine hands out in the sample lessons and in
// random ones; the lesson object and the explorer name steps by it; a placement test's
// levels at their edges.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { loadAddon, tempDir } = require('./helpers');
const { sampleAndRandomLessons } = require('./random-lessons');
const steps = require('../../lib/steps.js');
const { openLesson } = require('../../index.js');

const examples = path.join(__dirname, '..', '..', 'examples');

// The kind by the parsed description's flags, the slow way.
function flagsKind(json) {
  const d = JSON.parse(json);
  if (d.input === 'false') return 'act';
  if (d.input === 'true') return 'input';
  if (d.action === 'true') return 'actionStart';
  if (d.actionend === 'true') return 'actionEnd';
  if (d.scene === 'true') return 'end';
  return null;
}

// Every description a play hands out, answering each question in turn with `answers`.
function descriptions(mirelo, file, answers) {
  const found = [];
  let json = null;
  const take = (id, text) => {
    json = text;
  };
  if (mirelo.Load(file) !== 0) return found;
  mirelo.Start(take);
  for (let i = 0, asked = 0; i < 2000 && json !== null && json !== '<null>'; i++) {
    found.push(json);
    if (flagsKind(json) === 'input') mirelo.Notify('SetInput', answers[asked++ % answers.length]);
    if (flagsKind(json) === 'end') break;
    json = null;
    mirelo.PlayNext(take);
  }
  mirelo.Clear();
  return found;
}

test('stepKind agrees with the flags on every step handed out', () => {
  const mirelo = loadAddon('mirelo');
  const files = sampleAndRandomLessons(examples, tempDir(), 11, 30);
  const seen = new Set();
  for (const file of files) {
    for (const answers of [['yes', 'pear', '5'], ['no', 'apple', '3', ''], ['no such answer']]) {
      for (const json of descriptions(mirelo, file, answers)) {
        assert.equal(steps.stepKind(json), flagsKind(json), `${file}: ${json}`);
        seen.add(steps.stepKind(json));
      }
    }
  }
  assert.deepEqual([...seen].sort(), [...steps.KINDS].sort());
  // Keys in another order: the flags decide.
  const cases = [
    ['{\n   "id" : "q",\n   "input" : "true"\n}', 'input'],
    ['{\n   "id" : "t",\n   "input" : "false"\n}', 'act'],
    ['{\n   "id" : "a",\n   "index" : 0,\n   "action" : "true"\n}', 'actionStart'],
    ['{\n   "id" : "a",\n   "actionend" : "true"\n}', 'actionEnd'],
    ['{\n   "id" : "s",\n   "scene" : "true"\n}', 'end'],
    ['{\n   "id" : "x"\n}', null],
  ];
  for (const [json, kind] of cases) assert.equal(steps.stepKind(json), kind, json);
});

test('the lesson object names its steps by the same kinds', () => {
  const lesson = openLesson(path.join(examples, 'first-lesson.xml'));
  try {
    const kinds = new Set();
    for (let i = 0; i < 200 && !lesson.ended; i++) {
      const step = lesson.next();
      assert.equal(step.kind, steps.stepKind(step.raw.description));
      kinds.add(step.kind);
      if (step.kind === 'input') lesson.noAnswer();
    }
    assert.deepEqual([...kinds].sort(), [...steps.KINDS].sort());
  } finally {
    lesson.close();
  }
});

test('a placement test\'s levels at their edges', () => {
  // [actions, to a level, levels, the level of actions -1, 0, last, past the last]
  const cases = [
    [10, 3, 4, [1, 1, 4, 4]],
    [9, 3, 3, [1, 1, 3, 3]],
    [2, 5, 1, [1, 1, 1, 1]],
    [0, 3, 1, [1, 1, 1, 1]],
    [7, 0, 1, [1, 1, 1, 1]],
  ];
  for (const [actions, per, levels, levelOf] of cases) {
    assert.equal(steps.placementLevels(actions, per), levels, `${actions}/${per}`);
    const at = [-1, 0, Math.max(0, actions - 1), actions + 5].map((a) => steps.levelOfAction(a, per, levels));
    assert.deepEqual(at, levelOf, `${actions}/${per}`);
    for (let level = 1; level <= levels; level++) {
      assert.equal(steps.levelOfAction(steps.firstActionOfLevel(level, per), per, levels), per > 0 ? level : 1);
    }
  }
});
