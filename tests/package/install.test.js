// The package as a user gets it: packed with its prebuilt add-ons (npm run prebuild first),
// installed into a new app where no compiler, cmake or make can be found, and loaded in
// node 6.17.1 and the running node, also where none of the libraries it was built from can
// be found; what ships needs only the C library. npm prints no warning on the way.
// (no-install-script.test.js builds from source.)
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { cannotHide, librariesOf, spawnHidden, thirdParty } = require('./hidden-libraries');
const { writeToneWav } = require('../js/helpers');

const { root, cleanEnv, packTarball } = require('./package-helpers');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'mirelo-install-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

const tarball = packTarball(work);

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
  // The app approves the package's install script, as npm 11 asks apps to.
  fs.writeFileSync(path.join(app, 'package.json'),
                   JSON.stringify({ name, private: true, allowScripts: { [`file:${tarball}`]: true } }));
  return app;
}

function npmInstall(app, env, flags = []) {
  return spawnSync(path.join(bin, 'npm'), [
    'install', tarball, '--no-audit', '--no-fund', '--prefer-offline', '--foreground-scripts', ...flags,
  ], { cwd: app, encoding: 'utf8', env: { ...cleanEnv, ...env } });
}

// npm's warnings in an npm run's output (an unknown flag or config key among them).
function npmWarnings(result) {
  return (result.stdout + result.stderr).split('\n').filter((line) => /^npm warn/i.test(line));
}

const node6 = path.join(execFileSync('bash', [path.join(root, 'tools', 'scripts', 'node6.sh')],
                                     { encoding: 'utf8', env: cleanEnv }).trim(), 'bin', 'node');
const hosts = [[node6, '48'], [process.execPath, process.versions.modules]];

// One app with the packed package installed, shared by the tests that only read it.
let installedApp = null;
function installed() {
  if (installedApp === null) {
    const app = newApp('app');
    installedApp = npmInstall(app, { PATH: bin });
    installedApp.app = app;
  }
  assert.equal(installedApp.status, 0, installedApp.stdout + installedApp.stderr);
  assert.deepEqual(npmWarnings(installedApp), []);
  return installedApp.app;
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
  const app = installed();
  const packageDir = path.join(app, 'node_modules', 'mirelo-brisola');
  assert.equal(fs.existsSync(path.join(packageDir, 'build')), false, 'nothing is built');

  for (const [node, abi] of hosts) {
    const run = spawnSync(node, ['-e', `var path = require('path');${loadBoth}`],
                          { cwd: app, encoding: 'utf8', env: { ...cleanEnv, PATH: bin } });
    assert.equal(run.status, 0, `${node}: ${run.stderr}`);
    assert.equal(run.stdout, `17 12 true mirelo.node.abi${abi}.node brisola.node.abi${abi}.node\n`, node);
  }

  const imported = spawnSync(process.execPath, ['--input-type=module', '-e', `
    import { mirelo, brisola } from 'mirelo-brisola';
    console.log(Object.keys(mirelo).length, Object.keys(brisola).length);`],
  { cwd: app, encoding: 'utf8', env: { ...cleanEnv, PATH: bin } });
  assert.equal(imported.status, 0, imported.stderr);
  assert.equal(imported.stdout, '17 12\n');
});

// The C library's files: all that a prebuilt add-on may ask of the machine.
const cLibrary = /^(libc\.so\.6|libm\.so\.6|libdl\.so\.2|libpthread\.so\.0|librt\.so\.1|ld-linux[\w-]*\.so\.\d)$/;

// [major, minor] of "2.36".
const versionOf = (text) => text.split('.').map(Number);
const newer = (a, b) => a[0] > b[0] || (a[0] === b[0] && a[1] > b[1]);

test('what ships needs only the C library, no newer than docs/install.md says', () => {
  const packageDir = path.join(installed(), 'node_modules', 'mirelo-brisola');
  const docs = fs.readFileSync(path.join(packageDir, 'docs', 'install.md'), 'utf8');
  const stated = /need the GNU C\s+library \(glibc\)\s+(\d+\.\d+) or later/.exec(docs);
  assert.ok(stated, 'docs/install.md names the oldest glibc');
  const folder = path.join(packageDir, 'prebuilds', `${process.platform}-${process.arch}`);
  const shipped = fs.readdirSync(folder);
  // Both add-ons for each pinned node's interface, and one libsonolux.
  const interfaces = execFileSync('bash', [path.join(root, 'tools', 'scripts', 'node-versions.sh')], { encoding: 'utf8' })
    .trim().split('\n').map((line) => line.split(' ')[1]);
  assert.deepEqual(shipped.sort(), ['libsonolux.so',
    ...interfaces.flatMap((abi) => [`brisola.node.abi${abi}.node`, `mirelo.node.abi${abi}.node`])].sort());
  let newest = [0, 0];
  for (const name of shipped) {
    const file = path.join(folder, name);
    const dynamic = execFileSync('readelf', ['-d', file], { encoding: 'utf8' });
    const needed = [...dynamic.matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);
    const beside = needed.filter((lib) => !cLibrary.test(lib));
    assert.deepEqual(beside.filter((lib) => !shipped.includes(lib)), [], `${name} needs only the C library`);
    // What it finds beside itself, it finds there alone.
    const runpath = /\((?:RUNPATH|RPATH)\)\s+Library r\w*path: \[([^\]]*)\]/.exec(dynamic);
    assert.equal(runpath && runpath[1], beside.length ? '$ORIGIN' : null, `${name}'s run path`);
    const symbols = execFileSync('objdump', ['-T', file], { encoding: 'utf8' });
    const versions = new Set([...symbols.matchAll(/\(([A-Z]+_[\d.]+)\)/g)].map((m) => m[1]));
    assert.deepEqual([...versions].filter((v) => !/^GLIBC_\d/.test(v)), [], `${name}: only glibc's symbol versions`);
    for (const v of versions) if (newer(versionOf(v.slice(6)), newest)) newest = versionOf(v.slice(6));
  }
  assert.ok(!newer(newest, versionOf(stated[1])), `needs glibc ${newest.join('.')}, the docs say ${stated[1]}`);
});

test('without the libraries it was built from, both hosts play a lesson and each format of sound',
     { skip: cannotHide() || false }, () => {
  const app = installed();
  const sounds = path.join(work, 'sounds');
  fs.mkdirSync(sounds);
  const wav = writeToneWav(path.join(sounds, 'tone.wav'), { ms: 300 });
  const files = [wav, path.join(sounds, 'tone.flac'), path.join(sounds, 'tone.ogg'), path.join(sounds, 'tone.mp3')];
  for (const file of files.slice(1, 3)) execFileSync('sox', [wav, file]);
  fs.copyFileSync(path.join(root, 'tests', 'fixtures', 'tone.mp3'), files[3]);
  // Each hidden library, opened by name, must be missing in there.
  const hidden = librariesOf(thirdParty).map(([name]) => name);
  assert.ok(hidden.some((name) => name.startsWith('libtinyxml.')) && hidden.some((name) => name.startsWith('libasound.')));
  const script = `
    var path = require('path');
    var p = require('mirelo-brisola');
    var m = p.mirelo, b = p.brisola;
    var out = { found: [], lesson: [], devices: b.waveOutGetNumDevs(), sounds: [] };
    ${JSON.stringify(hidden)}.forEach(function (name) {
      try { process.dlopen({ exports: {} }, name); out.found.push(name); }
      catch (e) { if (!/cannot open shared object file/.test(e.message)) out.found.push(name); }
    });
    var lesson = path.join(path.dirname(require.resolve('mirelo-brisola')), 'examples', 'first-lesson.xml');
    if (m.Load(lesson) !== 0) throw new Error('not a lesson');
    var answers = ['pear', 'apple', 'yes'];
    var node = null;
    var step = function (id, nodeJson, castJson) {
      node = JSON.parse(nodeJson);
      if (castJson) out.lesson.push(JSON.parse(castJson).text);
    };
    m.Start(step);
    while (node.scene !== 'true') {
      if (node.input === 'true') {
        var answer = answers.shift();
        m.Notify(answer === undefined ? 'SetNoInput' : 'SetInput', answer === undefined ? '' : answer);
      }
      m.PlayNext(step);
    }
    m.Clear();
    var files = process.argv.slice(1);
    var keepAlive = setInterval(function () {}, 1000);
    var next = function () {
      var file = files.shift();
      if (!file) {
        clearInterval(keepAlive);
        console.log(JSON.stringify(out));
        return;
      }
      var codes = [];
      var engine = b.AudioOutFileOpen(file, -1, function (code) {
        if (codes[codes.length - 1] !== code) codes.push(code);
        if (code !== 5) return;
        out.sounds.push([path.extname(file), b.AudioOutGetWholeDuration(engine), codes.join(' ')]);
        b.AudioOutClose(engine);
        setImmediate(next);
      });
      if (!b.AudioOutPlay(engine)) {
        out.sounds.push([path.extname(file), 'does not play']);
        setImmediate(next);
      }
    };
    next();`;
  const results = hosts.map(([node]) => {
    const run = spawnHidden(node, ['-e', script, ...files], {
      cwd: app, encoding: 'utf8', timeout: 60000, env: { ...cleanEnv, PATH: bin },
    });
    assert.equal(run.status, 0, `${node}: ${run.stdout}${run.stderr}`);
    return JSON.parse(run.stdout);
  });
  for (const result of results) {
    assert.deepEqual(result.found, [], 'hidden libraries');
    assert.equal(result.devices, 0);
    assert.equal(result.lesson[0], 'Hello! Welcome to your first lesson.');
    assert.equal(result.lesson[result.lesson.length - 1], 'Goodbye, see you soon.');
    assert.deepEqual(result.sounds.map(([ext, ms, codes]) => [ext, ms > 250 && ms < 400, codes]),
                     ['.wav', '.flac', '.ogg', '.mp3'].map((ext) => [ext, true, '1 4 5']), JSON.stringify(result.sounds));
  }
  assert.deepEqual(results[0].lesson, results[1].lesson);
});

test('an add-on for the other host says which interface it has and how to rebuild', () => {
  const packageDir = path.join(installed(), 'node_modules', 'mirelo-brisola');
  const folder = path.join(packageDir, 'prebuilds', `${process.platform}-${process.arch}`);
  hosts.forEach(([node, abi], i) => {
    const other = hosts[1 - i][1];
    const dir = path.join(work, `other-${abi}`);
    fs.mkdirSync(dir);
    fs.copyFileSync(path.join(folder, `mirelo.node.abi${other}.node`), path.join(dir, 'mirelo.node'));
    const run = spawnSync(node, ['-e', `
      try { require('mirelo-brisola').mirelo; } catch (e) { console.log(JSON.stringify([e.message, e.cause.message])); }`],
    { cwd: installed(), encoding: 'utf8', env: { ...cleanEnv, ADDON_BUILD_DIR: dir } });
    assert.equal(run.status, 0, run.stderr);
    const [message, cause] = JSON.parse(run.stdout);
    const version = execFileSync(node, ['-p', 'process.version'], { encoding: 'utf8' }).trim();
    assert.equal(message, `mirelo-brisola: cannot load the mirelo add-on ${path.join(dir, 'mirelo.node')}: ` +
      `it was built for another node (add-on interface ${other}; this node, ${version}, has ${abi}); ` +
      `build the add-ons for this node with "npx --no-install mirelo-brisola-build${abi === '48' ? ` --node ${node}` : ''}" ` +
      'in the app\'s folder');
    assert.match(cause, /NODE_MODULE_VERSION|Module version mismatch/);
  });
});

test('npm publish --dry-run is clean, and the README links what the package holds', () => {
  const run = spawnSync('npm', ['publish', '--dry-run'], { cwd: root, encoding: 'utf8', env: cleanEnv });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  // Being logged in is the publisher's part, not the package's.
  assert.deepEqual(npmWarnings(run).filter((line) => !/requires you to be logged in/.test(line)), []);
  const packageDir = path.join(installed(), 'node_modules', 'mirelo-brisola');
  const manifest = JSON.parse(fs.readFileSync(path.join(packageDir, 'package.json'), 'utf8'));
  assert.equal(manifest.private, undefined);
  const readme = fs.readFileSync(path.join(packageDir, 'README.md'), 'utf8');
  const links = [...readme.matchAll(/\]\(([^)#:]+)(#[^)]*)?\)/g)].map((m) => m[1]);
  assert.ok(links.includes('docs/install.md'), 'the README links docs/install.md');
  assert.deepEqual(links.filter((link) => !fs.existsSync(path.join(packageDir, link))), []);
});
