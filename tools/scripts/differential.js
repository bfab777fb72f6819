#!/usr/bin/env node
// Hand-run check that two builds of mirelo answer alike: plays random lessons with random
// runs of the thirteen original functions' calls on the add-on in each folder (each in a
// process of its own) and compares every answer and every callback, call by call.
//
//   node tools/scripts/differential.js OLD_BUILD_DIR NEW_BUILD_DIR [RUNS] [SEED]
//
// The lessons have no random groups: their draws come from the clock, which two processes
// need not share.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { randomLesson, seededRandom } = require('../../tests/js/random-lessons.js');

const [oldDir, newDir, runsText = '200', seedText = '1'] = process.argv.slice(2);
if (!oldDir || !newDir) {
  console.error('usage: differential.js OLD_BUILD_DIR NEW_BUILD_DIR [RUNS] [SEED]');
  process.exit(2);
}

const random = seededRandom(Number(seedText));
const { pick } = random;
const lesson = () => randomLesson(random, { groups: false });

const calls = ['next', 'next', 'next', 'next', 'nextaction', 'preaction', 'replay', 'start', 'load',
  'clear', 'cast', 'Notify SetInput yes', 'Notify SetInput no', 'Notify SetInput oui', 'Notify SetNoInput',
  'Notify SetLastAction', 'Notify ActionWrong', 'Notify ActionRight', 'Notify GetRecommendLevel',
  'Notify GetPTGrade index', 'Notify GetPTGrade levelcount', 'Notify GetActionCount', 'Notify GetInputCount',
  'Notify GetActionIndex', 'Notify SetInputAct true', 'Notify IsPlacementTest', 'reenter'];

// The child: plays the job's calls and prints one line per call.
const child = `
const job = JSON.parse(require('fs').readFileSync(process.argv[1], 'utf8'));
const { mirelo } = require(${JSON.stringify(path.join(__dirname, '..', '..', 'index.js'))});
const out = [];
let reenter = false;
const cb = (...t) => {
  out.push('cb ' + JSON.stringify(t));
  if (reenter) { reenter = false; out.push('inner ' + mirelo.PlayNext(cb)); }
};
for (const call of job.calls) {
  const [name, a, b] = call.split(' ');
  let r;
  if (call === 'next') r = mirelo.PlayNext(cb);
  else if (call === 'start') r = mirelo.Start(cb);
  else if (call === 'nextaction') r = mirelo.PlayNextAction();
  else if (call === 'preaction') r = mirelo.PlayPreAction();
  else if (call === 'replay') r = mirelo.ReplayAction();
  else if (call === 'load') r = mirelo.Load(job.lesson);
  else if (call === 'clear') r = mirelo.Clear();
  else if (call === 'cast') r = mirelo.GetCast('t1', '') + mirelo.GetCast('oui', 'text');
  else if (call === 'reenter') { reenter = true; r = 0; }
  else r = mirelo.Notify(a, b === undefined ? '' : b);
  out.push(call + ' = ' + JSON.stringify(r));
}
process.stdout.write(out.join('\\n'));
`;

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'differential-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
function run(buildDir, job) {
  const r = spawnSync(process.execPath, ['-e', child, job], {
    encoding: 'utf8', env: { ...process.env, ADDON_BUILD_DIR: buildDir },
  });
  if (r.status !== 0) throw new Error(`${buildDir}: ${r.stderr}`);
  return r.stdout.split('\n');
}

const runs = Number(runsText);
for (let i = 0; i < runs; i++) {
  const file = path.join(dir, `lesson-${i}.xml`);
  fs.writeFileSync(file, lesson());
  const job = path.join(dir, `job-${i}.json`);
  fs.writeFileSync(job, JSON.stringify({
    lesson: file, calls: ['load', 'start', ...Array.from({ length: 80 }, () => pick(calls))],
  }));
  const a = run(oldDir, job);
  const b = run(newDir, job);
  const at = a.findIndex((line, k) => line !== b[k]);
  if (at >= 0 || a.length !== b.length) {
    console.error(`run ${i} differs at line ${at}:\n  old: ${a[at]}\n  new: ${b[at]}\nlesson: ${fs.readFileSync(file, 'utf8')}`);
    process.exit(1);
  }
}
console.log(`${runs} runs alike`);
