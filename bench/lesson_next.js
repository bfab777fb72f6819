#!/usr/bin/env node
// Cost of one step through the lesson object (Lesson.next(): the step, its kind, the
// flags as booleans, the cast member parsed) against a raw "PlayNext" step whose callback
// JSON.parses the description and the cast member, measured in the same run on the same
// generated lesson. Each pass is the first play after loading (loading not timed), as an
// application plays a lesson. Goal: at most 1.5 times the raw step.
//
//   node bench/lesson_next.js [actions]     (after a build; ADDON_BUILD_DIR as for the tests)
// Kept to node 6's syntax, so that it runs in the host too.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { actionLesson } = require('./action-lesson.js');
const { mirelo, openLesson } = require('../index.js');

const actions = Number(process.argv[2] || 10000);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mirelo-bench-'));
const file = path.join(dir, 'lesson.xml');
fs.writeFileSync(file, actionLesson(actions, true));
process.on('exit', () => {
  fs.unlinkSync(file);
  fs.rmdirSync(dir);
});

// Nanoseconds since `start` (a process.hrtime() pair).
function since(start) {
  const d = process.hrtime(start);
  return d[0] * 1e9 + d[1];
}

// Both sides play every step up to and including the scene's end.
const steps = actions * 4 + 1;
let sink = 0;

function timeRaw() {
  if (mirelo.Load(file) !== 0) throw new Error('the generated lesson did not load');
  let node = null;
  const callback = (id, nodeJson, castJson) => {
    node = JSON.parse(nodeJson);
    const member = castJson === '' ? null : JSON.parse(castJson);
    sink += id.length + (member === null ? 0 : 1);
  };
  const start = process.hrtime();
  mirelo.Start(callback);
  let n = 1;
  while (node.scene !== 'true') {
    mirelo.PlayNext(callback);
    n += 1;
  }
  const ns = since(start) / n;
  if (n !== steps) throw new Error(`the raw pass took ${n} steps, not ${steps}`);
  return ns;
}

function timeLesson() {
  const played = openLesson(file);
  const start = process.hrtime();
  let n = 0;
  for (;;) {
    const step = played.next();
    n += 1;
    sink += step.id.length + (step.cast === null ? 0 : 1);
    if (step.kind === 'end') break;
  }
  const ns = since(start) / n;
  played.close();
  if (n !== steps) throw new Error(`the lesson pass took ${n} steps, not ${steps}`);
  return ns;
}

timeRaw();
timeLesson();
// Alternate the two, keep the best of each.
const best = { raw: Infinity, lesson: Infinity };
for (let round = 0; round < 7; round++) {
  best.raw = Math.min(best.raw, timeRaw());
  best.lesson = Math.min(best.lesson, timeLesson());
}
const ratio = best.lesson / best.raw;
console.log(`lesson: ${actions} actions, ${steps} steps a pass`);
console.log(`raw step (PlayNext + JSON.parse of its texts): ${best.raw.toFixed(0)} ns`);
console.log(`Lesson.next() step:                            ${best.lesson.toFixed(0)} ns, ratio ${ratio.toFixed(2)} (goal: at most 1.5) ${ratio <= 1.5 ? 'met' : 'MISSED'}`);
if (sink === 0) console.log('');
