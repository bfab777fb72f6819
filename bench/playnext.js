#!/usr/bin/env node
// Cost of one "PlayNext" step from JS, callback included, against a floor measured in the
// same run: a trivial native function (bench_floor.node) that calls the same callback with
// three strings of the same lengths, step for step. Prints the costs and their ratios, for
// a lesson played again (goal: at most the floor) and for the first pass after loading,
// where every node is described for the first time (goal: at most 3 times the floor).
//
//   node bench/playnext.js [actions]     (after a build; ADDON_BUILD_DIR as for the tests)
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const addons = require('../index.js');
const { mirelo } = addons;
const floor = require(path.join(addons.buildDir, 'bench_floor.node'));

// A lesson of `actions` actions of two acts each, every act with its cast entry.
function lesson(actions) {
  const cast = [];
  const scene = [];
  for (let i = 0; i < actions; i++) {
    cast.push(`<txt id="t${i}a" text="Sentence number ${i}, said once." role="teacher"/>`);
    cast.push(`<wav id="t${i}b" src="sound/${i}.wav" file="sound/${i}.wav"/>`);
    scene.push(`<action id="a${i}"><act id="t${i}a" position="center" duration="2000" ` +
      `fontsize="18" fontname="Sans"/><act id="t${i}b" playbutton="yes" loop="2"/></action>`);
  }
  return `<document><cast>${cast.join('')}</cast><scene id="s">${scene.join('')}</scene></document>`;
}

const actions = Number(process.argv[2] || 1000);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mirelo-bench-'));
const file = path.join(dir, 'lesson.xml');
fs.writeFileSync(file, lesson(actions));
if (mirelo.Load(file) !== 0) throw new Error('the generated lesson did not load');
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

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
  const start = process.hrtime.bigint();
  for (let p = 0; p < passes; p++) {
    mirelo.Start(callback);
    for (let i = 1; i < stepsPerPass; i++) mirelo.PlayNext(callback);
  }
  return Number(process.hrtime.bigint() - start) / (passes * stepsPerPass);
}

// The first pass of a freshly loaded lesson, where every node is described for the first
// time (loading not timed).
function timeFirstPass() {
  mirelo.Load(file);
  return timeMirelo(1);
}

function timeFloor(passes) {
  const start = process.hrtime.bigint();
  for (let p = 0; p < passes; p++) {
    for (let i = 0; i < stepsPerPass; i++) floor.Step(callback);
  }
  return Number(process.hrtime.bigint() - start) / (passes * stepsPerPass);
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
if (sink === 0) console.log('');
