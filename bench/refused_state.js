#!/usr/bin/env node
// What a refused 50 MB state costs: a text of the loaded lesson's header with 50 MB of node
// lines and a right check line, handed to "RestoreState" and to openLesson(file, { state }).
// Each is measured in a process of its own: the time of the call and the peak resident
// memory it adds above the process's peak before it (the text itself is made first).
// Goal for "RestoreState": refused before the text is read or copied, at most twice the
// text's size added. openLesson's figure is shown beside it: its JSON.parse of the record
// makes the engine's text again before anything can be refused.
//
//   node bench/refused_state.js [megabytes]   (after a build; ADDON_BUILD_DIR as for the tests)
'use strict';
const childProcess = require('child_process');
const path = require('path');

const megabytes = Number(process.argv[2] || 50);
const lesson = path.join(__dirname, '..', 'examples', 'first-lesson.xml');

function measure(way) {
  const index = require('../index.js');
  const withCheck = require('../lib/state.js').withCheck;
  const mirelo = index.mirelo;
  if (mirelo.Load(lesson) !== 0) throw new Error(`${lesson} did not load`);
  const header = mirelo.SaveState();
  const line = 'node 99999999 16 0 0 -1 0 0 0\n';
  const body = header.slice(0, header.lastIndexOf('end ')) +
    line.repeat(Math.ceil(megabytes * 1048576 / line.length));
  const text = withCheck(body);
  const record = way === 'openLesson' ? JSON.stringify({
    format: 'mirelo-lesson', version: 1, engine: text, started: false, ended: false, actionIndex: -1,
    lastActionEnded: false, current: null, marks: [], history: [],
  }) : null;
  mirelo.Clear();
  mirelo.Load(lesson);
  const peakBefore = process.resourceUsage().maxRSS * 1024;
  const start = process.hrtime();
  let answer;
  if (way === 'openLesson') {
    try {
      index.openLesson(lesson, { state: record });
      answer = 'taken';
    } catch (error) {
      answer = error.code;
    }
  } else {
    answer = mirelo.RestoreState(text);
  }
  const took = process.hrtime(start);
  const peakAfter = process.resourceUsage().maxRSS * 1024;
  return {
    way: way, answer: answer, bytes: text.length, ms: took[0] * 1e3 + took[1] / 1e6,
    added: Math.max(0, peakAfter - peakBefore),
  };
}

if (process.argv[3] === '--child') {
  process.stdout.write(JSON.stringify(measure(process.argv[4])));
} else {
  const mb = (n) => `${(n / 1048576).toFixed(1)} MB`;
  let met = true;
  ['RestoreState', 'openLesson'].forEach((way) => {
    const out = childProcess.execFileSync(process.execPath,
      [__filename, String(megabytes), '--child', way], { encoding: 'utf8', maxBuffer: 1 << 20 });
    const r = JSON.parse(out);
    const refused = r.answer !== 0 && r.answer !== 'taken';
    const ok = refused && (way !== 'RestoreState' || r.added <= 2 * r.bytes);
    met = met && ok;
    const verdict = way === 'RestoreState' || !ok ? (ok ? ' met' : ' MISSED') : '';
    console.log(`${r.way}: a ${mb(r.bytes)} state answered ${r.answer} in ${r.ms.toFixed(1)} ms, ` +
      `${mb(r.added)} added to the peak (${(r.added / r.bytes).toFixed(2)} of the text)${verdict}`);
  });
  if (!met) process.exitCode = 1;
}
