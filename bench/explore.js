#!/usr/bin/env node
// Speed of the lesson explorer's search in states per second, on the sample lessons and on
// a generated lesson of 1,000 inputs of three cases each (goal: at least 20,000 states per
// second on each). Each lesson is explored again until a second has gone by, and the best
// of three such rounds is kept.
//
//   node bench/explore.js [inputs]     (after a build; ADDON_BUILD_DIR as for the tests)
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Explorer } = require('../tools/explore/lesson-explorer.js');
const { mirelo, openLesson } = require('../index.js');

const GOAL = 20000;

// A lesson of `inputs` actions, each a prompt and a question of three cases, each case
// with its response.
function lesson(inputs) {
  const cast = ['<txt id="t_right" text="Right."/>', '<txt id="t_wrong" text="Not that one."/>'];
  const scene = [];
  for (let i = 0; i < inputs; i++) {
    cast.push(`<txt id="p${i}" text="Question ${i}: which one?"/>`);
    scene.push(`<action id="a${i}"><act id="p${i}"/><input id="q${i}" type="choice"><switch>` +
      `<case value="one ${i}"><act id="t_right"/><endinput/></case>` +
      `<case value="two ${i}"><act id="t_wrong"/><endinput/></case>` +
      `<case value="three ${i}"><act id="t_wrong"/><endinput/></case>` +
      '</switch></input></action>');
  }
  return `<?xml version="1.0" encoding="UTF-8"?>\n<document><cast>${cast.join('')}</cast><scene id="s">${scene.join('')}</scene></document>\n`;
}

// States per second of exploring `file`: whole explorations repeated for at least `ms`.
function rate(file, ms) {
  let states = 0;
  let spent = 0;
  let loading = 0;
  let runs = 0;
  while (spent < ms || runs === 0) {
    const explorer = new Explorer(file).run();
    states += explorer.states.length;
    spent += explorer.ms;
    loading += explorer.drawMs;
    runs += 1;
  }
  return {
    perSecond: (states * 1000) / Math.max(spent, 1e-3), states: states / runs, runs,
    loadShare: loading / Math.max(spent, 1e-3), seeds: new Explorer(file).seeds.filter((s) => s !== null).length,
  };
}

const inputs = Number(process.argv[2] || 1000);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mirelo-explore-bench-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const generated = path.join(dir, `inputs-${inputs}.xml`);
fs.writeFileSync(generated, lesson(inputs));
const examples = path.join(__dirname, '..', 'examples');
const lessons = [
  ...fs.readdirSync(examples).filter((f) => f.endsWith('.xml')).sort().map((f) => path.join(examples, f)),
  generated,
];

let missed = false;
for (const file of lessons) {
  let best = null;
  for (let round = 0; round < 3; round++) {
    const r = rate(file, 1000);
    if (!best || r.perSecond > best.perSecond) best = r;
  }
  const met = best.perSecond >= GOAL;
  missed = missed || !met;
  console.log(`${path.basename(file)}: ${Math.round(best.states)} states an exploration, ` +
    `${Math.round(best.perSecond).toLocaleString('en')} states/s (goal: at least ${GOAL.toLocaleString('en')}) ${met ? 'met' : 'MISSED'}` +
    (best.seeds > 0 ? `; loading the lesson for its ${best.seeds} seeds' draws is ${Math.round(best.loadShare * 100)}% of the time` : ''));
}
// Why the explorer branches through the raw add-on: one move from a saved state halfway
// through the generated lesson (an answer, then the steps up to the next question), by
// RestoreState, by the lesson object's restore() and by opening the lesson again from its
// save(), best of seven.
function moveCost(file) {
  const lesson = openLesson(file);
  for (let answered = 0; answered < Math.floor(inputs / 2);) {
    const step = lesson.next();
    if (step.kind === 'input') {
      lesson.answer(`two ${answered}`);
      answered += 1;
    }
  }
  const saved = lesson.save();
  const savedShort = lesson.save({ history: false });
  const raw = mirelo.SaveState();
  const take = () => {};
  const time = (move, n) => {
    let best = Infinity;
    for (let round = 0; round < 7; round++) {
      const start = process.hrtime.bigint();
      for (let i = 0; i < n; i++) move(i);
      best = Math.min(best, Number(process.hrtime.bigint() - start) / n / 1000);
    }
    return best;
  };
  const answer = `one ${Math.floor(inputs / 2)}`;
  const viaRaw = time(() => {
    mirelo.RestoreState(raw);
    mirelo.Notify('SetInput', answer);
    for (let k = 0; k < 5; k++) mirelo.PlayNext(take);
  }, 2000);
  const viaRestore = time(() => {
    lesson.restore(savedShort);
    lesson.answer(answer);
    for (let k = 0; k < 5; k++) lesson.next();
  }, 2000);
  const viaLesson = time(() => {
    const again = openLesson(file, { state: saved });
    again.answer(answer);
    for (let k = 0; k < 5; k++) again.next();
  }, 20);
  const times = (us) => `${(us / viaRaw).toFixed(1)} times as long`;
  console.log(`a move from a saved state of ${path.basename(file)}: ${viaRaw.toFixed(1)} us through RestoreState, ` +
    `${viaRestore.toFixed(1)} us through lesson.restore(save({ history: false })) (${times(viaRestore)}), ` +
    `${viaLesson.toFixed(1)} us through openLesson(file, { state }) (${times(viaLesson)})`);
}
moveCost(generated);

// The bound within one state: lesson-explore on one question of 40,000 cases, each a state
// of its own, with --max-states 2 (goal: done within a second, best of three, the command
// whole: node's start, reading the lesson, the search and the report).
function boundedRun() {
  const GOAL_MS = 1000;
  let cases = '';
  for (let i = 0; i < 40000; i++) cases += `<case value="v${i}"><act id="r${i}"/><endinput/></case>`;
  const file = path.join(dir, 'cases-40000.xml');
  fs.writeFileSync(file, `<document><scene id="s"><action id="a"><input id="q"><switch>${cases}</switch></input></action></scene></document>\n`);
  const command = path.join(__dirname, '..', 'tools', 'bin', 'lesson-explore.js');
  let best = Infinity;
  for (let round = 0; round < 3; round++) {
    const start = process.hrtime.bigint();
    const r = require('node:child_process').spawnSync(process.execPath, [command, file, '--max-states', '2'], { stdio: 'ignore' });
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    if (r.status !== 1) throw new Error(`lesson-explore answered ${r.status} on ${file}`);
    best = Math.min(best, ms);
  }
  const met = best <= GOAL_MS;
  console.log(`lesson-explore --max-states 2 on one question of 40,000 cases: ${Math.round(best)} ms ` +
    `(goal: within ${GOAL_MS} ms) ${met ? 'met' : 'MISSED'}`);
  return met;
}
missed = !boundedRun() || missed;

process.exitCode = missed ? 1 : 0;
