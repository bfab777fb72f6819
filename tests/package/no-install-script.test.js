// The package installs with nothing of it run at install: the packed package has no install
// script, npm prints no warning for an app that approves none, an app whose package manager
// runs no install script loads both prebuilt add-ons, and the one build command
// (npx --no-install mirelo-brisola-build) builds them for this node, or names the Debian
// packages it is missing and builds nothing.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');

const { cleanEnv, packTarball } = require('./package-helpers');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'mirelo-no-script-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

const tarball = packTarball(work);

// A new app that approves no install script, with the tarball installed.
function installedApp(name, flags = []) {
  const app = path.join(work, name);
  fs.mkdirSync(app);
  fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name, private: true }));
  const run = spawnSync('npm', ['install', tarball, '--no-audit', '--no-fund', '--prefer-offline', ...flags],
                        { cwd: app, encoding: 'utf8', env: cleanEnv });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  const warnings = (run.stdout + run.stderr).split('\n').filter((line) => /^npm warn/i.test(line));
  assert.deepEqual(warnings, [], name);
  return app;
}

// Loads both add-ons in the app and answers the files taken, relative to the package.
function loadedIn(app) {
  const run = spawnSync(process.execPath, ['-e', `
    const p = require('mirelo-brisola');
    console.log(Object.keys(p.mirelo).length, Object.keys(p.brisola).length, JSON.stringify(p.loadedFiles()));`],
  { cwd: app, encoding: 'utf8', env: cleanEnv });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout.split(`${path.join(app, 'node_modules', 'mirelo-brisola')}/`).join('');
}

function build(app, env = {}) {
  return spawnSync('npx', ['--no-install', 'mirelo-brisola-build'],
                   { cwd: app, encoding: 'utf8', env: { ...cleanEnv, ...env } });
}

test('the packed package has no install script, and npm warns of nothing, whether scripts run or not', () => {
  const listed = execFileSync('tar', ['-tzf', tarball], { encoding: 'utf8' }).split('\n');
  assert.equal(listed.includes('package/binding.gyp'), false, 'npm would run node-gyp for a binding.gyp');
  const manifest = JSON.parse(execFileSync('tar', ['-xzOf', tarball, 'package/package.json'], { encoding: 'utf8' }));
  const scripts = Object.keys(manifest.scripts || {});
  assert.deepEqual(scripts.filter((name) => /^(pre|post)?install$|^prepare$/.test(name)), []);

  const abi = process.versions.modules;
  const prebuilt = { mirelo: `prebuilds/${process.platform}-${process.arch}/mirelo.node.abi${abi}.node`,
    brisola: `prebuilds/${process.platform}-${process.arch}/brisola.node.abi${abi}.node` };
  for (const [name, flags] of [['plain', []], ['no-scripts', ['--ignore-scripts']]]) {
    assert.equal(loadedIn(installedApp(name, flags)), `17 12 ${JSON.stringify(prebuilt)}\n`, name);
  }
});

test('the build command builds the two add-ons and libsonolux alone, which load from then on', () => {
  const app = installedApp('built');
  const run = build(app);
  assert.equal(run.status, 0, run.stdout + run.stderr);
  assert.equal((run.stdout + run.stderr).split('\n').filter((line) => /^npm warn/i.test(line)).length, 0);
  const packageDir = path.join(app, 'node_modules', 'mirelo-brisola');
  const built = path.join(packageDir, 'build');
  assert.deepEqual(fs.readdirSync(path.join(built, 'Release')).sort(), ['brisola.node', 'libsonolux.so', 'mirelo.node']);
  for (const folder of ['tests', 'bench', 'fuzz']) assert.equal(fs.existsSync(path.join(built, folder)), false, folder);
  assert.match(fs.readFileSync(path.join(built, 'CMakeCache.txt'), 'utf8'), /^CMAKE_BUILD_TYPE:STRING=Release$/m);
  assert.match(run.stdout, new RegExp(`^mirelo-brisola-build: node ${process.version} \\(add-on interface ` +
    `${process.versions.modules}\\) loads ${path.join(built, 'Release', 'mirelo.node')} and ` +
    `${path.join(built, 'Release', 'brisola.node')}$`, 'm'));
  assert.equal(loadedIn(app),
               `17 12 ${JSON.stringify({ mirelo: 'build/Release/mirelo.node', brisola: 'build/Release/brisola.node' })}\n`);
});

test('the build command names the missing Debian packages and the command, and builds nothing', () => {
  // dpkg-query as on a machine where two of the packages are not installed.
  const stub = path.join(work, 'stub');
  fs.mkdirSync(stub);
  fs.writeFileSync(path.join(stub, 'dpkg-query'), `#!/bin/sh
for last; do :; done
case "$last" in libsndfile1-dev|libsoundtouch-dev) exit 1;; esac
exec /usr/bin/dpkg-query "$@"
`, { mode: 0o755 });
  const app = installedApp('missing');
  const run = build(app, { PATH: `${stub}:${process.env.PATH}` });
  assert.equal(run.status, 1);
  assert.equal(run.stderr.replace(/sudo /, ''),
               'mirelo-brisola: building the add-ons needs Debian packages that are missing: libsndfile1-dev libsoundtouch-dev\n' +
               'Install them with:\n    apt-get install libsndfile1-dev libsoundtouch-dev\nand run the build again.\n');
  assert.equal(fs.existsSync(path.join(app, 'node_modules', 'mirelo-brisola', 'build')), false);
});
