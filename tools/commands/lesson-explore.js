// The lesson explorer: plays every path of a lesson (every answer that can lead somewhere
// different, no answer, enough tries for maxcount) and reports, with lines, the parts no
// path reaches, the loops that never end and, for placement tests, the levels reached.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { parseArgs } = require('node:util');
const { Explorer, ExploreError, DEFAULT_MAX_STATES, RANDOM_SEEDS } = require('../lib/lesson-explorer.js');
const { Report } = require('../lib/explore-report.js');

const USAGE = `usage: lesson-explore LESSON [options]

Plays every path of LESSON (a lesson file, plain or protected) from its start: at each
question every answer that can lead somewhere different, an answer no case takes, the
empty answer, no answer, and again until "maxcount" is reached. It branches from saved
states and merges the states it has seen. It reports, with lines, every act, branch and
action that no path reaches, every loop that never ends, and for a placement test each
level reached with answers that reach it and each level no answers reach.

options:
  --moves             also follow the action moves (next, previous, replay)
  --seeds N           explore N draws of the random groups (default: ${RANDOM_SEEDS} when the
                      lesson has random groups, else 1)
  --max-states N      stop after N states (default ${DEFAULT_MAX_STATES})
  --transcripts DIR   write transcripts that together take every branch reached, each
                      one passing play-lesson --expect, and their runs in DIR/runs.json
  --json              print the report as JSON
  -h, --help          show this help

exit codes: 0 every part is reachable and every path ends, 1 findings, 2 the lesson does
  not load, wrong options, or the transcripts could not be written`;

class UsageError extends Error {}

function parseOptions(argv) {
  let parsed;
  try {
    parsed = parseArgs({
      args: argv,
      allowPositionals: true,
      options: {
        moves: { type: 'boolean' },
        seeds: { type: 'string' },
        'max-states': { type: 'string' },
        transcripts: { type: 'string' },
        json: { type: 'boolean' },
        help: { type: 'boolean', short: 'h' },
      },
    });
  } catch (error) {
    throw new UsageError(error.message.replace(/\. To specify a positional.*$/s, ''));
  }
  const { values, positionals } = parsed;
  if (values.help) return { help: true };
  if (positionals.length !== 1) throw new UsageError(positionals.length === 0 ? 'no lesson named' : 'one lesson at a time');
  const whole = (name, min) => {
    const text = values[name];
    if (text === undefined) return undefined;
    if (!/^\d+$/.test(text.trim()) || Number(text) < min) throw new UsageError(`--${name} needs a whole number of ${min} or more, not "${text}"`);
    return Number(text);
  };
  return {
    lesson: positionals[0],
    moves: Boolean(values.moves),
    seeds: whole('seeds', 1),
    maxStates: whole('max-states', 1),
    transcripts: values.transcripts,
    json: Boolean(values.json),
  };
}

// A progress line on a terminal, once the search has run for a second.
function progress() {
  if (!process.stderr.isTTY) return { update() {}, clear() {} };
  let shown = false;
  return {
    update({ states, queued, ms }) {
      if (ms < 1000) return;
      shown = true;
      process.stderr.write(`\rlesson-explore: ${states} states, ${queued} to explore, ${(ms / 1000).toFixed(0)} s `);
    },
    clear() {
      if (shown) process.stderr.write('\r\x1b[K');
    },
  };
}

const player = path.join(__dirname, '..', 'bin', 'play-lesson.js');

// Writes one transcript per run with play-lesson itself, so that each one is what
// play-lesson --expect compares with; the runs go into DIR/runs.json beside those of
// other lessons written there before.
function writeTranscripts(dir, lessonPath, runs) {
  fs.mkdirSync(dir, { recursive: true });
  const runsFile = path.join(dir, 'runs.json');
  let all = {};
  if (fs.existsSync(runsFile)) {
    try {
      all = JSON.parse(fs.readFileSync(runsFile, 'utf8'));
    } catch {
      all = null;
    }
    if (all === null || typeof all !== 'object' || Array.isArray(all)) {
      throw new ExploreError(`${runsFile}: not a runs file (a JSON object of transcript names and their options)`, 'TRANSCRIPTS');
    }
  }
  const relative = path.relative(dir, path.resolve(lessonPath)) || path.basename(lessonPath);
  const stem = path.basename(lessonPath).replace(/\.[^.]*$/, '');
  // A lesson's earlier runs are replaced; only transcripts this command names (plain file
  // names in DIR) are removed, whatever else runs.json says.
  for (const [name, args] of Object.entries(all)) {
    if (!Array.isArray(args) || args[0] !== relative) continue;
    delete all[name];
    if (path.basename(name) === name && name.startsWith(`${stem}-explore-`) && name.endsWith('.txt')) {
      fs.rmSync(path.join(dir, name), { force: true });
    }
  }
  const written = [];
  runs.forEach((run, i) => {
    const name = `${stem}-explore-${i + 1}.txt`;
    const args = [relative, '--mute', '--answers', run.answers.join(',')];
    if (run.seed !== null) args.push('--seed', String(run.seed));
    if (run.steps > 4000) args.push('--max-steps', String(2 * run.steps + 100));
    const r = spawnSync(process.execPath, [player, ...args, '--transcript', name], {
      cwd: dir, encoding: 'utf8', stdio: ['ignore', 'ignore', 'pipe'],
    });
    if (r.status !== 0) throw new ExploreError(`play-lesson did not play ${name} (exit ${r.status}): ${(r.stderr || '').trim()}`, 'TRANSCRIPTS');
    // The player must have taken every answer of the run and reached the end.
    const lines = fs.readFileSync(path.join(dir, name), 'utf8').split('\n');
    const answered = lines.filter((l) => l.startsWith('> ')).length;
    if (answered !== run.answers.length || !lines.some((l) => l.startsWith('end of lesson'))) {
      throw new ExploreError(`play-lesson played ${name} another way than the explorer (${answered} answers of ${run.answers.length})`, 'TRANSCRIPTS');
    }
    all[name] = args;
    written.push(name);
  });
  fs.writeFileSync(runsFile, `${JSON.stringify(all, null, 2)}\n`);
  return written;
}

const plural = (n, word) => `${n} ${word}${n === 1 || n === '1' ? '' : 's'}`;
const reached = (answers) => (answers.length === 0 ? 'reached from the start' : `reached with answers ${answers.join(', ')}`);
const withSeed = (seed) => (seed === null || seed === undefined ? '' : ` (seed ${seed})`);

function printText(summary, transcripts) {
  const name = summary.lesson;
  const draws = summary.seeds.length > 0 ? `, ${plural(summary.draws.length, 'distinct draw')} from ${plural(summary.seeds.length, 'seed')}` : '';
  console.log(`${name}: ${plural(summary.states, 'state')}, ${plural(summary.paths, 'path')}${draws}`);
  for (const draw of summary.draws) console.log(`  draw ${draw.actions.join(' ')} (seeds ${draw.seeds.join(', ')})`);
  if (summary.noScene) console.log(`${name}:1: the lesson has no scene: nothing is played`);
  for (const part of summary.unreachable) {
    console.log(`${name}:${part.line}: no path reaches ${part.what}${part.within ? ` in ${part.within}` : ''}`);
  }
  for (const loop of summary.loops) {
    console.log(`${name}:${loop.line}: a loop that never ends at ${loop.what}, ${reached(loop.answers)}${withSeed(loop.seed)}`);
  }
  const p = summary.placement;
  if (p) {
    for (const level of p.reached) {
      console.log(`placement level ${level.level} of ${p.levels} ${reached(level.answers)}${withSeed(level.seed)}`);
    }
    for (const level of p.unreached) {
      console.log(`${name}:${level.line}: no answers reach placement level ${level.level} of ${p.levels} (from ${level.what})`);
    }
  }
  if (summary.cut) {
    console.log(`the search stopped at ${summary.states} states (--max-states ${summary.maxStates}): parts not reached may still be reachable`);
  }
  if (transcripts) {
    for (const file of transcripts.written) console.log(`transcript ${file}`);
    for (const part of transcripts.left) {
      console.log(`${name}:${part.line}: no transcript takes ${part.what}: no path to it can be typed in play-lesson`);
    }
  }
  if (findings(summary) === 0) console.log(`${name}: every part is reachable and every path ends`);
}

function findings(summary) {
  return summary.unreachable.length + summary.loops.length + (summary.placement ? summary.placement.unreached.length : 0) +
    (summary.noScene ? 1 : 0);
}

function main() {
  let options;
  try {
    options = parseOptions(process.argv.slice(2));
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    console.error(`lesson-explore: ${error.message}\nusage: lesson-explore LESSON [--moves] [--seeds N] [--max-states N] [--transcripts DIR] [--json]`);
    return 2;
  }
  if (options.help) {
    console.log(USAGE);
    return 0;
  }
  const line = progress();
  try {
    const explorer = new Explorer(options.lesson, {
      moves: options.moves, seeds: options.seeds, maxStates: options.maxStates, onProgress: line.update,
    });
    explorer.run();
    line.clear();
    const report = new Report(explorer);
    const summary = report.summary();
    let transcripts = null;
    if (options.transcripts !== undefined) {
      const { runs, left } = report.replayable();
      transcripts = { written: writeTranscripts(options.transcripts, options.lesson, runs), left };
    }
    if (options.json) {
      if (transcripts) summary.transcripts = transcripts;
      console.log(JSON.stringify(summary, null, 2));
    } else {
      printText(summary, transcripts);
    }
    return findings(summary) > 0 ? 1 : 0;
  } catch (error) {
    line.clear();
    if (error instanceof ExploreError) {
      console.error(`lesson-explore: ${options.lesson}: ${error.message}`);
      return 2;
    }
    if (error.code === 'ADDON_NOT_BUILT') {
      console.error(`lesson-explore: ${error.message}`);
      return 2;
    }
    throw error;
  }
}

process.exitCode = main();
