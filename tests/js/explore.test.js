// The lesson explorer: clean sample lessons exit 0; small lessons made to have an
// unreachable case, a loop that never ends and a placement level no answer reaches give
// each finding with its line (exit 1); the transcripts it writes for every sample lesson
// replay with play-lesson --expect and together take every branch.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { buildDir, tempDir, writeTemp } = require('./helpers');
const { seededRandom, randomLesson } = require('./random-lessons');
const { Explorer } = require('../../tools/explore/lesson-explorer.js');
const { Report } = require('../../tools/explore/explore-report.js');

const root = path.join(__dirname, '..', '..');
const explorer = path.join(root, 'tools', 'bin', 'lesson-explore.js');
const player = path.join(root, 'tools', 'bin', 'play-lesson.js');
const fixtures = path.join(root, 'tests', 'fixtures', 'explore');
const examples = path.join(root, 'examples');
const env = { ...process.env, ADDON_BUILD_DIR: buildDir };

function run(script, args, cwd) {
  const r = spawnSync(process.execPath, [script, ...args], { encoding: 'utf8', env, cwd, timeout: 120000, maxBuffer: 64 << 20 });
  return { status: r.status, out: r.stdout, err: r.stderr };
}
const explore = (...args) => run(explorer, args);

// Each case: the lesson, the exit code, and lines the report must hold.
const lessons = [
  [path.join(examples, 'first-lesson.xml'), 0, [/^.*first-lesson\.xml: every part is reachable and every path ends$/]],
  [path.join(fixtures, 'unreachable-case.xml'), 1, [/unreachable-case\.xml:14: no path reaches <case value="yes"> in <input id="q">$/]],
  // An act id shared with an act that is shown: the finding names the one never shown.
  [path.join(fixtures, 'nested-action.xml'), 1, [/nested-action\.xml:6: no path reaches <act id="a"> in <action id="inner">$/]],
  [path.join(fixtures, 'endless-loop.xml'), 1, [/endless-loop\.xml:12: a loop that never ends at <input id="q">, reached from the start$/]],
  [path.join(fixtures, 'placement-unreached.xml'), 1, [
    /^placement level 1 of 3 reached with answers "no such answer"$/,
    /^placement level 2 of 3 reached with answers "2", "no such answer"$/,
    /placement-unreached\.xml:29: no answers reach placement level 3 of 3 \(from <action id="a3">\)$/,
    /placement-unreached\.xml:29: no path reaches <action id="a3">$/,
  ]],
];

test('each finding with its line, and the exit code', async (t) => {
  for (const [lesson, status, expected] of lessons) {
    await t.test(path.basename(lesson), () => {
      const r = explore(lesson);
      assert.equal(r.status, status, r.out + r.err);
      assert.equal(r.err, '');
      const lines = r.out.split('\n');
      for (const re of expected) assert.ok(lines.some((l) => re.test(l)), `${re} in\n${r.out}`);
      // What is clean says so; what has findings does not.
      assert.equal(lines.some((l) => l.endsWith('every part is reachable and every path ends')), status === 0, r.out);
    });
  }
});

test('--json: the same report for programs', () => {
  const r = explore(path.join(examples, 'placement-test.xml'), '--json');
  assert.equal(r.status, 0, r.out + r.err);
  const report = JSON.parse(r.out);
  assert.deepEqual([report.states, report.paths, report.moves], [23, '2931', 39], r.out);
  assert.equal(report.cut, false);
  assert.deepEqual(report.unreachable, []);
  assert.deepEqual(report.loops, []);
  assert.equal(report.placement.levels, 3);
  assert.deepEqual(report.placement.reached.map((l) => l.level), [1, 2, 3]);
  assert.deepEqual(report.placement.unreached, []);
  // Every question right reaches the last level; the answers found first are the shortest.
  assert.equal(report.placement.reached[0].answers.length, 2);
  const loop = JSON.parse(explore(path.join(fixtures, 'endless-loop.xml'), '--json').out).loops;
  assert.deepEqual(loop.map((l) => [l.line, l.element, l.id]), [[12, 'input', 'q']]);
});

test('--transcripts: every sample lesson, replayed by play-lesson --expect, every branch taken', () => {
  const dir = tempDir();
  const samples = fs.readdirSync(examples).filter((f) => f.endsWith('.xml')).sort();
  for (const file of samples) {
    const r = explore(path.join(examples, file), '--transcripts', dir);
    assert.equal(r.status, 0, r.out + r.err);
  }
  const runs = JSON.parse(fs.readFileSync(path.join(dir, 'runs.json'), 'utf8'));
  const names = Object.keys(runs);
  for (const file of samples) {
    assert.ok(names.some((n) => n.startsWith(file.replace('.xml', '-'))), `a transcript of ${file}`);
  }
  let traces = '';
  for (const name of names) {
    const r = run(player, [...runs[name], '--expect', name], dir);
    assert.equal(r.status, 0, `${name}: ${r.out}${r.err}`);
    traces += fs.readFileSync(path.join(dir, name), 'utf8');
  }
  // first-lesson's branches: both right cases, the default, no answer, too many answers,
  // and the yes/no question's cases, default and no answer.
  for (const act of ['t_right', 't_wrong', 't_noanswer', 't_maxcount', 't_yes', 't_no', 't_yesno']) {
    assert.match(traces, new RegExp(`^  ${act} \\(txt, response\\)`, 'm'), act);
  }
  // A small set: each of the first question's ways out needs a transcript of its own.
  assert.ok(names.filter((n) => n.startsWith('first-lesson-')).length <= 4, names.join(' '));
  // Writing again replaces a lesson's runs instead of adding to them.
  const before = names.filter((n) => n.startsWith('first-lesson-')).length;
  explore(path.join(examples, 'first-lesson.xml'), '--transcripts', dir);
  const again = Object.keys(JSON.parse(fs.readFileSync(path.join(dir, 'runs.json'), 'utf8')));
  assert.equal(again.filter((n) => n.startsWith('first-lesson-')).length, before);
  assert.equal(fs.readdirSync(dir).filter((f) => f.endsWith('.txt')).length, again.length);
});

test('--transcripts: nothing written through a link, nothing of another lesson replaced', () => {
  const lessonDir = tempDir();
  const lesson = path.join(lessonDir, 'first-lesson.xml');
  fs.copyFileSync(path.join(examples, 'first-lesson.xml'), lesson);
  const outside = path.join(tempDir(), 'outside.txt');
  const refused = (dir, message) => {
    const r = explore(lesson, '--transcripts', dir);
    assert.equal(r.status, 2, r.out + r.err);
    assert.match(r.err, message);
    assert.equal(r.err.split('\n').length, 2, r.err);
    assert.equal(fs.existsSync(outside), false, 'nothing written outside the folder');
  };
  // Links planted at runs.json and at a transcript's name.
  let dir = tempDir();
  fs.symlinkSync(outside, path.join(dir, 'runs.json'));
  refused(dir, /^lesson-explore: .*first-lesson\.xml: .*runs\.json: a symbolic link: not followed$/m);
  dir = tempDir();
  fs.symlinkSync(outside, path.join(dir, 'first-lesson-explore-1.txt'));
  refused(dir, /first-lesson-explore-1\.txt exists and is no transcript of this lesson in runs\.json: not replaced$/m);
  // A transcript of this lesson swapped for a link: written again, the link replaced.
  dir = tempDir();
  assert.equal(explore(lesson, '--transcripts', dir).status, 0);
  fs.rmSync(path.join(dir, 'first-lesson-explore-1.txt'));
  fs.symlinkSync(outside, path.join(dir, 'first-lesson-explore-1.txt'));
  assert.equal(explore(lesson, '--transcripts', dir).status, 0);
  assert.ok(fs.lstatSync(path.join(dir, 'first-lesson-explore-1.txt')).isFile());
  assert.equal(fs.existsSync(outside), false);
  // Another lesson of the same name into the same folder: refused, the first one's runs kept.
  const runsBefore = fs.readFileSync(path.join(dir, 'runs.json'), 'utf8');
  const other = path.join(tempDir(), 'first-lesson.xml');
  fs.copyFileSync(path.join(examples, 'first-lesson.xml'), other);
  const clash = explore(other, '--transcripts', dir);
  assert.equal(clash.status, 2, clash.out + clash.err);
  assert.match(clash.err, /first-lesson-explore-1\.txt is a transcript of \.\.\/.*first-lesson\.xml: explore this lesson into another folder\n$/);
  assert.equal(fs.readFileSync(path.join(dir, 'runs.json'), 'utf8'), runsBefore);
  // File errors: one line, exit 2.
  dir = tempDir();
  fs.mkdirSync(path.join(dir, 'runs.json'));
  refused(dir, /runs\.json: a folder, not a file$/m);
  refused(path.join(lesson, 'out'), /first-lesson\.xml\/out: a part of the path is not a folder$/m);
});

test('-- ends the options: a lesson whose name starts with "-"', () => {
  const dir = tempDir();
  fs.copyFileSync(path.join(examples, 'first-lesson.xml'), path.join(dir, '-x.xml'));
  const r = run(explorer, ['--transcripts', 'out', '--', '-x.xml'], dir);
  assert.equal(r.status, 0, r.out + r.err);
  assert.match(r.out, /^-x\.xml: every part is reachable and every path ends$/m);
  const runs = JSON.parse(fs.readFileSync(path.join(dir, 'out', 'runs.json'), 'utf8'));
  assert.deepEqual(Object.values(runs).map((args) => args[0]), Object.keys(runs).map(() => '../-x.xml'));
  assert.equal(run(explorer, ['-x.xml'], dir).status, 2);
});

test('random groups: each seed a draw, the distinct draws reported', () => {
  const r = explore(path.join(examples, 'random-review.xml'), '--seeds', '8', '--json');
  assert.equal(r.status, 0, r.out + r.err);
  const report = JSON.parse(r.out);
  assert.deepEqual(report.seeds, [0, 1, 2, 3, 4, 5, 6, 7]);
  assert.ok(report.draws.length >= 2, r.out);
  assert.deepEqual(report.draws.flatMap((d) => d.seeds).sort((a, b) => a - b), report.seeds);
  for (const draw of report.draws) {
    assert.equal(draw.actions[0], 'a_intro');
    assert.equal(draw.actions.length, 6, draw.actions.join(' '));
  }
  assert.equal(new Set(report.draws.map((d) => d.actions.join(' '))).size, report.draws.length);
});

test('--transcripts with random groups: as many draws as it takes for every drawn action', () => {
  const dir = tempDir();
  const r = explore(path.join(examples, 'random-review.xml'), '--transcripts', dir, '--json');
  assert.equal(r.status, 0, r.out + r.err);
  const report = JSON.parse(r.out);
  assert.deepEqual([report.states, report.paths, report.draws.length], [11, '11', 11]);
  assert.deepEqual(report.transcripts, { written: ['random-review-explore-1.txt', 'random-review-explore-2.txt'], left: [] });
  const runs = JSON.parse(fs.readFileSync(path.join(dir, 'runs.json'), 'utf8'));
  assert.deepEqual(Object.values(runs).map((args) => args[args.indexOf('--seed') + 1]), ['0', '2']);
  const traces = report.transcripts.written.map((name) => fs.readFileSync(path.join(dir, name), 'utf8')).join('');
  for (const action of new Set(report.draws.flatMap((d) => d.actions))) {
    assert.match(traces, new RegExp(`^\\[action ${action} \\d+\\]`, 'm'), action);
  }
});

test('--moves follows next, previous and replay as well', () => {
  const plain = JSON.parse(explore(path.join(examples, 'first-lesson.xml'), '--json').out);
  const r = explore(path.join(examples, 'first-lesson.xml'), '--moves', '--json');
  assert.equal(r.status, 0, r.out + r.err);
  const moves = JSON.parse(r.out);
  assert.deepEqual([plain.states, plain.paths, plain.moves], [8, '21', 20]);
  assert.deepEqual([moves.states, moves.paths, moves.moves], [192, '48', 792]);
  assert.deepEqual(moves.unreachable, []);
  assert.deepEqual(moves.loops, []);
});

test('--max-states: the bound cuts the search and the report says so', () => {
  const r = explore(path.join(examples, 'first-lesson.xml'), '--max-states', '2');
  assert.equal(r.status, 1, r.out + r.err);
  assert.match(r.out, /^the search stopped at \d+ states \(--max-states 2\)/m);
  assert.doesNotMatch(r.out, /a loop that never ends/);
});

test('a lesson that does not load, and wrong options: one line, exit 2', () => {
  const cases = [
    [[path.join(tempDir(), 'none.xml')], /^lesson-explore: .*none\.xml: no such file\n$/],
    [[writeTemp('scene.xml', '<scene id="s"/>')], /^lesson-explore: .*scene\.xml: not a lesson/],
    [[], /^lesson-explore: no lesson named\n/],
    [[path.join(examples, 'first-lesson.xml'), '--seeds', '0'], /^lesson-explore: --seeds needs a whole number of 1 or more, not "0"\n/],
    [[path.join(examples, 'first-lesson.xml'), '--frobnicate'], /^lesson-explore: Unknown option '--frobnicate'/],
    [[path.join(examples, 'first-lesson.xml'), '--transcripts', path.dirname(writeTemp('runs.json', '[1]'))],
      /^lesson-explore: .*first-lesson\.xml: .*runs\.json: not a runs file/],
  ];
  for (const [args, message] of cases) {
    const r = explore(...args);
    assert.equal(r.status, 2, `${args.join(' ')}: ${r.out}${r.err}`);
    assert.match(r.err, message);
    assert.equal(r.out, '');
  }
});

// A lesson of `inputs` questions of three cases each: enough states to explore for more
// than a second with --moves.
function manyQuestions(inputs) {
  const scene = [];
  for (let i = 0; i < inputs; i++) {
    scene.push(`<action id="a${i}"><act id="p${i}"/><input id="q${i}"><switch>` +
      `<case value="one"><act id="r${i}"/><endinput/></case><case value="two"><endinput/></case>` +
      '<case value="three"><endinput/></case></switch></input></action>');
  }
  return `<document><scene id="s">${scene.join('')}</scene></document>\n`;
}

test('a progress line on a terminal once the search has run for its delay, gone at the end', () => {
  const lesson = writeTemp('many.xml', manyQuestions(50));
  const quote = (text) => `'${text.replace(/'/g, "'\\''")}'`;
  const command = [process.execPath, explorer, lesson, '--moves'].map(quote).join(' ');
  // The delay is a second; the line is asked for at once here, so that a fast search shows it too.
  const onTerminal = (delay) => spawnSync('script', ['-qefc', command, '/dev/null'], {
    encoding: 'utf8', env: { ...env, TERM: 'xterm', LESSON_EXPLORE_PROGRESS_MS: delay }, timeout: 120000,
  });
  const r = onTerminal('0');
  assert.equal(r.status, 0, r.stdout + r.stderr);
  const progress = /\rlesson-explore: \d+ states, \d+ to explore, \d+ s \r/;
  assert.match(r.stdout, progress);
  assert.ok(r.stdout.includes('\r\u001b[K'), 'the line is cleared');
  assert.match(r.stdout, /many\.xml: every part is reachable and every path ends/);
  // Before its delay, no line.
  const waiting = onTerminal('3600000');
  assert.equal(waiting.status, 0, waiting.stdout + waiting.stderr);
  assert.doesNotMatch(waiting.stdout, /lesson-explore: \d+ states/);
  assert.ok(!waiting.stdout.includes('\r\u001b[K'));
  // Not on a pipe.
  const piped = spawnSync(process.execPath, [explorer, lesson, '--moves'], {
    encoding: 'utf8', env: { ...env, LESSON_EXPLORE_PROGRESS_MS: '0' }, timeout: 120000,
  });
  assert.equal(piped.status, 0, piped.stdout + piped.stderr);
  assert.equal(piped.stderr, '');
});

// One input of `count` cases, each with an act of its own: as many states one move away.
function manyCases(count) {
  let cases = '';
  for (let i = 0; i < count; i++) cases += `<case value="v${i}"><act id="r${i}"/><endinput/></case>`;
  return `<document><scene id="s"><action id="a"><input id="q"><switch>${cases}</switch></input></action></scene></document>\n`;
}

test('the bounds hold within one state: 40,000 cases on one input', () => {
  const lesson = writeTemp('cases.xml', manyCases(40000));
  const states = explore(lesson, '--max-states', '2', '--json');
  assert.equal(states.status, 1, states.err);
  const report = JSON.parse(states.out);
  assert.deepEqual([report.states, report.cut, report.stoppedBy], [2, true, 'states']);
  // A time limit far below what trying every case takes.
  const timed = explore(lesson, '--max-seconds', '0.01');
  assert.equal(timed.status, 1, timed.err);
  assert.match(timed.out, /^the search stopped after 0\.01 s \(--max-seconds 0\.01\): parts not reached may still be reachable$/m);
  // It holds while the draws of many seeds load too, and the report names the seeds tried.
  const draws = JSON.parse(explore(path.join(examples, 'random-review.xml'), '--seeds', '100000', '--max-seconds', '0.2', '--json').out);
  assert.equal(draws.stoppedBy, 'time');
  assert.ok(draws.seeds.length < 100000, `${draws.seeds.length} seeds`);
  assert.deepEqual(draws.draws.flatMap((d) => d.seeds).sort((a, b) => a - b), draws.seeds);
  for (const bad of ['0', '00.0', 'soon', '']) {
    const r = explore(lesson, '--max-seconds', bad);
    assert.equal(r.status, 2, bad);
    assert.match(r.err, /^lesson-explore: --max-seconds needs a number of seconds above 0, not ".*"\n/);
  }
});

// Small lessons made at random with ids shared between acts, actions inside actions and
// branches in actions, where telling handed-out elements apart is hardest.
function sharedIdLesson(random) {
  const { below, pick } = random;
  const act = () => `<act id="${pick(['a', 'b', 'c'])}"${below(3) === 0 ? ' count="1" maxcount="2"' : ''}${below(5) === 0 ? ' type="wrong"' : ''}/>`;
  const branch = (name) => {
    const value = name === 'case' ? ` value="${pick(['x', 'y', 'a', ''])}"` : '';
    return `<${name}${value}>${Array.from({ length: below(3) }, act).join('')}${pick(['<endinput/>', '<rewind/>', ''])}</${name}>`;
  };
  const input = () => {
    let x = `<input id="${pick(['q', 'r'])}"${below(2) ? ` maxcount="${below(3)}"` : ''}>${below(2) ? act() : ''}`;
    if (below(10) > 0) x += `<switch>${Array.from({ length: below(3) }, () => branch('case')).join('')}${below(5) < 3 ? branch('default') : ''}</switch>`;
    if (below(2)) x += branch('noinput');
    if (below(5) < 2) x += branch('onmaxcount');
    return `${x}</input>`;
  };
  const action = (depth) => {
    let x = `<action id="${pick(['A', 'B'])}">`;
    for (let i = 0, n = 1 + below(3); i < n; i++) {
      const r = below(10);
      x += r < 5 ? act() : r < 8 ? input() : r < 9 && depth < 1 ? action(depth + 1) : `<switch>${branch('case')}${branch('default')}</switch>`;
    }
    return `${x}</action>`;
  };
  let scene = '';
  for (let i = 0, n = 1 + below(4); i < n; i++) {
    scene += below(5) === 0 ? `<actionrandom id="g${i}" need="${1 + below(2)}">${action(0)}${action(0)}${action(0)}</actionrandom>` : action(0);
  }
  return `<document><cast><txt id="a" text="x"/><txt id="b" text="y"/></cast><scene id="s">${scene}</scene></document>\n`;
}

test('lessons made at random: the transcripts the explorer writes replay in play-lesson', () => {
  const dir = tempDir();
  const random = seededRandom(2026);
  for (let n = 1; n <= 10; n++) {
    const lesson = path.join(dir, `random-${n}.xml`);
    fs.writeFileSync(lesson, n % 2 ? sharedIdLesson(random) : randomLesson(random));
    const r = explore(lesson, '--seeds', '3', '--transcripts', dir);
    assert.ok(r.status === 0 || r.status === 1, `${lesson}: ${r.out}${r.err}`);
  }
  const runs = JSON.parse(fs.readFileSync(path.join(dir, 'runs.json'), 'utf8'));
  assert.ok(Object.keys(runs).length >= 10);
  for (const [name, args] of Object.entries(runs)) {
    const r = run(player, [...args, '--expect', name], dir);
    assert.equal(r.status, 0, `${name}: ${r.out}${r.err}`);
  }
});

// The canonical form merges states that play on alike; a wrong merge would hide parts that
// some path reaches. Exploring the suites' random lessons with it and with the engine's
// own texts reaches the same parts; where the texts never come back to one state (tries
// counted for ever) that search is bounded, and what it reached is reached with the form.
test('the canonical state form reaches what the engine\'s own texts reach', () => {
  const dir = tempDir();
  const random = seededRandom(7);
  let whole = 0;
  for (let n = 0; n < 40; n++) {
    const lesson = path.join(dir, `random-${n}.xml`);
    fs.writeFileSync(lesson, n % 2 ? sharedIdLesson(random) : randomLesson(random));
    const merged = new Explorer(lesson, { seeds: 3 }).run();
    const raw = new Explorer(lesson, { seeds: 3, canonical: false, maxStates: 2000 }).run();
    const reached = (x) => [...new Report(x).covered].flatMap((c, i) => (c ? [i] : []));
    assert.equal(merged.cut, false, lesson);
    if (raw.cut) {
      const all = new Set(reached(merged));
      assert.deepEqual(reached(raw).filter((i) => !all.has(i)), [], `${lesson}: reached only without the form`);
    } else {
      whole += 1;
      assert.deepEqual(reached(merged), reached(raw), lesson);
      assert.ok(merged.states.length <= raw.states.length, lesson);
    }
  }
  assert.ok(whole >= 20, `${whole} of 40 searched whole without the form`);
});
