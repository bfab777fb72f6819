// The package: index.js loads the add-ons from the build folder with a clear error when
// they are not built, and index.d.ts types a usage file (tsc --noEmit, strict).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { buildDir, loadAddon, tempDir } = require('./helpers');

const root = path.join(__dirname, '..', '..');

function runNode(code, env) {
  return spawnSync(process.execPath, ['-e', code], {
    cwd: root, encoding: 'utf8', env: { ...process.env, ...env },
  });
}

test('index.js loads both add-ons from ADDON_BUILD_DIR', () => {
  const result = runNode(
    "const p = require('./index.js'); console.log(Object.keys(p.mirelo).length, Object.keys(p.brisola).length, p.buildDir)",
    { ADDON_BUILD_DIR: buildDir });
  assert.equal(result.status, 0, result.stderr);
  assert.equal(result.stdout.trim(), `13 12 ${path.resolve(buildDir)}`);
});

test('index.js names the missing add-on and how to build it', () => {
  const empty = tempDir();
  for (const name of ['mirelo', 'brisola']) {
    const result = runNode(
      `try { require('./index.js').${name}; } catch (e) { console.log(e.code + ': ' + e.message); }`,
      { ADDON_BUILD_DIR: empty });
    assert.equal(result.status, 0, result.stderr);
    assert.match(result.stdout, new RegExp(`^ADDON_NOT_BUILT: the ${name} add-on is not built: .*${name}\\.node is missing \\(run "npm run build"`));
  }
});

test('index.d.ts types the usage file and refuses the marked misuses', () => {
  let tsc;
  try {
    tsc = require.resolve('typescript/bin/tsc', { paths: [root] });
  } catch {
    assert.fail('typescript is not installed: run "npm ci" first');
  }
  const result = spawnSync(process.execPath, [
    tsc, '--noEmit', '--strict', '--target', 'es2020', '--module', 'commonjs',
    path.join(__dirname, 'typings', 'usage.ts'),
  ], { cwd: root, encoding: 'utf8' });
  assert.equal(result.status, 0, result.stdout + result.stderr);
});

test('index.d.ts declares exactly the functions each add-on exports', () => {
  const typings = require('node:fs').readFileSync(path.join(root, 'index.d.ts'), 'utf8');
  for (const [name, iface] of [['mirelo', 'Mirelo'], ['brisola', 'Brisola']]) {
    const body = typings.slice(typings.indexOf(`export interface ${iface} {`)).split('\n}\n')[0];
    const declared = [...body.matchAll(/^ {2}(\w+)\(/gm)].map((m) => m[1]);
    assert.deepEqual(declared, Object.keys(loadAddon(name)), iface);
  }
});
