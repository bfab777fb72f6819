// The package as a user gets it: packed with its prebuilt add-ons (npm run prebuild first),
// installed into a new app where no compiler, cmake or make can be found, and loaded in
// node 6.17.1 and the running node; and the install without a fitting prebuilt add-on,
// which builds the add-ons alone, or stops when a Debian package it needs is missing.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'mirelo-install-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

// The environment without npm's settings of the run that started the tests.
const cleanEnv = Object.fromEntries(
  Object.entries(process.env).filter(([key]) => !/^npm_|^ADDON_BUILD_DIR$/i.test(key)));

const tarball = (() => {
  for (const name of ['mirelo', 'brisola']) {
    const prebuilt = require(path.join(root, 'index.js')).prebuildPath(name);
    assert.ok(fs.existsSync(prebuilt), `${prebuilt} is missing: run "npm run prebuild" first`);
  }
  const out = execFileSync('npm', ['pack', '--json', '--pack-destination', work],
                           { cwd: root, encoding: 'utf8', env: cleanEnv });
  return path.join(work, JSON.parse(out)[0].filename);
})();

// A folder holding only node, npm and the shell that npm runs scripts with, as the PATH
// of a machine without build tools.
const bin = path.join(work, 'bin');
fs.mkdirSync(bin);
fs.symlinkSync('/bin/sh', path.join(bin, 'sh'));
fs.symlinkSync(process.execPath, path.join(bin, 'node'));
fs.symlinkSync(fs.realpathSync(execFileSync('sh', ['-c', 'command -v npm'], { encoding: 'utf8' }).trim()),
               path.join(bin, 'npm'));

function newApp(name) {
  const app = path.join(work, name);
  fs.mkdirSync(app);
  fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name, private: true }));
  return app;
}

function npmInstall(app, env, flags = []) {
  return spawnSync(path.join(bin, 'npm'), [
    'install', tarball, '--no-audit', '--no-fund', '--prefer-offline', '--foreground-scripts', ...flags,
  ], { cwd: app, encoding: 'utf8', env: { ...cleanEnv, ...env } });
}

// Loads both add-ons from the app, with code each node can run, and prints what it loaded.
const loadBoth = `
  var p = require('mirelo-brisola');
  var counts = [Object.keys(p.mirelo).length, Object.keys(p.brisola).length, p.brisola.InitSonolux()];
  p.brisola.UnInitSonolux();
  var files = Object.keys(require.cache).filter(function (f) { return /\\.(node|so)$/.test(f); });
  console.log(counts.join(' ') + ' ' + files.map(function (f) { return path.basename(f); }).join(' '));`;

test('the packed package installs without build tools and loads in node 6 and this node', () => {
  for (const tool of ['cc', 'c++', 'g++', 'cmake', 'make']) {
    assert.notEqual(spawnSync('/bin/sh', ['-c', `command -v ${tool}`], { env: { PATH: bin } }).status, 0, tool);
  }
  const app = newApp('app');
  const installed = npmInstall(app, { PATH: bin });
  assert.equal(installed.status, 0, installed.stdout + installed.stderr);
  const packageDir = path.join(app, 'node_modules', 'mirelo-brisola');
  assert.equal(fs.existsSync(path.join(packageDir, 'build')), false, 'nothing is built');

  const node6 = path.join(execFileSync('bash', [path.join(root, 'tools', 'scripts', 'node6.sh')],
                                       { encoding: 'utf8', env: cleanEnv }).trim(), 'bin', 'node');
  for (const [node, abi] of [[node6, '48'], [process.execPath, process.versions.modules]]) {
    const run = spawnSync(node, ['-e', `var path = require('path');${loadBoth}`],
                          { cwd: app, encoding: 'utf8', env: { ...cleanEnv, PATH: bin } });
    assert.equal(run.status, 0, `${node}: ${run.stderr}`);
    assert.equal(run.stdout, `16 12 true mirelo.node.abi${abi}.node brisola.node.abi${abi}.node\n`, node);
  }

  const imported = spawnSync(process.execPath, ['--input-type=module', '-e', `
    import { mirelo, brisola } from 'mirelo-brisola';
    console.log(Object.keys(mirelo).length, Object.keys(brisola).length);`],
  { cwd: app, encoding: 'utf8', env: { ...cleanEnv, PATH: bin } });
  assert.equal(imported.status, 0, imported.stderr);
  assert.equal(imported.stdout, '16 12\n');
});

test('an install that must build builds the two add-ons and libsonolux alone, in Release', () => {
  const app = newApp('built');
  const installed = npmInstall(app, {}, ['--build-from-source']);
  assert.equal(installed.status, 0, installed.stdout + installed.stderr);
  const build = path.join(app, 'node_modules', 'mirelo-brisola', 'build');
  assert.deepEqual(fs.readdirSync(path.join(build, 'Release')).sort(),
                   ['brisola.node', 'libsonolux.so', 'mirelo.node']);
  for (const folder of ['tests', 'bench', 'fuzz']) assert.equal(fs.existsSync(path.join(build, folder)), false, folder);
  assert.match(fs.readFileSync(path.join(build, 'CMakeCache.txt'), 'utf8'), /^CMAKE_BUILD_TYPE:STRING=Release$/m);
  const run = spawnSync(process.execPath, ['-e', `var path = require('path');${loadBoth}`],
                        { cwd: app, encoding: 'utf8', env: cleanEnv });
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stdout, '16 12 true mirelo.node brisola.node\n');
});

test('an install that must build names the missing Debian packages and the command', () => {
  // dpkg-query as on a machine where two of the packages are not installed.
  const stub = path.join(work, 'stub');
  fs.mkdirSync(stub);
  fs.writeFileSync(path.join(stub, 'dpkg-query'), `#!/bin/sh
for last; do :; done
case "$last" in libsndfile1-dev|libsoundtouch-dev) exit 1;; esac
exec /usr/bin/dpkg-query "$@"
`, { mode: 0o755 });
  const app = newApp('from-source');
  const installed = npmInstall(app, { PATH: `${stub}:${process.env.PATH}` }, ['--build-from-source']);
  assert.notEqual(installed.status, 0);
  const output = installed.stdout + installed.stderr;
  assert.match(output, /building the add-ons needs Debian packages that are missing: libsndfile1-dev libsoundtouch-dev\n/);
  assert.match(output, /\n {4}(sudo )?apt-get install libsndfile1-dev libsoundtouch-dev\n/);
  assert.equal(fs.existsSync(path.join(app, 'node_modules', 'mirelo-brisola', 'build')), false);
});
