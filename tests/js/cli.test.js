// The command line every bin in tools/bin shares: a bad option, a missing file and an
// add-on that exists but will not load each give one line starting with the command's
// name (a usage error then its usage) and the exit code its documentation gives, never a
// stack; --help prints the usage and exits 0.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { buildDir, tempDir } = require('./helpers');

const root = path.join(__dirname, '..', '..');
const bins = path.join(root, 'tools', 'bin');
const lesson = path.join(root, 'examples', 'first-lesson.xml');

// Add-on files that are there but are no add-ons.
const broken = tempDir();
for (const name of ['mirelo', 'brisola']) fs.writeFileSync(path.join(broken, `${name}.node`), 'not an add-on\n');
const missing = path.join(tempDir(), 'none.xml');
const out = path.join(tempDir(), 'out.xml');

// Each bin: its arguments with a missing file and the exit code, then its arguments with
// a lesson and the exit code when the add-ons will not load (a bin that needs none plays
// on as usual); null where the bin takes no file.
const table = [
  ['play-lesson', [[missing, '--mute'], 1], [[lesson, '--mute', '--answers', 'x'], 1]],
  ['check-lesson', [[missing], 2], [[lesson], 2]],
  ['lesson-protect', [['encrypt', missing, out], 1], [['encrypt', lesson, out], 1]],
  ['lesson-preview', [[missing], 1], [[lesson], 1]],
  ['lesson-explore', [[missing], 2], [[lesson], 2]],
  ['make-sounds', [['--list', missing], 2], [['--list', lesson], 2]],
  ['lesson-language-server', null, null],
  ['mirelo-brisola-build', [['--node', missing], 2], null],
];

function run(name, args, addonDir) {
  const r = spawnSync(process.execPath, [path.join(bins, `${name}.js`), ...args], {
    encoding: 'utf8', env: { ...process.env, ADDON_BUILD_DIR: addonDir }, stdio: ['ignore', 'pipe', 'pipe'], timeout: 30000,
  });
  return { status: r.status, out: r.stdout, err: r.stderr };
}

const noStack = (r) => assert.doesNotMatch(r.err, /^\s+at /m, r.err);

test('every bin in tools/bin is in the table', () => {
  assert.deepEqual(fs.readdirSync(bins).map((f) => f.replace(/\.js$/, '')).sort(), table.map((row) => row[0]).sort());
});

test('each bin: a bad option, --help, a missing file, add-ons that will not load', async (t) => {
  for (const [name, missingCase, brokenCase] of table) {
    await t.test(name, () => {
      // An option it does not know, one with a quote in it: one line without node's hint, then the usage.
      const bad = run(name, ['--bo"gus'], buildDir);
      assert.equal(bad.status, 2, bad.err);
      const [first, second] = bad.err.split('\n');
      assert.equal(first, `${name}: Unknown option '--bo"gus'`);
      assert.match(second, new RegExp(`^usage: ${name} `));
      noStack(bad);
      const help = run(name, ['--help'], buildDir);
      assert.equal(help.status, 0, help.err);
      assert.match(help.out, new RegExp(`^usage: ${name} `));
      assert.equal(help.err, '');
      if (missingCase) {
        const [args, status] = missingCase;
        const r = run(name, args, buildDir);
        assert.equal(r.status, status, r.err);
        assert.match(r.err, new RegExp(`^${name}: .*none\\.xml: no such file\\n$`));
      }
      if (brokenCase) {
        const [args, status] = brokenCase;
        const r = run(name, args, broken);
        assert.equal(r.status, status, r.out + r.err);
        noStack(r);
        if (status !== 0) {
          assert.match(r.err, new RegExp(`^${name}: cannot load the mirelo add-on .*mirelo\\.node: it is not an add-on for this system .*\\n$`));
        }
      }
    });
  }
});

test('the language server: a stray argument or no transport is a usage error', () => {
  for (const args of [[], ['lesson.xml', '--stdio']]) {
    const r = run('lesson-language-server', args, buildDir);
    assert.equal(r.status, 2, r.err);
    assert.match(r.err.split('\n')[0], /^lesson-language-server: (start it with --stdio|unexpected argument "lesson\.xml")$/);
  }
});
