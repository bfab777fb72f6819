// The lesson player stops and goes on: --save writes the lesson's state when the learner
// stops with Ctrl-C, --resume goes on from it with the tries and the score kept, a state
// that does not fit is one line and exit 1; --seed repeats a random lesson's draw.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { buildDir, tempDir, writeTemp } = require('./helpers');

const root = path.join(__dirname, '..', '..');
const player = path.join(root, 'tools', 'bin', 'play-lesson.js');
const example = (name) => path.join(root, 'examples', name);
const env = { ...process.env, ADDON_BUILD_DIR: buildDir };

function play(args) {
  const r = spawnSync(process.execPath, [player, '--trace', '--mute', ...args], {
    encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], env, timeout: 60000,
  });
  return { status: r.status, out: r.stdout, err: r.stderr, lines: r.stdout.split('\n') };
}

// Plays with answers written to standard input one at a time, each when its question
// has come `times` times; then, at the question after the last answer, Ctrl-C.
function stopAtQuestion(args, answers) {
  const child = spawn(process.execPath, [player, '--trace', '--mute', ...args], { stdio: ['pipe', 'pipe', 'pipe'], env });
  let out = '';
  let err = '';
  let asked = 0;
  child.stdout.on('data', (chunk) => {
    out += chunk;
    const questions = out.split('\n').filter((l) => l.startsWith('? ')).length;
    while (asked < questions) {
      if (asked < answers.length) child.stdin.write(`${answers[asked]}\n`);
      else child.kill('SIGINT');
      asked += 1;
    }
  });
  child.stderr.on('data', (chunk) => { err += chunk; });
  const killer = setTimeout(() => child.kill('SIGKILL'), 60000);
  return new Promise((resolve) => child.on('close', (status) => {
    clearTimeout(killer);
    resolve({ status, out, err });
  }));
}

// The lines from the first that equals `from` to the end.
const tail = (lines, from) => lines.slice(lines.indexOf(from));

test('Ctrl-C with --save writes the state; --resume asks the waiting question again and goes on', async () => {
  const saved = path.join(tempDir(), 'first.json');
  const stopped = await stopAtQuestion([example('first-lesson.xml'), '--save', saved], ['pear']);
  assert.equal(stopped.status, 130, stopped.err);
  const record = JSON.parse(fs.readFileSync(saved, 'utf8'));
  assert.equal(record.lesson, example('first-lesson.xml'));

  // The first answer counted: a second wrong one uses up the two tries.
  const resumed = play(['--resume', saved, '--answers', 'plum,yes']);
  assert.equal(resumed.status, 0, resumed.err);
  assert.equal(resumed.lines[1], 'resumed at input q_fruit of action 1');
  const straight = play([example('first-lesson.xml'), '--answers', 'pear,plum,yes']);
  assert.deepEqual(tail(resumed.lines, '> plum'), tail(straight.lines, '> plum'));
  assert.ok(resumed.lines.includes('  t_maxcount (txt, response): It is an apple. You will know it next time.'), resumed.out);
});

test('a placement test resumed keeps its score', async () => {
  const saved = path.join(tempDir(), 'test.json');
  const stopped = await stopAtQuestion([example('placement-test.xml'), '--save', saved], ['5', '3', '12', '12', '1']);
  assert.equal(stopped.status, 130, stopped.err);
  const resumed = play(['--resume', saved, '--answers', '2']);
  assert.equal(resumed.status, 0, resumed.err);
  assert.equal(resumed.lines.at(-2),
    'placement test: 4 right, 2 wrong; reached action 6 of 9, stopped early; recommended level 2 of 3 (grade 3)');
});

test('a state that does not fit, or a file that is no state: one line and exit 1', async () => {
  const saved = path.join(tempDir(), 'first.json');
  const stopped = await stopAtQuestion([example('first-lesson.xml'), '--save', saved], []);
  assert.equal(stopped.status, 130, stopped.err);
  const record = JSON.parse(fs.readFileSync(saved, 'utf8'));
  const changed = writeTemp('changed.xml', fs.readFileSync(example('first-lesson.xml'), 'utf8').replace('Hello!', 'Hi!'));
  const cases = [
    ['another lesson', ['--resume', writeTemp('other.json', JSON.stringify({ ...record, lesson: example('placement-test.xml') }))],
      /^play-lesson: .*other\.json: the saved state does not fit .*placement-test\.xml/],
    ['the lesson changed since', [changed, '--resume', saved], /^play-lesson: .*first\.json: the saved state does not fit .*changed\.xml/],
    ['not a state', ['--resume', writeTemp('none.json', '{"lesson": 1}')], /^play-lesson: .*none\.json: not a state written by play-lesson --save$/],
    ['no such file', ['--resume', path.join(tempDir(), 'gone.json')], /^play-lesson: .*gone\.json: no such file$/],
  ];
  for (const [name, args, message] of cases) {
    const r = play(args);
    assert.equal(r.status, 1, `${name}: ${r.err}`);
    assert.match(r.err.split('\n')[0], message, name);
    assert.equal(r.err.trim().split('\n').length, 1, r.err);
  }
});

test('--seed repeats the random review\'s draw; a bad seed is an option error', () => {
  const runs = [7, 7, 8, 9, 10].map((seed) => play([example('random-review.xml'), '--seed', String(seed)]));
  for (const r of runs) assert.equal(r.status, 0, r.err);
  assert.equal(runs[0].out, runs[1].out);
  const drawn = (r) => r.lines.filter((l) => l.includes(' drawn from ')).join('|');
  assert.ok(new Set(runs.map(drawn)).size > 1, 'other seeds draw otherwise');
  for (const bad of ['-1', '1.5', '4294967296', 'x']) {
    const r = play([example('random-review.xml'), `--seed=${bad}`]);
    assert.equal(r.status, 2, bad);
    assert.match(r.err.split('\n')[0], /^play-lesson: --seed needs a/);
  }
});

test('--save says where it saved and how to go on; the file is the learner\'s only', async () => {
  const saved = path.join(tempDir(), 'first.json');
  const stopped = await stopAtQuestion([example('first-lesson.xml'), '--save', saved], []);
  assert.equal(stopped.status, 130, stopped.err);
  assert.equal(stopped.err, `play-lesson: saved where the lesson stands in ${saved}; go on with: play-lesson --resume ${saved}\n`);
  assert.equal(fs.statSync(saved).mode & 0o777, 0o600);
  assert.deepEqual(fs.readdirSync(path.dirname(saved)), ['first.json']);
});

test('a --save that cannot be placed leaves no scratch file with the learner\'s answers', async () => {
  const dir = tempDir();
  const saved = path.join(dir, 'save.json');
  fs.mkdirSync(saved); // the rename over a folder fails
  const stopped = await stopAtQuestion([example('first-lesson.xml'), '--save', saved], ['pear']);
  assert.equal(stopped.status, 130, stopped.err);
  assert.match(stopped.err, /^play-lesson: .*save\.json: the state was not saved: /);
  assert.deepEqual(fs.readdirSync(dir), ['save.json']);
  assert.deepEqual(fs.readdirSync(saved), []);
});

test('--resume of a FIFO or a device is one line and exit 1, never a wait', () => {
  const fifo = path.join(tempDir(), 'save.fifo');
  assert.equal(spawnSync('mkfifo', [fifo]).status, 0);
  for (const file of [fifo, '/dev/zero']) {
    const r = play(['--resume', file]);
    assert.equal(r.status, 1, `${file}: ${r.err}`);
    assert.equal(r.err, `play-lesson: ${file}: not a regular file\n`);
  }
});

test('--transcript replaces a link planted at its name instead of writing through it', () => {
  const dir = tempDir();
  const victim = path.join(tempDir(), 'victim.txt');
  fs.writeFileSync(victim, 'keep me');
  const transcript = path.join(dir, 'run.txt');
  fs.symlinkSync(victim, transcript);
  const r = play([example('first-lesson.xml'), '--answers', 'apple,yes', '--transcript', transcript]);
  assert.equal(r.status, 0, r.err);
  assert.equal(fs.readFileSync(victim, 'utf8'), 'keep me');
  assert.ok(fs.lstatSync(transcript).isFile());
  assert.match(fs.readFileSync(transcript, 'utf8'), /^lesson first-lesson\.xml: /);
  assert.deepEqual(fs.readdirSync(dir), ['run.txt']);
});
