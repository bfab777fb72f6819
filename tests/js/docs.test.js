// The docs keep up with the code: the API reference names every exported function, and
// the README's examples run as written.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { buildDir, loadAddon } = require('./helpers');

const root = path.join(__dirname, '..', '..');

test('docs/api.md describes every function of both add-ons', () => {
  const api = fs.readFileSync(path.join(root, 'docs', 'api.md'), 'utf8');
  const names = ['mirelo', 'brisola'].flatMap((name) => Object.keys(loadAddon(name)));
  assert.equal(names.length, 28);
  for (const name of names) assert.match(api, new RegExp(`\\| \`${name}\\(`), name);
});

test('the README\'s examples run', async (t) => {
  const made = spawnSync(process.execPath, [path.join(root, 'tools', 'bin', 'make-sounds.js')], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
  const examples = [...readme.matchAll(/```js\n([^]*?)```/g)].map((m) => m[1]);
  assert.ok(examples.length >= 2);
  for (const [i, code] of examples.entries()) {
    await t.test(`example ${i + 1}`, () => {
      const r = spawnSync(process.execPath, ['-e', code], {
        cwd: root, encoding: 'utf8', env: { ...process.env, ADDON_BUILD_DIR: buildDir }, timeout: 30000,
      });
      assert.equal(r.status, 0, r.stderr);
      assert.equal(r.stderr, '');
    });
  }
});
