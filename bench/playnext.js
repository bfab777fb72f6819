#!/usr/bin/env node
// Cost of one "PlayNext" step from JS, callback included, against a floor measured in the
// same run: a trivial native function (bench_floor.node) that calls the same callback with
// three strings of the same lengths, step for step. Prints the costs and their ratios, for
// a lesson played again (goal: at most the floor) and for the first pass after loading,
// where every node is described for the first time (goal: at most 3 times the floor).
// Then the saved state of a lesson of 10,000 actions: SaveState after a whole playthrough
// (goal: at most the cost of 20 steps) and RestoreState of it after "Load" (goal: at most
// 5% of the load).
//
//   node bench/playnext.js [actions]     (after a build; ADDON_BUILD_DIR as for the tests)
//
// Kept to node 6's syntax: with ADDON_BUILD_DIR=build-host48/Release it runs in node 6.17.1
// against the host build and its own floor; with build/abi<interface> (the nodes preset) in
// that node, against the floor built for it there.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { actionLesson } = require('./action-lesson.js');

// Nanoseconds, as a number, from a fixed point.
function now() {
  const t = process.hrtime();
  return t[0] * 1e9 + t[1];
}

const addons = require('../index.js');
const { mirelo } = addons;
const floor = require(path.join(addons.buildDir, 'bench_floor.node'));

const actions = Number(process.argv[2] || 1000);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mirelo-bench-'));
const file = path.join(dir, 'lesson.xml');
fs.writeFileSync(file, actionLesson(actions));
if (mirelo.Load(file) !== 0) throw new Error('the generated lesson did not load');
process.on('exit', () => {
  for (const name of fs.readdirSync(dir)) fs.unlinkSync(path.join(dir, name));
  fs.rmdirSync(dir);
});

// One pass: Start, then PlayNext up to (not including) the scene's end marker.
const stepsPerPass = actions * 4;
let sink = 0;
const callback = (id, json, cast) => {
  sink += id.length + json.length + cast.length;
};

const triples = [];
mirelo.Start((...texts) => triples.push(texts));
for (let i = 1; i < stepsPerPass; i++) mirelo.PlayNext((...texts) => triples.push(texts));
floor.Prepare(triples);

function timeMirelo(passes) {
  const start = now();
  for (let p = 0; p < passes; p++) {
    mirelo.Start(callback);
    for (let i = 1; i < stepsPerPass; i++) mirelo.PlayNext(callback);
  }
  return (now() - start) / (passes * stepsPerPass);
}

// The first pass of a freshly loaded lesson, where every node is described for the first
// time (loading not timed).
function timeFirstPass() {
  mirelo.Load(file);
  return timeMirelo(1);
}

function timeFloor(passes) {
  const start = now();
  for (let p = 0; p < passes; p++) {
    for (let i = 0; i < stepsPerPass; i++) floor.Step(callback);
  }
  return (now() - start) / (passes * stepsPerPass);
}

const passes = Math.max(1, Math.round(200000 / stepsPerPass));
timeMirelo(passes);
timeFloor(passes);
// Alternate the two, keep the best of each.
const best = { mirelo: Infinity, first: Infinity, floor: Infinity };
for (let round = 0; round < 7; round++) {
  best.first = Math.min(best.first, timeFirstPass());
  best.mirelo = Math.min(best.mirelo, timeMirelo(passes));
  best.floor = Math.min(best.floor, timeFloor(passes));
}
const avg = triples.reduce((n, t) => n + t[0].length + t[1].length + t[2].length, 0) / triples.length;
console.log(`lesson: ${actions} actions, ${stepsPerPass} steps a pass, ${avg.toFixed(0)} bytes of text a step`);
console.log(`floor step:                    ${best.floor.toFixed(0)} ns`);
const verdict = (ratio, goal) => (ratio <= goal ? 'met' : 'MISSED');
const replayed = best.mirelo / best.floor;
const first = best.first / best.floor;
console.log(`PlayNext step, lesson replayed: ${best.mirelo.toFixed(0)} ns, ratio ${replayed.toFixed(2)} (goal: at most 1.0) ${verdict(replayed, 1.0)}`);
console.log(`PlayNext step, first pass:      ${best.first.toFixed(0)} ns, ratio ${first.toFixed(2)} (goal: at most 3) ${verdict(first, 3)}`);

// The saved state of the 10,000-action lesson: SaveState once the whole lesson has been
// played against 20 steps of that playthrough; RestoreState right after "Load" against
// the load. Best of seven rounds each.
const stateFile = path.join(dir, 'state-lesson.xml');
const stateActions = 10000;
const stateSteps = stateActions * 4 + 1;
fs.writeFileSync(stateFile, actionLesson(stateActions));
const state = { step: Infinity, save: Infinity, load: Infinity, restore: Infinity };
let saved = '';
for (let round = 0; round < 7; round++) {
  let start = now();
  if (mirelo.Load(stateFile) !== 0) throw new Error('the 10,000-action lesson did not load');
  state.load = Math.min(state.load, now() - start);
  start = now();
  mirelo.Start(callback);
  for (let i = 1; i < stateSteps; i++) mirelo.PlayNext(callback);
  state.step = Math.min(state.step, (now() - start) / stateSteps);
  start = now();
  saved = mirelo.SaveState();
  state.save = Math.min(state.save, now() - start);
}
for (let round = 0; round < 7; round++) {
  mirelo.Load(stateFile);
  const start = now();
  if (mirelo.RestoreState(saved) !== 0) throw new Error('the saved state did not restore');
  state.restore = Math.min(state.restore, now() - start);
}
const saveRatio = state.save / (20 * state.step);
const restoreRatio = state.restore / state.load;
console.log(`state of ${stateActions} actions: ${saved.length} bytes after a playthrough`);
console.log(`SaveState after a playthrough:  ${state.save.toFixed(0)} ns, ${saveRatio.toFixed(2)} of 20 steps of ${state.step.toFixed(0)} ns (goal: at most 1) ${verdict(saveRatio, 1)}`);
console.log(`RestoreState after Load:        ${(state.restore / 1e3).toFixed(0)} us, ${(restoreRatio * 100).toFixed(2)}% of the load's ${(state.load / 1e6).toFixed(1)} ms (goal: at most 5%) ${verdict(restoreRatio, 0.05)}`);
if (sink === 0) console.log('');
