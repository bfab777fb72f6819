// Which add-on file the package entry took (loadedFiles), and the one error it gives when no
// prebuilt add-on fits the running node or the fitting one does not load: this node's
// interface, the interfaces served, the C library the prebuilds need and this machine's,
// and the build command. Each case is a copy of the entry laid out in a folder of its own.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { buildDir, tempDir } = require('./helpers');

const root = path.join(__dirname, '..', '..');
const abi = process.versions.modules;
const here = `${process.platform}-${process.arch}`;
const addon = path.join(buildDir, 'mirelo.node');
const { prebuiltGlibc } = require('../../lib/addons.js');
const machineGlibc = /^glibc (\d+\.\d+)/.exec(execFileSync('getconf', ['GNU_LIBC_VERSION'], { encoding: 'utf8' }))[1];
// An older node than the tools' is named for the build command to build for.
const forNode = Number(process.versions.node.split('.')[0]) < 20 ? ` --node ${process.execPath}` : '';
const build = `build the add-ons for this node with "npx --no-install mirelo-brisola-build${forNode}" in the app's folder`;

// A package folder holding the entry and the files named (an add-on copied, or a text).
function laidOut(files) {
  const dir = tempDir();
  fs.mkdirSync(path.join(dir, 'lib'));
  for (const file of ['index.js', 'lib/addons.js']) fs.copyFileSync(path.join(root, file), path.join(dir, file));
  for (const [name, source] of Object.entries(files)) {
    const file = path.join(dir, name.replace('/x/', `/${here}/`));
    fs.mkdirSync(path.dirname(file), { recursive: true });
    if (source === 'text') fs.writeFileSync(file, 'not an add-on');
    // The add-on asking for a version of the C library that none has.
    else if (source === 'new-glibc') fs.writeFileSync(file, Buffer.from(fs.readFileSync(addon).toString('latin1').split('GLIBC_2.2.5').join('GLIBC_9.2.5'), 'latin1'));
    else fs.copyFileSync(source, file);
  }
  return dir;
}

// Loads mirelo in `dir` and answers what loadedFiles named, or the error, relative to dir.
function loadIn(dir, prelude = '') {
  const result = spawnSync(process.execPath, ['-e', `${prelude}
    const p = require('./index.js');
    const before = JSON.stringify(p.loadedFiles());
    try { p.mirelo.Clear(); console.log(before, JSON.stringify(p.loadedFiles())); }
    catch (e) { console.log(e.code + ' ' + e.message); }`],
  { cwd: dir, encoding: 'utf8', env: { ...process.env, ADDON_BUILD_DIR: '' } });
  assert.equal(result.status, 0, result.stderr);
  return result.stdout.trim().split(`${dir}/`).join('');
}

test('loadedFiles names the file each add-on came from, and nothing before it loads', () => {
  const cases = [
    [{ 'build/Release/mirelo.node': addon }, 'build/Release/mirelo.node'],
    [{ 'build/Release/mirelo.node': addon, [`prebuilds/x/mirelo.node.abi${abi}.node`]: addon },
      'build/Release/mirelo.node'],
    [{ [`prebuilds/x/mirelo.node.abi${abi}.node`]: addon }, `prebuilds/${here}/mirelo.node.abi${abi}.node`],
    [{ 'build/Release/mirelo.node': 'text', [`prebuilds/x/mirelo.node.abi${abi}.node`]: addon },
      `prebuilds/${here}/mirelo.node.abi${abi}.node`],
  ];
  for (const [files, file] of cases) {
    assert.equal(loadIn(laidOut(files)), `{} ${JSON.stringify({ mirelo: file })}`, JSON.stringify(files));
  }
  // ADDON_BUILD_DIR: both, from there.
  const both = spawnSync(process.execPath, ['-e',
    "const p = require('./index.js'); p.mirelo; p.brisola; console.log(JSON.stringify(p.loadedFiles()))"],
  { cwd: root, encoding: 'utf8', env: { ...process.env, ADDON_BUILD_DIR: buildDir } });
  assert.equal(both.status, 0, both.stderr);
  assert.deepEqual(JSON.parse(both.stdout),
                   { mirelo: path.join(buildDir, 'mirelo.node'), brisola: path.join(buildDir, 'brisola.node') });
});

test('no fitting prebuilt add-on, or one that does not load, is one error saying what is served', () => {
  const node = `this node, ${process.version}, has add-on interface ${abi}`;
  const served = (interfaces) => `the prebuilt add-ons serve interfaces ${interfaces} on ${here} with glibc ` +
    `${prebuiltGlibc} or later, and this machine has glibc ${machineGlibc}; ${build}`;
  const notBuilt = 'ADDON_NOT_BUILT the mirelo add-on is not built (build/Release/mirelo.node is missing) ' +
    'and no prebuilt one fits: ';
  const prebuilt = `prebuilds/${here}/mirelo.node.abi${abi}.node`;
  // node 6's loader errors have no code.
  const dlopen = abi === '48' ? 'undefined' : 'ERR_DLOPEN_FAILED';
  const cases = [
    // Interfaces of no node these suites run in.
    ['other interfaces only', { 'prebuilds/x/mirelo.node.abi72.node': addon, 'prebuilds/x/mirelo.node.abi6.node': addon,
      [`prebuilds/x/brisola.node.abi${abi}.node`]: addon },
    `${notBuilt}${node}; ${served('6, 72')}`],
    ['no prebuilt add-on at all', {}, `${notBuilt}${node}; this package holds no prebuilt add-on for ${here}, ` +
      `and this machine has glibc ${machineGlibc}; ${build}`],
    ['the fitting one is no add-on', { 'prebuilds/x/mirelo.node.abi6.node': addon, [`prebuilds/x/mirelo.node.abi${abi}.node`]: 'text' },
      new RegExp(`^${dlopen} mirelo-brisola: cannot load the mirelo add-on ${prebuilt}: it is not an add-on ` +
        `for this system and processor \\(${here}\\); ${node}; ${served(`6, ${abi}`)}$`.replace(/[."]/g, '\\$&'))],
    ['the fitting one needs a newer C library', { [`prebuilds/x/mirelo.node.abi${abi}.node`]: 'new-glibc' },
      `${dlopen} mirelo-brisola: cannot load the mirelo add-on ${prebuilt}: it needs a newer C library ` +
      `than this machine's; ${node}; ${served(abi)}`],
    ['the build is no add-on and no prebuilt one fits', { 'build/Release/mirelo.node': 'text' },
      new RegExp(`^${dlopen} mirelo-brisola: cannot load the mirelo add-on build/Release/mirelo\\.node: it is not an add-on`)],
  ];
  for (const [what, files, expected] of cases) {
    const said = loadIn(laidOut(files));
    if (typeof expected === 'string') assert.equal(said, expected, what);
    else assert.match(said, expected, what);
  }
  // A node without process.report (node 6) asks getconf for the C library's version.
  const dir = laidOut({});
  assert.equal(loadIn(dir, "Object.defineProperty(process, 'report', { value: undefined });"), loadIn(dir));
});

test('docs/install.md names the C library version the loader says the prebuilds need', () => {
  const docs = fs.readFileSync(path.join(root, 'docs', 'install.md'), 'utf8');
  const stated = /need the GNU C\s+library \(glibc\)\s+(\d+\.\d+) or later/.exec(docs);
  assert.ok(stated, 'docs/install.md names the oldest glibc');
  assert.equal(stated[1], prebuiltGlibc);
});
