// The lesson explorer: plays every path of a lesson (every answer that can lead somewhere
// different, no answer, enough tries for maxcount) and reports, with lines, the parts no
// path reaches, the loops that never end and, for placement tests, the levels reached.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const cli = require('../lib/cli.js');
const { readRegularFile } = require('../lib/safe-read.js');
const { writeFileSafely } = require('../lib/safe-write.js');
const { Explorer, ExploreError, DEFAULT_MAX_STATES, RANDOM_SEEDS } = require('../explore/lesson-explorer.js');
const { Report } = require('../explore/explore-report.js');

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
  --max-seconds S     stop after S seconds of search (default: no limit)
  --transcripts DIR   write transcripts that together take every branch reached, each
                      one passing play-lesson --expect, and their runs in DIR/runs.json
  --json              print the report as JSON
  -h, --help          show this help
  --                  end of the options: a lesson whose name starts with "-" follows

exit codes: 0 every part is reachable and every path ends, 1 findings, 2 the lesson does
  not load, wrong options, or the transcripts could not be written`;

const command = cli.command({
  name: 'lesson-explore',
  usage: USAGE,
  shortUsage: 'usage: lesson-explore LESSON [--moves] [--seeds N] [--max-states N] [--max-seconds S] [--transcripts DIR] [--json]',
  options: {
    moves: { type: 'boolean' },
    seeds: { type: 'string' },
    'max-states': { type: 'string' },
    'max-seconds': { type: 'string' },
    transcripts: { type: 'string' },
    json: { type: 'boolean' },
  },
  addonExitCode: 2,
  // 1 means findings: an error nobody foresaw is not one.
  failureExitCode: 2,
});

function parseOptions(argv) {
  const { values, positionals, help } = command.parse(argv);
  if (help) return { help: true };
  if (positionals.length !== 1) throw command.usageError(positionals.length === 0 ? 'no lesson named' : 'one lesson at a time');
  const whole = (name, min) => {
    const text = values[name];
    if (text === undefined) return undefined;
    if (!/^\d+$/.test(text.trim()) || Number(text) < min) throw command.usageError(`--${name} needs a whole number of ${min} or more, not "${text}"`);
    return Number(text);
  };
  const seconds = values['max-seconds'];
  if (seconds !== undefined && !(/^\s*\d*\.?\d+\s*$/.test(seconds) && Number(seconds) > 0)) {
    throw command.usageError(`--max-seconds needs a number of seconds above 0, not "${seconds}"`);
  }
  return {
    lesson: positionals[0],
    moves: Boolean(values.moves),
    seeds: whole('seeds', 1),
    maxStates: whole('max-states', 1),
    maxSeconds: seconds === undefined ? undefined : Number(seconds),
    transcripts: values.transcripts,
    json: Boolean(values.json),
  };
}

// How long the search runs before a progress line shows, in milliseconds: a second, or
// what LESSON_EXPLORE_PROGRESS_MS says (the tests show it at once).
function progressDelay() {
  const text = process.env.LESSON_EXPLORE_PROGRESS_MS;
  return text !== undefined && /^\d+$/.test(text) ? Number(text) : 1000;
}

// A progress line on a terminal, once the search has run for a while.
function progress() {
  if (!process.stderr.isTTY) return { update() {}, clear() {} };
  const delay = progressDelay();
  let shown = false;
  return {
    update({ states, queued, ms }) {
      if (ms < delay) return;
      shown = true;
      process.stderr.write(`\rlesson-explore: ${states} states, ${queued} to explore, ${(ms / 1000).toFixed(0)} s `);
    },
    clear() {
      if (shown) process.stderr.write('\r\x1b[K');
    },
  };
}

const player = path.join(__dirname, '..', 'bin', 'play-lesson.js');

// What a file error says in one line.
function fileError(file, error) {
  const reasons = {
    ENOENT: 'no such file or folder', EACCES: 'permission denied', EISDIR: 'a folder, not a file',
    ENOTDIR: 'a part of the path is not a folder', ELOOP: 'a symbolic link: not followed', EEXIST: 'exists and is not a folder',
  };
  return new ExploreError(`${file}: ${reasons[error.code] || error.message}`, 'TRANSCRIPTS');
}

// DIR/runs.json as an object of names and their options; {} when there is none. A link
// planted there is not followed, nor is anything but a regular file read.
function readRuns(runsFile) {
  let text;
  try {
    text = readRegularFile(runsFile, 'utf8', fs.constants.O_NOFOLLOW);
  } catch (error) {
    if (error.code === 'ENOENT') return {};
    if (error.code !== 'ENOTREG') throw fileError(runsFile, error);
    if (error.stat.isDirectory()) throw fileError(runsFile, { code: 'EISDIR' });
    throw new ExploreError(`${runsFile}: not a regular file`, 'TRANSCRIPTS');
  }
  let all;
  try {
    all = JSON.parse(text);
  } catch {
    all = null;
  }
  if (all === null || typeof all !== 'object' || Array.isArray(all)) {
    throw new ExploreError(`${runsFile}: not a runs file (a JSON object of transcript names and their options)`, 'TRANSCRIPTS');
  }
  return all;
}

// Writes one transcript per run with play-lesson itself, so that each one is what
// play-lesson --expect compares with; the runs go into DIR/runs.json beside those of
// other lessons written there before. Nothing in DIR changes until every run has played:
// play-lesson writes into a private folder, and each file reaches DIR by the tools' safe
// write, never through a link planted at its name. A name that another lesson's runs (or
// a file this command did not write) already hold is refused, with the clash named.
function writeTranscripts(dir, lessonPath, runs) {
  try {
    fs.mkdirSync(dir, { recursive: true });
  } catch (error) {
    throw fileError(dir, error);
  }
  const runsFile = path.join(dir, 'runs.json');
  const all = readRuns(runsFile);
  const relative = path.relative(dir, path.resolve(lessonPath)) || path.basename(lessonPath);
  const stem = path.basename(lessonPath).replace(/\.[^.]*$/, '');
  const ours = (args) => Array.isArray(args) && args[0] === relative;
  const names = runs.map((run, i) => `${stem}-explore-${i + 1}.txt`);
  for (const name of names) {
    const args = all[name];
    if (args !== undefined && !ours(args)) {
      throw new ExploreError(`${path.join(dir, name)} is a transcript of ${Array.isArray(args) ? args[0] : 'another run'}: ` +
        'explore this lesson into another folder', 'TRANSCRIPTS');
    }
    if (args === undefined && fs.lstatSync(path.join(dir, name), { throwIfNoEntry: false })) {
      throw new ExploreError(`${path.join(dir, name)} exists and is no transcript of this lesson in runs.json: not replaced`, 'TRANSCRIPTS');
    }
  }
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'lesson-explore-'));
  const played = [];
  try {
    runs.forEach((run, i) => {
      const name = names[i];
      const args = [relative, '--mute', '--answers', run.answers.join(',')];
      if (run.seed !== null) args.push('--seed', String(run.seed));
      if (run.steps > 4000) args.push('--max-steps', String(2 * run.steps + 100));
      const file = path.join(scratch, `${i + 1}.txt`);
      const r = spawnSync(process.execPath, [player, ...args, '--transcript', file], {
        cwd: dir, encoding: 'utf8', stdio: ['ignore', 'ignore', 'pipe'],
      });
      if (r.status !== 0) throw new ExploreError(`play-lesson did not play ${name} (exit ${r.status}): ${(r.stderr || '').trim()}`, 'TRANSCRIPTS');
      // The player must have taken every answer of the run and reached the end.
      const text = fs.readFileSync(file, 'utf8');
      const lines = text.split('\n');
      const answered = lines.filter((l) => l.startsWith('> ')).length;
      if (answered !== run.answers.length || !lines.some((l) => l.startsWith('end of lesson'))) {
        throw new ExploreError(`play-lesson played ${name} another way than the explorer (${answered} answers of ${run.answers.length})`, 'TRANSCRIPTS');
      }
      played.push({ name, args, text });
    });
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  // A lesson's earlier runs are replaced; only transcripts this command names (plain file
  // names in DIR) are removed, whatever else runs.json says.
  for (const [name, args] of Object.entries(all)) {
    if (!ours(args)) continue;
    delete all[name];
    if (path.basename(name) === name && name.startsWith(`${stem}-explore-`) && name.endsWith('.txt') && !names.includes(name)) {
      fs.rmSync(path.join(dir, name), { force: true });
    }
  }
  const write = (file, text) => {
    try {
      writeFileSafely(file, text);
    } catch (error) {
      throw fileError(file, error);
    }
  };
  for (const { name, args, text } of played) {
    write(path.join(dir, name), text);
    all[name] = args;
  }
  write(runsFile, `${JSON.stringify(all, null, 2)}\n`);
  return played.map((p) => p.name);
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
    const bound = summary.stoppedBy === 'time' ? `after ${summary.maxSeconds} s (--max-seconds ${summary.maxSeconds})`
      : `at ${summary.states} states (--max-states ${summary.maxStates})`;
    console.log(`the search stopped ${bound}: parts not reached may still be reachable`);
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
  const options = parseOptions(process.argv.slice(2));
  if (options.help) {
    console.log(USAGE);
    return 0;
  }
  const line = progress();
  try {
    const explorer = new Explorer(options.lesson, {
      moves: options.moves, seeds: options.seeds, maxStates: options.maxStates, maxSeconds: options.maxSeconds,
      onProgress: line.update, progressMs: Math.min(250, progressDelay()),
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
    if (error instanceof ExploreError) throw command.error(`${options.lesson}: ${error.message}`, 2);
    throw error;
  }
}

command.run(main);
