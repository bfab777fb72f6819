// Transcripts: the sample lessons still play exactly as their checked-in transcripts say
// (examples/transcripts/runs.json names the run of each), and --expect reports a run
// that differs with a unified diff and exit 4.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { buildDir, tempDir } = require('./helpers');

const root = path.join(__dirname, '..', '..');
const player = path.join(root, 'tools', 'bin', 'play-lesson.js');
const transcripts = path.join(root, 'examples', 'transcripts');

function play(args) {
  const r = spawnSync(process.execPath, [player, ...args], {
    encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ADDON_BUILD_DIR: buildDir }, timeout: 60000,
  });
  return { status: r.status, out: r.stdout, err: r.stderr };
}

const runs = JSON.parse(fs.readFileSync(path.join(transcripts, 'runs.json'), 'utf8'));
const runArgs = (name) => runs[name].map((arg, i) => (i === 0 ? path.join(transcripts, arg) : arg));

test('the sample lessons play as their transcripts say', async (t) => {
  const names = fs.readdirSync(transcripts).filter((f) => f.endsWith('.txt')).sort();
  assert.deepEqual(names, Object.keys(runs).sort(), 'every transcript has its run in runs.json');
  for (const name of names) {
    await t.test(name, () => {
      const r = play([...runArgs(name), '--expect', path.join(transcripts, name)]);
      assert.equal(r.status, 0, r.out + r.err);
      assert.equal(r.out, '');
    });
  }
});

test('--transcript writes the trace; --expect of another run shows the difference', () => {
  const dir = tempDir();
  const written = path.join(dir, 'run.txt');
  const args = runArgs('first-lesson.txt');
  const r = play([...args, '--transcript', written]);
  assert.equal(r.status, 0, r.err);
  assert.equal(fs.readFileSync(written, 'utf8'), fs.readFileSync(path.join(transcripts, 'first-lesson.txt'), 'utf8'));

  const other = play([...args.slice(0, -1), 'pear,apple,no', '--expect', written]);
  assert.equal(other.status, 4, other.err);
  const lines = other.out.split('\n');
  assert.ok(lines.includes(`--- ${written}`) && lines.includes('+++ this run'), other.out);
  assert.ok(lines.some((l) => /^@@ -\d+,\d+ \+\d+,\d+ @@$/.test(l)), other.out);
  assert.deepEqual(lines.filter((l) => /^[-+](?![-+]{2} )/.test(l)), [
    '-> yes', '-  t_yes (txt, response): So do I!', '+> no', '+  t_no (txt, response): Maybe you prefer pears.',
  ], other.out);
});

test('--expect of a file that is not there: one line, exit 1', () => {
  const r = play([...runArgs('first-lesson.txt'), '--expect', path.join(tempDir(), 'none.txt')]);
  assert.equal(r.status, 1);
  assert.match(r.err, /^play-lesson: .*none\.txt: no such file\n$/);
});
