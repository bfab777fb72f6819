// Playing lessons through the add-on: the step sequence, moving between actions, the
// descriptions handed to the callback, and callbacks that call back into the module.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon, tempDir } = require('./helpers');

const mirelo = loadAddon('mirelo');

const fixtures = tempDir();
let fixtureCount = 0;
function load(xml) {
  const file = path.join(fixtures, `lesson${++fixtureCount}.xml`);
  fs.writeFileSync(file, xml);
  assert.equal(mirelo.Load(file), 0);
  return file;
}

// Runs `fn` (a play function) and returns [result, the callback's argument lists].
function call(fn) {
  const calls = [];
  const result = fn((...args) => calls.push(args));
  return [result, calls];
}

// The id of the next node and what kind of node it is: "start", "end", "act" or "scene".
function kind(json) {
  if (json.startsWith('{\n   "scene"')) return 'scene';
  const value = JSON.parse(json);
  if (value.actionend) return 'end';
  if (value.action) return 'start';
  return 'act';
}
function step(fn = mirelo.PlayNext) {
  const [result, calls] = call(fn);
  assert.equal(calls.length, 1);
  const [id, json] = calls[0];
  return { result, node: id === 'null' ? 'null' : `${id}:${kind(json)}` };
}
function steps(n) {
  const nodes = [];
  for (let i = 0; i < n; i++) nodes.push(step().node);
  return nodes;
}

const threeActions = `<document><scene id="s">
  <action id="a1"><act id="t1"/></action>
  <action id="a2"><act id="t2"/></action>
  <action id="a3"><act id="t3"/></action>
</scene></document>`;

test('a scene of two actions, step by step, then the scene for good', () => {
  load(`<document><scene id="s">
    <action id="a1"><act id="t1"/><act id="t2"/></action>
    <action id="a2"><act id="t3"/></action>
  </scene></document>`);
  assert.deepEqual(step(mirelo.Start), { result: 0, node: 'a1:start' });
  assert.deepEqual(steps(8), [
    't1:act', 't2:act', 'a1:end', 'a2:start', 't3:act', 'a2:end', 's:scene', 's:scene',
  ]);
  // Start again resets the walk.
  assert.deepEqual(step(mirelo.Start), { result: 0, node: 'a1:start' });
});

// Each case: PlayNext steps after Start, the move, its result, then the nodes that follow.
const moves = [
  { name: 'next action from the first', after: 1, move: 'PlayNextAction', result: 0, then: ['a2:start'] },
  { name: 'next action from the middle', after: 4, move: 'PlayNextAction', result: 0, then: ['a3:start'] },
  { name: 'next action from the last', after: 7, move: 'PlayNextAction', result: 1, then: ['a3:end', 's:scene'] },
  { name: 'next action after the end', after: 9, move: 'PlayNextAction', result: 1, then: ['s:scene'] },
  { name: 'previous action from the first', after: 1, move: 'PlayPreAction', result: 0, then: ['a1:start', 't1:act'] },
  { name: 'previous action from the middle', after: 4, move: 'PlayPreAction', result: 0, then: ['a1:start'] },
  { name: 'previous action from the last', after: 7, move: 'PlayPreAction', result: 0, then: ['a2:start'] },
  { name: 'previous action after the end', after: 9, move: 'PlayPreAction', result: 1, then: ['s:scene'] },
  { name: 'replay the first', after: 1, move: 'ReplayAction', result: 0, then: ['a1:start'] },
  { name: 'replay the middle', after: 5, move: 'ReplayAction', result: 0, then: ['a2:start'] },
  { name: 'replay the last', after: 7, move: 'ReplayAction', result: 0, then: ['a3:start'] },
  { name: 'replay after the end', after: 9, move: 'ReplayAction', result: 0, then: ['s:scene'] },
];

for (const c of moves) {
  test(`moving between actions: ${c.name}`, () => {
    load(threeActions);
    step(mirelo.Start);
    steps(c.after);
    assert.equal(mirelo[c.move](() => assert.fail('moves never call back')), c.result);
    assert.deepEqual(steps(c.then.length), c.then);
  });
}

test('"SetLastAction" through "Notify" stops "PlayNextAction" on any action', () => {
  load(threeActions);
  step(mirelo.Start);
  assert.equal(mirelo.Notify('SetLastAction', ''), 0);
  assert.equal(mirelo.PlayNextAction(), 1);
  assert.deepEqual(steps(1), ['t1:act']);
});

test('play functions without a document, before Start, and on lessons without a scene', () => {
  mirelo.Clear();
  assert.deepEqual(call(mirelo.Start), [0, []]);
  assert.deepEqual(call(mirelo.PlayNext), [0, [['null', '<null>', '<null>']]]);
  for (const fn of ['PlayNextAction', 'PlayPreAction', 'ReplayAction']) assert.equal(mirelo[fn](), 0);

  load(threeActions);
  assert.deepEqual(call(mirelo.PlayNext), [1, [['null', '<null>', '<null>']]]);
  for (const fn of ['PlayNextAction', 'PlayPreAction', 'ReplayAction']) assert.equal(mirelo[fn](), 1);

  load('<document><cast/><act id="x"/></document>');
  assert.deepEqual(call(mirelo.Start), [0, []]);
  assert.deepEqual(call(mirelo.PlayNext), [1, [['null', '<null>', '<null>']]]);

  load('<document/>');
  assert.deepEqual(call(mirelo.Start), [1, [['null', '<null>', '<null>']]]);
});

test('a scene without children hands out itself from the start', () => {
  load('<document><scene id="empty"/></document>');
  assert.deepEqual(call(mirelo.Start), [0, [['empty', '{\n   "scene" : "true"\n}\n', '']]]);
  assert.deepEqual(steps(2), ['empty:scene', 'empty:scene']);
});

test('an act directly in a scene is handed out at every step', () => {
  load('<document><scene id="s"><act id="only"/><action id="never"/></scene></document>');
  assert.deepEqual(step(mirelo.Start).node, 'only:act');
  assert.deepEqual(steps(3), ['only:act', 'only:act', 'only:act']);
  assert.equal(mirelo.PlayNextAction(), 0);
  assert.deepEqual(steps(2), ['never:end', 's:scene']);
});

test('the exact descriptions of act, action markers and scene, with the cast entry', () => {
  load(`<document>
    <cast><txt id="t1" text="Hello &quot;you&quot;" role="teacher"/></cast>
    <scene id="s"><action id="a1" position="ignored">
      <act id="t1" position="left" x="10" y="-20" width="300" height="40" operation="fade"
        hiindex="" block="True" align="2" fontsize="14" fontname="Sans" interactive="yes"
        playbutton="pb" flashtype="true" playindex="3" duration="1500" type="text"
        flashindex="f1" loop="" count="1" maxcount="3"/>
      <act id="bare"/>
    </action><action id="empty"/></scene>
  </document>`);
  const [, calls] = call(mirelo.Start);
  for (let i = 0; i < 4; i++) calls.push(call(mirelo.PlayNext)[1][0]);
  assert.deepEqual(calls, [
    ['a1', '{\n   "actid" : "t1",\n   "action" : "true",\n   "id" : "a1",\n   "index" : 0\n}\n', ''],
    ['t1',
      '{\n   "align" : 2,\n   "block" : "true",\n   "clickcount" : 0,\n   "count" : 1,\n' +
      '   "duration" : 1500,\n   "flashindex" : "f1",\n   "flashtype" : "true",\n' +
      '   "fontname" : "Sans",\n   "fontsize" : 14,\n   "height" : 40,\n   "hiindex" : "",\n' +
      '   "id" : "t1",\n   "input" : "false",\n   "inputact" : 0,\n   "interactive" : "yes",\n' +
      '   "loop" : 1,\n   "operation" : "fade",\n   "playbutton" : "pb",\n   "playindex" : 3,\n' +
      '   "position" : "left",\n   "type" : "text",\n   "width" : 300,\n   "x" : 10,\n' +
      '   "y" : -20\n}\n',
      '{\n   "file" : "",\n   "id" : "t1",\n   "name" : "txt",\n   "role" : "teacher",\n' +
      '   "src" : "",\n   "text" : "Hello \\"you\\""\n}\n'],
    ['bare',
      '{\n   "align" : 0,\n   "block" : "false",\n   "count" : 0,\n   "duration" : 0,\n' +
      '   "flashindex" : "",\n   "flashtype" : "false",\n   "fontname" : "",\n   "fontsize" : 0,\n' +
      '   "height" : 0,\n   "hiindex" : "",\n   "id" : "bare",\n   "input" : "false",\n' +
      '   "inputact" : 0,\n   "interactive" : "",\n   "loop" : 1,\n   "operation" : "",\n' +
      '   "playbutton" : "",\n   "playindex" : 0,\n   "position" : "",\n   "type" : "",\n' +
      '   "width" : 0,\n   "x" : 0,\n   "y" : 0\n}\n',
      ''],
    ['a1', '{\n   "actionend" : "true",\n   "id" : "a1",\n   "index" : 0\n}\n', ''],
    // An action without children: one node, in the end-marker form.
    ['empty', '{\n   "actionend" : "true",\n   "id" : "empty",\n   "index" : 1\n}\n', ''],
  ]);
  assert.deepEqual(steps(1), ['s:scene']);
});

test('the start marker names the act an action begins with, through its input', () => {
  load(`<document><scene id="s">
    <action id="a1"><input id="i1" type="text"><act id="prompt"/><switch/></input></action>
    <action id="a2"><input id="i2"><switch/><act id="late"/></input><input id="i3"/></action>
    <action id="a3"><act id="plain"/></action>
  </scene></document>`);
  assert.equal(mirelo.Notify('GetInputCount', ''), 2);
  const [, [[, first]]] = call(mirelo.Start);
  assert.equal(first,
    '{\n   "actid" : "prompt",\n   "action" : "true",\n   "exercise" : "false",\n' +
    '   "hasInput" : "true",\n   "id" : "a1",\n   "index" : 0,\n   "inputtype" : "text"\n}\n');
  mirelo.PlayNextAction();
  const [, [[, second]]] = call(mirelo.PlayNext);
  assert.equal(JSON.parse(second).actid, 'a2');
  mirelo.PlayNextAction();
  const [, [[, third]]] = call(mirelo.PlayNext);
  assert.deepEqual(JSON.parse(third), { actid: 'plain', action: 'true', id: 'a3', index: 2 });
});

test('act attributes: loop, booleans and the input-act mark', () => {
  load(`<document><scene id="s"><action id="a">
    <act id="l3" loop="3" block="yes"/><act id="lx" loop="x" block="1" flashtype="TRUE"/>
    <act id="hi" hiindex="2"/>
  </action></scene></document>`);
  step(mirelo.Start);
  const described = [];
  for (let i = 0; i < 3; i++) {
    const [, [[id, json]]] = call(mirelo.PlayNext);
    const value = JSON.parse(json);
    described.push([id, value.loop, value.block, value.flashtype]);
    // While an act is shown, "SetInputAct" sets the mark unless it has a hiindex.
    assert.equal(mirelo.Notify('SetInputAct', 'true'), 0);
  }
  assert.deepEqual(described, [['l3', 3, 'false', 'false'], ['lx', 0, 'false', 'true'], ['hi', 1, 'false', 'false']]);
  // The last act shown has a hiindex, so the mark stayed 0; "GetActionIndex" does not reach
  // the action from an act.
  assert.equal(mirelo.Notify('GetActionIndex', ''), 0);
});

test('an act handed out in play never carries the input-act mark', () => {
  load(`<document><scene id="s"><act id="t"/></scene></document>`);
  step(mirelo.Start);
  assert.equal(mirelo.Notify('SetInputAct', 'true'), 0);
  assert.equal(JSON.parse(call(mirelo.PlayNext)[1][0][1]).inputact, 0);
});

test('"Notify" answers counts and test modes and passes the rest to the node shown', () => {
  load(`<document type="PlacementTest"><scene id="s">
    <action id="a1"><act id="t1"/></action><action id="a2"/><action id="a3"/><action id="a4"/>
  </scene></document>`);
  assert.equal(mirelo.Notify('IsPlacementTest', ''), 1);
  assert.equal(mirelo.Notify('IsMasteryTest', ''), 0);
  assert.equal(mirelo.Notify('GetActionCount', ''), 4);
  assert.equal(mirelo.Notify('GetActionIndex', ''), 0); // nothing shown yet
  step(mirelo.Start);
  steps(3); // a2's start marker
  assert.equal(mirelo.Notify('GetActionIndex', ''), 1);
  assert.equal(mirelo.Notify('NoSuchCommand', ''), 0);
  assert.equal(mirelo.Notify('GetRecommendLevel', ''), 1); // no ptgrade
  assert.equal(mirelo.Notify('GetActionIndex'), 1 /* too few arguments */);
  assert.equal(mirelo.Notify('GetActionIndex', 5), 2);
  mirelo.Clear();
  assert.equal(mirelo.Notify('GetActionIndex', ''), 0);
  assert.equal(mirelo.Notify('GetActionCount', ''), 0);
  load('<document type="placementtest"/>');
  assert.equal(mirelo.Notify('IsPlacementTest', ''), 0);
});

// Ten actions of one act each; `ptgrade` is the element's attribute text.
function placementTest(ptgrade) {
  let actions = '';
  for (let i = 0; i < 10; i++) actions += `<action id="a${i}"><act id="t${i}"/></action>`;
  return `<document type="PlacementTest"><ptgrade ${ptgrade}/><scene id="s">${actions}</scene></document>`;
}
// Plays on until the start marker of action `index`.
function playToAction(index) {
  for (let i = 0; i < 40; i++) {
    if (step().node === `a${index}:start`) return;
  }
  assert.fail(`never reached a${index}`);
}

test('a placement test stops on the third wrong answer of a level and recommends level 2', () => {
  load(placementTest('ans="3" levelcount="5" grade="7"'));
  assert.equal(mirelo.Notify('GetPTGrade', 'levelcount'), 0); // not before Start
  step(mirelo.Start);
  assert.deepEqual(['ans', 'levelcount', 'grade', 'index', 'other'].map((n) => mirelo.Notify('GetPTGrade', n)),
    [3, 5, 7, -1, 0]);
  playToAction(7);
  assert.equal(mirelo.Notify('GetPTGrade', 'index'), 6);
  assert.equal(mirelo.Notify('ActionWrong', ''), 1);
  assert.equal(mirelo.Notify('ActionRight', ''), 1);
  assert.equal(mirelo.Notify('ActionWrong', ''), 2);
  assert.deepEqual(steps(1), ['t7:act']); // still playing
  assert.equal(mirelo.Notify('ActionWrong', ''), 3);
  assert.deepEqual(steps(2), ['s:scene', 's:scene']);
  assert.equal(mirelo.Notify('ActionRight', ''), 2); // still counted after the stop
  assert.equal(mirelo.Notify('GetRecommendLevel', ''), 2);
  // A new Start keeps the stop: only a new Load starts a fresh test.
  assert.equal(step(mirelo.Start).node, 's:scene');
});

test('each level starts with fresh counts, at the start and the end marker of its first action', () => {
  load(placementTest('ans="1" levelcount="2"'));
  step(mirelo.Start);
  assert.equal(mirelo.Notify('ActionRight', ''), 1); // action 0 never clears the counts
  playToAction(1);
  assert.equal(mirelo.Notify('ActionRight', ''), 2);
  playToAction(2);
  assert.equal(mirelo.Notify('ActionRight', ''), 1); // cleared at a2's start marker
  assert.equal(mirelo.Notify('ActionWrong', ''), 1);
  assert.deepEqual(steps(2), ['t2:act', 'a2:end']); // cleared again at its end marker
  assert.equal(mirelo.Notify('ActionRight', ''), 1);
  assert.equal(mirelo.Notify('ActionWrong', ''), 1);
});

test('ans above levelcount stops at the first wrong answer', () => {
  load(placementTest('ans="4" levelcount="2"'));
  step(mirelo.Start);
  assert.equal(mirelo.Notify('ActionWrong', ''), 1);
  assert.equal(step().node, 's:scene');
});

for (const ptgrade of ['ans="1"', 'ans="1" levelcount="0"', 'ans="1" levelcount="-3"']) {
  test(`a ptgrade without a positive levelcount has no levels (${ptgrade})`, () => {
    load(placementTest(ptgrade));
    step(mirelo.Start);
    playToAction(9);
    assert.deepEqual(steps(3), ['t9:act', 'a9:end', 's:scene']);
    assert.equal(mirelo.Notify('GetRecommendLevel', ''), 1);
  });
}

// ---- Callbacks that call back into the module -----------------------------------------------

const reentrant = [
  ['Clear', () => mirelo.Clear()],
  ['Load', (file) => assert.equal(mirelo.Load(file), 0)],
  ['PlayNext', () => mirelo.PlayNext(() => {})],
  ['Notify', () => {
    mirelo.Notify('SetLastAction', '');
    mirelo.Notify('ActionWrong', '');
  }],
  ['Start', () => mirelo.Start(() => mirelo.Clear())],
];

for (const [name, reenter] of reentrant) {
  test(`a callback that calls "${name}" leaves the module sound`, () => {
    const file = load(threeActions);
    for (let at = 0; at < 10; at++) {
      assert.equal(mirelo.Load(file), 0);
      let calls = 0;
      const callback = () => {
        if (calls++ === at) reenter(file);
      };
      mirelo.Start(callback);
      for (let i = 0; i < 10; i++) mirelo.PlayNext(callback);
      mirelo.Notify('GetActionIndex', '');
      mirelo.Notify('GetPTGrade', 'index');
      mirelo.PlayNextAction();
      mirelo.PlayPreAction();
      mirelo.ReplayAction();
    }
    // Whatever happened, a fresh load plays from the start.
    load(threeActions);
    assert.equal(step(mirelo.Start).node, 'a1:start');
  });
}

test('an exception thrown by the callback reaches the caller and play goes on', () => {
  load(threeActions);
  const boom = new Error('from the callback');
  assert.throws(() => mirelo.Start(() => { throw boom; }), boom);
  // The step was taken.
  assert.equal(step().node, 't1:act');
  assert.throws(() => mirelo.PlayNext(() => {
    mirelo.Clear();
    throw boom;
  }), boom);
  assert.deepEqual(call(mirelo.PlayNext), [0, [['null', '<null>', '<null>']]]);
  load(threeActions);
  assert.equal(step(mirelo.Start).node, 'a1:start');
  assert.throws(() => mirelo.PlayNext(42), TypeError);
  assert.equal(step().node, 'a1:end');
});
