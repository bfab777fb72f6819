// openLesson: the sample lessons hand out through the lesson object exactly the steps the
// raw protocol hands out with the same answers; steps as objects, answers by name,
// moves, placement summaries, errors with their codes, closing, and lessons without a
// scene.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { buildDir, loadAddon, writeTemp } = require('./helpers');
const { openLesson } = require('../../index.js');

const mirelo = loadAddon('mirelo');
const root = path.join(__dirname, '..', '..');
const examples = path.join(root, 'examples');
const example = (name) => path.join(examples, name);

// Plays a loaded lesson through the raw protocol: the callback's texts of every step,
// answering each input from `answers` (null or none left: no answer) and scoring acts
// of type right/wrong as the player does.
function playRaw(answers, scoreActs) {
  const left = answers.slice();
  const texts = [];
  let last = null;
  const take = (id, nodeJson, castJson) => { last = [id, nodeJson, castJson]; };
  mirelo.Start(take);
  for (let guard = 0; guard < 1000; guard++) {
    texts.push(last);
    const node = JSON.parse(last[1]);
    if (node.scene === 'true') return texts;
    if (node.input === 'true') {
      const answer = left.length > 0 ? left.shift() : null;
      if (answer === null) mirelo.Notify('SetNoInput', '');
      else mirelo.Notify('SetInput', answer);
    } else if (scoreActs && (node.type === 'right' || node.type === 'wrong')) {
      mirelo.Notify(node.type === 'right' ? 'ActionRight' : 'ActionWrong', '');
    }
    mirelo.PlayNext(take);
  }
  throw new Error('the raw play did not end');
}

// The same through openLesson: the raw texts of every step and the answer records.
function playLesson(lesson, answers) {
  const left = answers.slice();
  const texts = [];
  for (let guard = 0; guard < 1000; guard++) {
    const step = lesson.next();
    texts.push([step.raw.id, step.raw.description, step.raw.cast]);
    if (step.kind === 'end') return texts;
    if (step.kind === 'input') {
      const answer = left.length > 0 ? left.shift() : null;
      if (answer === null) lesson.noAnswer();
      else lesson.answer(answer);
    }
  }
  throw new Error('the lesson did not end');
}

const runs = [
  ['first-lesson.xml', ['pear', 'apple', 'yes']],
  ['first-lesson.xml', ['pear', 'plum']],
  ['first-lesson.xml', [null, 'maybe', 'no']],
  ['first-lesson.xml', ['an apple', 'maybe', null]],
  ['placement-test.xml', ['5', '3', '12', '12', '4', '81', '30', '1024', '12']],
  ['placement-test.xml', ['5', '3', '12', '12', '1', '2']],
  ['placement-test.xml', [null, null]],
];

test('the sample lessons hand out the raw protocol\'s steps, in order, with the same answers', () => {
  for (const [name, answers] of runs) {
    const scoreActs = name.startsWith('placement');
    assert.equal(mirelo.Load(example(name)), 0);
    const raw = playRaw(answers, scoreActs);
    const lesson = openLesson(example(name), { scoreActs });
    assert.deepEqual(playLesson(lesson, answers), raw, `${name} ${answers.join(',')}`);
    assert.equal(lesson.ended, true);
    lesson.close();
  }
});

const stepsLesson = `<document><cast>
  <txt id="t1" text="Hello"/><txt id="q" text="Yes?"/>
</cast><scene id="s">
  <action id="a1"><act id="t1" block="true" x="4" count="1"/><act id="nocast"/></action>
  <action id="a2"><input id="q" type="choice" voice="true" inputtime="300">
    <switch><case value="yes"><act id="t1"/><endinput/></case></switch>
  </input></action>
</scene></document>`;

test('steps are plain objects: the kind, flags as booleans, numbers, the cast member or null, the raw texts', () => {
  const lesson = openLesson(writeTemp('steps.xml', stepsLesson));
  const steps = [];
  for (let step = lesson.next(); ; step = lesson.next()) {
    steps.push(step);
    if (step.kind === 'input') lesson.answer('yes');
    if (step.kind === 'end') break;
  }
  assert.deepEqual(steps.map((s) => `${s.kind} ${s.id}`), [
    'actionStart a1', 'act t1', 'act nocast', 'actionEnd a1',
    'actionStart a2', 'input q', 'act t1', 'actionEnd a2', 'end s']);
  const [start, act, bare, , start2, input, response, , end] = steps;
  assert.deepEqual(start.description, { action: true, actid: 't1', id: 'a1', index: 0 });
  assert.equal(start2.description.hasInput, true);
  assert.equal(start2.description.exercise, false);
  assert.equal(act.description.block, true);
  assert.equal(act.description.flashtype, false);
  assert.equal(act.description.input, false);
  assert.equal(act.description.x, 4);
  assert.equal(typeof act.description.clickcount, 'number');
  assert.deepEqual(act.cast, { id: 't1', src: '', text: 'Hello', role: '', name: 'txt', file: '' });
  assert.equal(bare.cast, null);
  assert.equal(bare.raw.cast, '');
  assert.deepEqual(input.description, {
    input: true, id: 'q', type: 'choice', maxcount: 0, voice: true, exercise: false, inputtime: 300 });
  assert.equal(response.description.inputact, 1);
  assert.deepEqual(end.description, { scene: true });
  assert.deepEqual(JSON.parse(act.raw.description), Object.assign({}, act.description, {
    block: 'true', flashtype: 'false', input: 'false' }));
  assert.equal(lesson.ended, true);
  assert.equal(lesson.next().kind, 'end', 'the end again at every later step');
});

test('the lesson\'s position: waitingForAnswer, actionIndex, actionCount, ended', () => {
  const lesson = openLesson(writeTemp('position.xml', stepsLesson));
  assert.deepEqual([lesson.actionIndex, lesson.actionCount, lesson.waitingForAnswer, lesson.ended], [-1, 2, false, false]);
  const seen = [];
  for (let step = lesson.next(); step.kind !== 'end'; step = lesson.next()) {
    seen.push(`${step.kind}:${lesson.actionIndex}:${lesson.waitingForAnswer}`);
    if (step.kind === 'input') lesson.answer('yes');
  }
  assert.deepEqual(seen, ['actionStart:0:false', 'act:0:false', 'act:0:false', 'actionEnd:0:false',
    'actionStart:1:false', 'input:1:true', 'act:1:false', 'actionEnd:1:false']);
  assert.equal(lesson.ended, true);
});

// One input of each kind of branch; `maxcount` 2 on the default that asks again.
const answersLesson = `<document><scene id="s"><action id="a">
  <input id="q" maxcount="2">
    <switch>
      <case value="end"><act id="r_end"/><endinput/></case>
      <case value="again"><act id="r_again"/><rewind/></case>
      <case value="on"><act id="r_on"/></case>
      <default><act id="r_default"/><rewind/></default>
    </switch>
    <noinput><act id="r_none"/><rewind/></noinput>
    <onmaxcount><act id="r_max"/><endinput/></onmaxcount>
  </input>
  <input id="q2"><switch><case value="x"><act id="r_x"/><endinput/></case></switch></input>
</action></scene></document>`;

// Plays to the next waiting input and answers it (null: no answer): what came of it and
// the ids handed out after it up to the next question or the end.
function answerAndFollow(lesson, answer) {
  let step = lesson.current;
  while (step === null || (step.kind !== 'input' && step.kind !== 'end')) step = lesson.next();
  const record = answer === null ? lesson.noAnswer() : lesson.answer(answer);
  const after = [];
  for (step = lesson.next(); step.kind !== 'input' && step.kind !== 'end'; step = lesson.next()) after.push(step.id);
  return { record, after, next: step.id };
}

test('answers say by name which branch took them and what came of it', () => {
  const lesson = openLesson(writeTemp('answers.xml', answersLesson));
  const table = [
    // answer, branch, outcome, tries, then handed out, then the question
    [null, 'no-answer', 'asked-again', 0, ['r_none'], 'q'],
    ['again', 'case', 'asked-again', 1, ['r_again'], 'q'],
    ['nothing', 'too-many-tries', 'too-many-tries', 2, ['r_default', 'r_max'], 'q2'],
    ['y', 'none', 'no-branch', 0, [], 'q2'],
    ['x', 'case', 'input-ended', 1, ['r_x', 'a'], 's'],
  ];
  for (const [answer, branch, outcome, tries, after, next] of table) {
    const r = answerAndFollow(lesson, answer);
    assert.deepEqual([r.record.branch, r.record.outcome, r.record.tries, r.after, r.next],
      [branch, outcome, tries, after, next], `answer ${answer}`);
  }
  assert.deepEqual(lesson.history.map((h) => [h.input, h.answer]),
    [['q', null], ['q', 'again'], ['q', 'nothing'], ['q2', 'y'], ['q2', 'x']]);
  assert.ok(lesson.history.every((h) => h.at instanceof Date && h.at.getTime() <= Date.now()));

  const second = openLesson(writeTemp('answers2.xml', answersLesson));
  const table2 = [
    ['end', 'case', 'input-ended', 1, ['r_end'], 'q2'],
  ];
  for (const [answer, branch, outcome, tries, after, next] of table2) {
    const r = answerAndFollow(second, answer);
    assert.deepEqual([r.record.branch, r.record.outcome, r.record.tries, r.after, r.next],
      [branch, outcome, tries, after, next], `answer ${answer}`);
  }
  const third = openLesson(writeTemp('answers3.xml', answersLesson));
  const r = answerAndFollow(third, 'on');
  assert.deepEqual([r.record.branch, r.record.outcome, r.after, r.next], ['case', 'plays-on', ['r_on'], 'q2']);
  third.close();
});

test('moves say whether they moved; the next step is then the new action\'s start', () => {
  const lesson = openLesson(writeTemp('moves.xml', `<document><scene id="s">
    <action id="a1"><act id="t1"/></action><action id="a2"><act id="t2"/></action>
  </scene></document>`));
  assert.equal(lesson.nextAction(), false, 'before the first step');
  assert.equal(lesson.next().id, 'a1');
  assert.equal(lesson.nextAction(), true);
  assert.equal(lesson.current, null);
  assert.equal(lesson.next().id, 'a2');
  assert.equal(lesson.nextAction(), false, 'the last action');
  assert.equal(lesson.previousAction(), true);
  assert.equal(lesson.next().id, 'a1');
  assert.equal(lesson.next().id, 't1');
  assert.equal(lesson.replayAction(), true);
  assert.equal(lesson.next().id, 'a1');
  while (!lesson.ended) lesson.next();
  assert.deepEqual([lesson.nextAction(), lesson.previousAction(), lesson.replayAction()], [false, false, false]);
  assert.equal(lesson.next().kind, 'end');
});

test('placement(): right and wrong answers per level, the level reached, whether the test stopped early', () => {
  const cases = [
    [['5', '3', '12', '12', '1', '2'], { right: 4, wrong: 2, level: 2, reachedAction: 6, stoppedEarly: true,
      perLevel: [[3, 0], [1, 2], [0, 0]] }],
    [['5', '3', '12', '12', '4', '81', '30', '1024', '12'], { right: 9, wrong: 0, level: 3, reachedAction: 9,
      stoppedEarly: false, perLevel: [[3, 0], [3, 0], [3, 0]] }],
    [['1', '2'], { right: 0, wrong: 2, level: 1, reachedAction: 2, stoppedEarly: true, perLevel: [[0, 2], [0, 0], [0, 0]] }],
  ];
  for (const [answers, expected] of cases) {
    const lesson = openLesson(example('placement-test.xml'), { scoreActs: true });
    playLesson(lesson, answers);
    const summary = lesson.placement();
    assert.deepEqual(summary, {
      levelCount: 3, levels: 3, ans: 2, grade: 3, right: expected.right, wrong: expected.wrong,
      perLevel: expected.perLevel.map(([right, wrong], i) => ({ level: i + 1, right, wrong })),
      level: expected.level, reachedAction: expected.reachedAction, stoppedEarly: expected.stoppedEarly,
    }, answers.join(','));
  }
  const plain = openLesson(example('first-lesson.xml'));
  assert.equal(plain.placement(), null);
  plain.close();
});

test('markRight() and markWrong() score what the application judges', () => {
  const lesson = openLesson(example('placement-test.xml'));
  const marks = [];
  for (let step = lesson.next(); step.kind !== 'end'; step = lesson.next()) {
    if (step.kind === 'input') {
      lesson.answer('0');
      marks.push(lesson.markWrong());
    }
    assert.equal(step.scored, undefined, 'acts are not scored without scoreActs');
  }
  assert.deepEqual(marks, [1, 2]);
  assert.equal(lesson.placement().stoppedEarly, true);
  lesson.close();
});

test('a lesson without a scene ends at the first step and crashes nothing', () => {
  for (const xml of ['<document><cast/></document>', '<document/>']) {
    const lesson = openLesson(writeTemp('noscene.xml', xml));
    const step = lesson.next();
    assert.deepEqual(step, { kind: 'end', id: null, description: null, cast: null, raw: null }, xml);
    assert.equal(lesson.ended, true);
    assert.equal(lesson.next().kind, 'end');
    assert.equal(lesson.nextAction(), false);
    lesson.close();
  }
});

// Runs `fn` and returns the code of the Error it throws.
function codeOf(fn) {
  try {
    fn();
  } catch (error) {
    assert.ok(error instanceof Error, 'an Error object');
    assert.ok(error.message.length > 0);
    return error.code;
  }
  return 'nothing thrown';
}

test('errors are Error objects whose code names the case', () => {
  const notXml = writeTemp('not.xml', 'no lesson here');
  const cases = [
    ['a missing file', () => openLesson(path.join(examples, 'none.xml')), 'LOAD_FAILED'],
    ['not a lesson', () => openLesson(notXml), 'LOAD_FAILED'],
    ['no path', () => openLesson(), 'BAD_ARGUMENT'],
    ['a seed that is no whole number', () => openLesson(example('first-lesson.xml'), { seed: 1.5 }), 'BAD_OPTION'],
    ['a negative seed', () => openLesson(example('first-lesson.xml'), { seed: -1 }), 'BAD_OPTION'],
    ['a state that is no text', () => openLesson(example('first-lesson.xml'), { state: 5 }), 'BAD_OPTION'],
  ];
  for (const [what, fn, code] of cases) assert.equal(codeOf(fn), code, what);

  const lesson = openLesson(example('first-lesson.xml'));
  assert.equal(codeOf(() => lesson.answer('apple')), 'NOT_WAITING', 'before the first step');
  lesson.next();
  assert.equal(codeOf(() => lesson.noAnswer()), 'NOT_WAITING', 'at an action marker');
  let step = lesson.next();
  while (step.kind !== 'input') step = lesson.next();
  assert.equal(codeOf(() => lesson.answer(42)), 'BAD_ARGUMENT');
  assert.equal(lesson.waitingForAnswer, true, 'a refused answer changes nothing');
  assert.equal(lesson.history.length, 0);
});

test('one lesson per thread: opening another closes the one before, whose methods then throw', () => {
  const first = openLesson(example('first-lesson.xml'));
  first.next();
  const second = openLesson(example('placement-test.xml'));
  for (const call of [() => first.next(), () => first.answer('x'), () => first.nextAction(), () => first.placement(),
    () => first.save(), () => first.markRight()]) {
    assert.equal(codeOf(call), 'LESSON_CLOSED');
  }
  assert.throws(() => first.next(), /another lesson was opened/);
  first.close(); // closing a closed lesson does nothing, and leaves the new one open
  assert.equal(second.next().id, 'a_q1');
  second.close();
  assert.equal(codeOf(() => second.next()), 'LESSON_CLOSED');
  assert.equal(mirelo.Notify('GetActionCount', ''), 0, 'close() releases the engine\'s lesson');
  const failed = codeOf(() => openLesson(path.join(examples, 'none.xml')));
  assert.equal(failed, 'LOAD_FAILED');
});

// The README's step loop, as a reader copies it, in the host that runs this suite.
test('the README\'s step loop runs', () => {
  const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
  const block = readme.split('## The mirelo step loop')[1].split('```js\n')[1].split('```')[0];
  const r = spawnSync(process.execPath, ['-e', block], {
    cwd: root, encoding: 'utf8', env: Object.assign({}, process.env, { ADDON_BUILD_DIR: buildDir }),
  });
  assert.equal(r.status, 0, r.stderr);
  const lines = r.stdout.split('\n');
  assert.equal(lines[0], 't_hello Hello! Welcome to your first lesson.');
  assert.ok(lines.includes('  -> default asked-again'), r.stdout);
  assert.equal(lines[lines.length - 2], 's_bye Goodbye, see you soon.', 'played to its end');
});

// Plays `answers` through a lesson object, saving after every step; answers the steps
// and the history entries (without their times).
function stepsWithSaves(lesson, answers) {
  const left = answers.slice();
  const seen = [];
  const saves = [];
  for (let step = lesson.current !== null ? lesson.current : lesson.next(); ;) {
    seen.push(step.raw === null ? 'end' : step.raw.id + step.raw.description);
    saves.push({ state: lesson.save(), left: left.slice(), at: seen.length });
    if (step.kind === 'end') break;
    if (step.kind === 'input') {
      const answer = left.length > 0 ? left.shift() : null;
      if (answer === null) lesson.noAnswer();
      else lesson.answer(answer);
    }
    step = lesson.next();
  }
  const history = lesson.history.map((h) => [h.input, h.answer, h.branch, h.outcome, h.tries]);
  return { seen, saves, history };
}

test('save() and openLesson(path, { state }) go on from any step as the play itself would', () => {
  const plays = [
    ['first-lesson.xml', ['pear', 'plum', 'no']],
    ['placement-test.xml', ['5', '3', '12', '12', '1', '2']],
    ['random-review.xml', []],
  ];
  for (const [name, answers] of plays) {
    const played = openLesson(example(name), { scoreActs: true, seed: 7 });
    const straight = stepsWithSaves(played, answers);
    const placement = played.placement();
    for (const saved of straight.saves) {
      const resumed = openLesson(example(name), { scoreActs: true, state: saved.state });
      // The step handed out last comes back as `current`; the play goes on after it.
      const rest = stepsWithSaves(resumed, saved.left);
      assert.deepEqual(rest.seen, straight.seen.slice(saved.at - 1), `${name} from step ${saved.at}`);
      assert.deepEqual(rest.history, straight.history, `${name} from step ${saved.at}`);
      assert.deepEqual(resumed.placement(), placement);
    }
  }
});

test('restore() goes back in place to any point saved in the same play, as a resume does', () => {
  const plays = [
    ['first-lesson.xml', ['pear', 'plum', 'no']],
    ['placement-test.xml', ['5', '3', '12', '12', '1', '2']],
    ['random-review.xml', []],
  ];
  for (const [name, answers] of plays) {
    const lesson = openLesson(example(name), { scoreActs: true, seed: 7 });
    const straight = stepsWithSaves(lesson, answers);
    const placement = lesson.placement();
    // Last to first and back again: each point comes back whatever was played after it.
    const order = straight.saves.slice().reverse().concat(straight.saves);
    for (const saved of order) {
      lesson.restore(saved.state);
      const rest = stepsWithSaves(lesson, saved.left);
      assert.deepEqual(rest.seen, straight.seen.slice(saved.at - 1), `${name} from step ${saved.at}`);
      assert.deepEqual(rest.history, straight.history, `${name} from step ${saved.at}`);
      assert.deepEqual(lesson.placement(), placement);
    }
    // Without the answers: the same play on, the history only of what came after.
    const middle = straight.saves[Math.floor(straight.saves.length / 2)];
    lesson.restore(middle.state);
    const given = lesson.history.length;
    lesson.restore(lesson.save({ history: false }));
    assert.deepEqual(lesson.history, []);
    const rest = stepsWithSaves(lesson, middle.left);
    assert.deepEqual(rest.seen, straight.seen.slice(middle.at - 1), name);
    assert.deepEqual(rest.history, straight.history.slice(given), name);
    assert.deepEqual(lesson.placement(), placement);
    lesson.close();
  }
});

test('restore() refuses what is no save of this lesson with its code, and changes nothing', () => {
  const other = openLesson(example('placement-test.xml'));
  other.next();
  const otherState = other.save();
  const lesson = openLesson(example('first-lesson.xml'));
  lesson.next();
  const state = lesson.save();
  const record = JSON.parse(state);
  while (lesson.next().kind !== 'input');
  lesson.answer('pear');
  const before = { current: lesson.current, history: lesson.history.slice(), saved: lesson.save() };
  const cases = [
    ['another lesson', otherState, 'STATE_MISMATCH'],
    ['not JSON', state.slice(0, 40), 'STATE_INVALID'],
    ['an engine state that is cut', JSON.stringify(Object.assign({}, record, { engine: record.engine.slice(0, 10) })), 'STATE_MISMATCH'],
    ['a damaged history', JSON.stringify(Object.assign({}, record, { history: [{ input: 1 }] })), 'STATE_INVALID'],
    ['a damaged last step', JSON.stringify(Object.assign({}, record, { current: ['a', '{', ''] })), 'STATE_INVALID'],
    ['not a text', 12, 'BAD_ARGUMENT'],
  ];
  for (const [what, text, code] of cases) {
    assert.equal(codeOf(() => lesson.restore(text)), code, what);
    assert.equal(lesson.current, before.current, what);
    assert.deepEqual(lesson.history, before.history, what);
    assert.equal(lesson.save().replace(/"at":[0-9]+/g, ''), before.saved.replace(/"at":[0-9]+/g, ''), what);
  }
  lesson.close();
  assert.equal(codeOf(() => lesson.restore(state)), 'LESSON_CLOSED');
  assert.equal(codeOf(() => lesson.save({ history: false })), 'LESSON_CLOSED');
});

test('a state that does not fit is refused with its code, and nothing stays open', () => {
  const lesson = openLesson(example('first-lesson.xml'));
  lesson.next();
  const state = lesson.save();
  const record = JSON.parse(state);
  const changed = writeTemp('changed.xml', fs.readFileSync(example('first-lesson.xml'), 'utf8').replace('Hello!', 'Hi!'));
  const cases = [
    ['another lesson', example('placement-test.xml'), state, 'STATE_MISMATCH'],
    ['the lesson changed since', changed, state, 'STATE_MISMATCH'],
    ['not JSON', example('first-lesson.xml'), state.slice(0, 40), 'STATE_INVALID'],
    ['an engine state that is cut', example('first-lesson.xml'),
      JSON.stringify(Object.assign({}, record, { engine: record.engine.slice(0, 10) })), 'STATE_MISMATCH'],
    ['another version', example('first-lesson.xml'), JSON.stringify(Object.assign({}, record, { version: 99 })), 'STATE_INVALID'],
    ['a damaged history', example('first-lesson.xml'), JSON.stringify(Object.assign({}, record, { history: [{ input: 1 }] })),
      'STATE_INVALID'],
    ['a damaged last step', example('first-lesson.xml'), JSON.stringify(Object.assign({}, record, { current: ['a', '{', ''] })),
      'STATE_INVALID'],
  ];
  for (const [what, file, text, code] of cases) {
    assert.equal(codeOf(() => openLesson(file, { state: text })), code, what);
    assert.equal(mirelo.Notify('GetActionCount', ''), 0, `${what}: nothing is left loaded`);
  }
});

test('a seed fixes the draw of the random groups', () => {
  const drawOf = (options) => {
    const lesson = openLesson(example('random-review.xml'), options);
    const ids = [];
    for (let step = lesson.next(); step.kind !== 'end'; step = lesson.next()) if (step.kind === 'actionStart') ids.push(step.id);
    lesson.close();
    return ids.join(' ');
  };
  const draws = [1, 2, 3, 4, 5, 6, 7, 8].map((seed) => drawOf({ seed }));
  assert.deepEqual([1, 2, 3, 4, 5, 6, 7, 8].map((seed) => drawOf({ seed })), draws);
  assert.ok(new Set(draws).size > 1, draws.join('\n'));
});

test('the random review hands out the raw protocol\'s steps with the same seed', () => {
  for (const seed of [0, 7, 4294967295]) {
    mirelo.SetRandomSeed(seed);
    assert.equal(mirelo.Load(example('random-review.xml')), 0);
    mirelo.SetRandomSeed();
    const raw = playRaw([], false);
    const lesson = openLesson(example('random-review.xml'), { seed });
    assert.deepEqual(playLesson(lesson, []), raw, `seed ${seed}`);
    lesson.close();
  }
});

test('docs/api.md\'s openLesson example runs', () => {
  const api = fs.readFileSync(path.join(root, 'docs', 'api.md'), 'utf8');
  const block = api.split('## openLesson')[1].split('```js\n')[1].split('```')[0];
  const r = spawnSync(process.execPath, ['-e', block], {
    cwd: root, encoding: 'utf8', env: Object.assign({}, process.env, { ADDON_BUILD_DIR: buildDir }),
  });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, '2 true 6\n');
});

test('openLesson through import', { skip: Number(process.versions.node.split('.')[0]) < 14 && 'no import in this node' }, () => {
  const code = "import { openLesson } from './index.mjs'; const l = openLesson('examples/first-lesson.xml'); " +
    'console.log(l.next().id, l.actionCount); l.close();';
  const r = spawnSync(process.execPath, ['--input-type=module', '-e', code], {
    cwd: root, encoding: 'utf8', env: Object.assign({}, process.env, { ADDON_BUILD_DIR: buildDir }),
  });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, 'a_hello 4\n');
});

test('an answer\'s branchNode names its case in the lesson, by the node numbers of the saved state', () => {
  const lesson = openLesson(example('first-lesson.xml'));
  const taken = [];
  for (const answer of ['t_apple', 'x', 'apple']) {
    lesson.replayAction();
    let step = lesson.next();
    for (let n = 0; step.kind !== 'input' || step.id !== 'q_fruit'; n++) {
      assert.ok(n < 50, 'the question comes');
      step = lesson.next();
    }
    taken.push(lesson.answer(answer));
  }
  assert.deepEqual(taken.map((h) => h.branch), ['case', 'default', 'case']);
  assert.equal(taken[0].branchNode, taken[2].branchNode, 'the cast id and its text choose one case');
  assert.notEqual(taken[0].branchNode, taken[1].branchNode);
  lesson.close();
  // The tools number the lesson's elements alike (the tools' reader needs node 14 or later).
  if (Number(process.versions.node.split('.')[0]) < 14) return;
  const { readLesson } = require('../../tools/lib/lesson-reader.js');
  const nodes = readLesson(fs.readFileSync(example('first-lesson.xml'), 'utf8')).nodes;
  assert.deepEqual([nodes[taken[0].branchNode].name, nodes[taken[0].branchNode].attributes.value], ['case', 't_apple']);
  assert.equal(nodes[taken[1].branchNode].name, 'default');
});

test('each thread holds its own lesson: one in a worker does not close the main thread\'s', {
  skip: !require('./helpers').workers && 'no workers in this node',
}, async () => {
  const { Worker } = require('node:worker_threads');
  const lesson = openLesson(example('first-lesson.xml'));
  assert.equal(lesson.next().id, 'a_hello');
  const entry = path.join(root, 'index.js');
  const code = `const { parentPort, workerData } = require('node:worker_threads');
    const l = require(workerData.entry).openLesson(workerData.lesson);
    const ids = [];
    for (let s = l.next(); s.kind !== 'end'; s = l.next()) { ids.push(s.id); if (s.kind === 'input') l.answer('5'); }
    l.close();
    parentPort.postMessage(ids.length);`;
  const worker = new Worker(code, { eval: true, workerData: { entry, lesson: example('placement-test.xml') },
    env: Object.assign({}, process.env, { ADDON_BUILD_DIR: buildDir }) });
  const count = await new Promise((resolve, reject) => worker.on('message', resolve).on('error', reject));
  assert.ok(count > 10);
  assert.equal(lesson.next().id, 't_hello', 'the main thread\'s lesson goes on');
  lesson.close();
});
