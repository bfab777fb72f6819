#!/usr/bin/env node
// How long check-lesson takes on a large lesson (10 MB by default) against the engine's
// Load of the same file: the median of a few runs of each in this process (the checker's
// whole work: the engine's reading and every rule, media files included), and the ratio,
// whose goal is at most 3.
//
//   node bench/check-lesson.js [BYTES] [RUNS]
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { mirelo } = require('../index.js');
const { checkLesson } = require('../tools/lib/lesson-check.js');

const GOAL = 3;
const bytes = Number(process.argv[2] || 10e6);
const runs = Number(process.argv[3] || 5);

// A lesson of about `bytes` characters: a cast of two members an action, each action of
// two acts and an input with two cases, a default and a noinput, and a random group now
// and then.
function lesson(size) {
  const cast = [];
  const scene = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    const members = `<txt id="t${i}" text="Sentence number ${i} &amp; its answer." role="teacher"/>` +
      `<wav id="s${i}" src="sounds/${i}.wav" text="Sentence number ${i}"/>`;
    const action = `<action id="a${i}"><act id="t${i}" position="center" duration="2000"/><act id="s${i}" block="true"/>` +
      `<input id="t${i}" type="text" maxcount="2"><switch><case value="yes"><act id="t${i}"/><endinput/></case>` +
      `<case value="t${i}"><act id="s${i}"/></case><default><act id="t${i}"/><rewind/></default></switch>` +
      `<noinput><act id="s${i}"/></noinput><onmaxcount><endinput/></onmaxcount></input></action>`;
    cast.push(members);
    scene.push(i % 50 === 49 ? `<actionrandom need="1">${action}</actionrandom>` : action);
    length += members.length + action.length + 30;
  }
  return `<?xml version="1.0" encoding="utf-8"?>\n<document>\n<cast>\n${cast.join('\n')}\n</cast>\n` +
    `<scene id="s">\n${scene.join('\n')}\n</scene>\n</document>\n`;
}

function median(list) {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

function time(fn) {
  const start = process.hrtime.bigint();
  fn();
  return Number(process.hrtime.bigint() - start) / 1e6;
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'check-bench-'));
const file = path.join(dir, 'large.xml');
const text = lesson(bytes);
fs.writeFileSync(file, text);
const loads = [];
const checks = [];
let findings = 0;
for (let i = 0; i < runs; i++) {
  loads.push(time(() => {
    if (mirelo.Load(file) !== 0) throw new Error('the lesson does not load');
  }));
  mirelo.Clear();
  checks.push(time(() => {
    // As check-lesson does: the file's text, then the engine's reading of the file and every rule.
    const read = fs.readFileSync(file, 'utf8');
    findings = checkLesson(read, { dir, file }).problems.length;
  }));
}
fs.rmSync(dir, { recursive: true, force: true });
const ratio = median(checks) / median(loads);
console.log(`lesson of ${(text.length / 1e6).toFixed(1)} MB: Load ${median(loads).toFixed(0)} ms, ` +
  `check-lesson ${median(checks).toFixed(0)} ms (${findings} findings), median of ${runs}`);
console.log(`ratio ${ratio.toFixed(2)} (goal at most ${GOAL}): ${ratio <= GOAL ? 'met' : 'MISSED'}`);
