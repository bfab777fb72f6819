// The package: index.js (and index.mjs for import) loads the add-ons from the build folder
// with a clear error when they are not built, and index.d.ts types a usage file (tsc
// --noEmit, strict).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { buildDir, loadAddon, tempDir } = require('./helpers');

const root = path.join(__dirname, '..', '..');

function runNode(code, env, flags = []) {
  return spawnSync(process.execPath, [...flags, '-e', code], {
    cwd: root, encoding: 'utf8', env: { ...process.env, ...env },
  });
}

test('index.js loads both add-ons from ADDON_BUILD_DIR', () => {
  const result = runNode(
    "const p = require('./index.js'); console.log(Object.keys(p.mirelo).length, Object.keys(p.brisola).length, p.buildDir)",
    { ADDON_BUILD_DIR: buildDir });
  assert.equal(result.status, 0, result.stderr);
  assert.equal(result.stdout.trim(), `17 12 ${path.resolve(buildDir)}`);
});

test('index.js names the missing add-on and how to build it', () => {
  const empty = tempDir();
  for (const name of ['mirelo', 'brisola']) {
    const result = runNode(
      `try { require('./index.js').${name}; } catch (e) { console.log(e.code + ': ' + e.message); }`,
      { ADDON_BUILD_DIR: empty });
    assert.equal(result.status, 0, result.stderr);
    assert.match(result.stdout, new RegExp(`^ADDON_NOT_BUILT: the ${name} add-on is not built: .*${name}\\.node is missing \\(run "npm rebuild"`));
  }
});

test('index.js takes the build, else a prebuilt add-on for this node', () => {
  // A copy of the package entry in a folder laid out as each case says; a build that this
  // node cannot load (here: not an add-on at all) gives way to a fitting prebuilt one.
  const abi = process.versions.modules;
  const addon = path.join(buildDir, 'mirelo.node');
  const cases = [
    [{ 'build/Release/mirelo.node': addon, [`prebuilds/x/mirelo.node.abi${abi}.node`]: addon }, '^build$'],
    [{ [`prebuilds/x/mirelo.node.abi${abi}.node`]: addon }, '^prebuilds$'],
    [{ 'build/Release/mirelo.node': 'text', [`prebuilds/x/mirelo.node.abi${abi}.node`]: addon }, '^prebuilds$'],
    [{ 'build/Release/mirelo.node': 'text' }, 'ERR_DLOPEN_FAILED .*build/Release/mirelo.node'],
    [{ 'prebuilds/x/mirelo.node.abi6.node': addon, [`prebuilds/x/brisola.node.abi${abi}.node`]: addon },
      `ADDON_NOT_BUILT.*no prebuilt add-on fits this node, module version ${abi}`],
  ];
  for (const [files, expected] of cases) {
    const dir = tempDir();
    fs.copyFileSync(path.join(root, 'index.js'), path.join(dir, 'index.js'));
    for (const [name, source] of Object.entries(files)) {
      const file = path.join(dir, name.replace('/x/', `/${process.platform}-${process.arch}/`));
      fs.mkdirSync(path.dirname(file), { recursive: true });
      if (source === 'text') fs.writeFileSync(file, 'not an add-on');
      else fs.copyFileSync(source, file);
    }
    const result = spawnSync(process.execPath, ['-e', `
      try { require('./index.js').mirelo.Clear(); } catch (e) { console.log(e.code, e.message); }
      const file = Object.keys(require.cache).find((f) => f.endsWith('.node'));
      console.log(file ? file.slice(process.cwd().length + 1).split('/')[0] : '-');`],
    { cwd: dir, encoding: 'utf8', env: { ...process.env, ADDON_BUILD_DIR: '' } });
    assert.equal(result.status, 0, result.stderr);
    assert.match(result.stdout, new RegExp(expected, 'm'), JSON.stringify(files));
  }
});

test('import names both add-ons and loads each on first use', () => {
  // Only mirelo is built here: importing brisola as well must still work.
  const onlyMirelo = tempDir();
  fs.copyFileSync(path.join(buildDir, 'mirelo.node'), path.join(onlyMirelo, 'mirelo.node'));
  const result = runNode(`
    import { mirelo, brisola, buildDir } from 'mirelo-brisola';
    console.log(Object.keys(mirelo).join(), mirelo.GetCast('none', ''), buildDir);
    try { brisola.InitSonolux(); } catch (e) { console.log(e.code); }`,
  { ADDON_BUILD_DIR: onlyMirelo }, ['--input-type=module']);
  assert.equal(result.status, 0, result.stderr);
  const names = Object.keys(loadAddon('mirelo')).join();
  assert.equal(result.stdout, `${names}  ${onlyMirelo}\nADDON_NOT_BUILT\n`);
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
