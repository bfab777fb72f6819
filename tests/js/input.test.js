// Learner input through the add-on: the worked exchange of prompt, answers, feedback,
// rewind and onmaxcount, its variants, and what "Notify" answers at each point.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon, writeTemp } = require('./helpers');

const mirelo = loadAddon('mirelo');

// An action holding act A, input I and act B; W counts its feedback in "clickcount".
const kWorkedLesson = `<?xml version="1.0" encoding="UTF-8"?>
<document>
  <cast><txt id="P" text="Is it raining?"/></cast>
  <scene id="s">
    <action id="a">
      <act id="A"/>
      <input id="I" maxcount="2" type="choice" exercise="true">
        <act id="P"/>
        <switch>
          <case value="yes"><act id="R"/><endinput/></case>
          <default><act id="W" count="1"/><rewind/></default>
        </switch>
        <noinput><act id="Q"/><rewind/></noinput>
        <onmaxcount><act id="X"/><endinput/></onmaxcount>
      </input>
      <act id="B"/>
    </action>
  </scene>
</document>`;

// One step of `fn`: the node's id, its description parsed, and its cast text.
function step(fn = mirelo.PlayNext) {
  const calls = [];
  const result = fn((...args) => calls.push(args));
  assert.equal(calls.length, 1);
  const [id, json, cast] = calls[0];
  assert.equal(result, 0);
  const value = JSON.parse(json);
  const name = value.actionend ? `${id}/end` : value.action ? `${id}/start` : id;
  return { name, value, cast };
}

function steps(count) {
  return Array.from({ length: count }, () => step().name);
}

function startWorked() {
  assert.equal(mirelo.Load(writeTemp('worked.xml', kWorkedLesson)), 0);
  const start = step(mirelo.Start);
  assert.equal(start.name, 'a/start');
  return start;
}

test('the worked exchange: two wrong answers, then onmaxcount', () => {
  const start = startWorked();
  assert.equal(start.value.hasInput, 'true');
  assert.equal(start.value.inputtype, 'choice');
  assert.equal(start.value.exercise, 'true');
  assert.equal(start.value.actid, 'A');

  assert.equal(step().name, 'A');
  const prompt = step();
  assert.equal(prompt.name, 'P');
  assert.equal(prompt.value.inputact, 0);
  assert.equal(JSON.parse(prompt.cast).text, 'Is it raining?');
  const waiting = step();
  assert.equal(waiting.name, 'I');
  assert.equal(waiting.value.input, 'true');
  assert.equal(waiting.value.maxcount, 2);
  assert.equal(step().name, 'I', 'still waiting');

  assert.equal(mirelo.Notify('SetInput', 'no'), 1, 'the default will ask again');
  let feedback = step();
  assert.equal(feedback.name, 'W');
  assert.equal(feedback.value.inputact, 1);
  assert.equal(feedback.value.clickcount, 1);
  assert.deepEqual(steps(2), ['P', 'I'], 'the rewind asks again in one step');

  assert.equal(mirelo.Notify('SetInput', 'no'), 1);
  feedback = step();
  assert.equal(feedback.name, 'W');
  assert.equal(feedback.value.clickcount, 2);
  assert.deepEqual(steps(4), ['X', 'B', 'a/end', 's']);
});

test('answering yes the second time ends the input', () => {
  startWorked();
  assert.deepEqual(steps(3), ['A', 'P', 'I']);
  assert.equal(mirelo.Notify('SetInput', 'no'), 1);
  assert.deepEqual(steps(3), ['W', 'P', 'I']);
  assert.equal(mirelo.Notify('SetInput', 'yes'), 2, 'the case ends the input');
  const response = step();
  assert.equal(response.name, 'R');
  assert.equal(response.value.inputact, 1);
  assert.deepEqual(steps(2), ['B', 'a/end']);
});

test('no answer plays the noinput branch and asks again without counting', () => {
  startWorked();
  assert.deepEqual(steps(3), ['A', 'P', 'I']);
  assert.equal(mirelo.Notify('SetNoInput', ''), 1, 'the noinput branch will ask again');
  const response = step();
  assert.equal(response.name, 'Q');
  assert.equal(response.value.inputact, 1);
  assert.deepEqual(steps(2), ['P', 'I']);
  // Two wrong answers are still needed to reach onmaxcount.
  assert.equal(mirelo.Notify('SetInput', 'no'), 1);
  assert.deepEqual(steps(3), ['W', 'P', 'I']);
  assert.equal(mirelo.Notify('SetNoInput', 'ignored'), 1);
  assert.deepEqual(steps(3), ['Q', 'P', 'I']);
  assert.equal(mirelo.Notify('SetInput', 'no'), 1);
  assert.deepEqual(steps(3), ['W', 'X', 'B']);
});

test('answers reach the input only while it or its prompt is shown', () => {
  startWorked();
  assert.equal(step().name, 'A');
  assert.equal(mirelo.Notify('SetInput', 'yes'), 0, 'an act of the action passes nothing on');
  assert.equal(step().name, 'P');
  assert.equal(mirelo.Notify('SetInput', 'yes'), 2, 'the prompt act hands it to the input');
  assert.equal(step().name, 'R');
  assert.equal(mirelo.Notify('SetInput', 'no'), 0, 'a response act passes nothing on');
  assert.deepEqual(steps(2), ['B', 'a/end']);
});

test('answers that select nothing keep the input waiting', () => {
  const lesson = `<document><scene><action id="a"><input id="I">
      <switch><case value="yes"><act id="R"/></case></switch></input></action></scene></document>`;
  assert.equal(mirelo.Load(writeTemp('nodefault.xml', lesson)), 0);
  assert.equal(step(mirelo.Start).name, 'a/start');
  assert.equal(step().name, 'I');
  for (const answer of ['no', 'Yes', 'yes ', 'ye']) {
    assert.equal(mirelo.Notify('SetInput', answer), 0, `'${answer}'`);
    assert.equal(step().name, 'I');
  }
  assert.equal(mirelo.Notify('SetNoInput', ''), 0, 'no noinput branch');
  // "yes" names no cast member, so there is no cast text for an empty answer to match.
  assert.equal(mirelo.Notify('SetInput', ''), 0);
  assert.equal(step().name, 'I');
  // The case's branch has no markers: the answer reports 0 and the input finishes after R.
  assert.equal(mirelo.Notify('SetInput', 'yes'), 0);
  assert.deepEqual(steps(2), ['R', 'a/end']);
});
