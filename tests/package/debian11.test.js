// The prebuilt add-ons on the oldest C library they serve: what ships asks for no glibc
// symbol newer than Debian 11's, holds no path of the machine that built it and packs into
// at most 6 MB with every node's add-ons; in a minimal Debian 11 root
// (tools/scripts/debian11-root.sh run: no compiler, no ALSA) each pinned node installs the
// packed package, plays a lesson through openLesson and a WAV, FLAC, Ogg and MP3 sound to
// their end through playSound.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { writeToneWav } = require('../js/helpers');

const { root, scripts, cleanEnv, pinnedNodes } = require('./package-helpers');

const nodes = pinnedNodes();
const folder = path.join(root, 'prebuilds', 'linux-x64');
const shipped = fs.existsSync(folder) ? fs.readdirSync(folder).sort() : [];

// [major, minor] of "2.31".
const versionOf = (text) => text.split('.').map(Number);
const newer = (a, b) => a[0] > b[0] || (a[0] === b[0] && a[1] > b[1]);

test('the prebuilt add-ons of every node ask for glibc 2.31 at most, and hold no builder\'s path', () => {
  assert.deepEqual(shipped, [...nodes.flatMap(([, abi]) => [`brisola.node.abi${abi}.node`, `mirelo.node.abi${abi}.node`]),
    'libsonolux.so'].sort(), 'run "npm run prebuild" first');
  // The folders whose names a careless build keeps: this checkout's, the cache's, home.
  const cache = path.join(process.env.XDG_CACHE_HOME || path.join(os.homedir(), '.cache'), 'mirelo-brisola');
  const paths = [root, cache, os.homedir()].filter((p) => p !== '/');
  let newest = [0, 0];
  for (const name of shipped) {
    const file = path.join(folder, name);
    const symbols = execFileSync('objdump', ['-T', file], { encoding: 'utf8', maxBuffer: 64 << 20 });
    const glibc = [...new Set([...symbols.matchAll(/\bGLIBC_(\d+\.\d+)/g)].map((m) => m[1]))];
    assert.deepEqual(glibc.filter((v) => newer(versionOf(v), [2, 31])), [], `${name} asks for a newer glibc`);
    for (const v of glibc) if (newer(versionOf(v), newest)) newest = versionOf(v);
    const bytes = fs.readFileSync(file, 'latin1');
    assert.deepEqual(paths.filter((p) => bytes.includes(p)), [], `${name} holds a path of this machine`);
  }
  // What the loader's errors and docs/install.md say the prebuilds need.
  assert.equal(newest.join('.'), require('../../lib/addons.js').prebuiltGlibc);
});

test('the packed package with the add-ons of every node is at most 6 MB', () => {
  const [packed] = JSON.parse(execFileSync('npm', ['pack', '--dry-run', '--json'], { cwd: root, encoding: 'utf8', env: cleanEnv }));
  const prebuilt = packed.files.filter((file) => file.path.startsWith('prebuilds/linux-x64/')).map((file) => path.basename(file.path));
  assert.deepEqual(prebuilt.sort(), shipped);
  assert.ok(packed.size <= 6 * 1024 * 1024, `the tarball is ${packed.size} bytes`);
});

// Why the root cannot be used here, or false when it can.
function cannotUseRoot() {
  if (process.platform !== 'linux' || process.arch !== 'x64') return 'the prebuilds are for Linux x64';
  if (process.getuid() !== 0) return 'chroot and its mounts need root';
  const probe = spawnSync('unshare', ['--mount', 'true']);
  if (probe.error || probe.status !== 0) return `unshare --mount does not work here: ${probe.error || probe.stderr}`;
  return false;
}

test('in a minimal Debian 11 root each node installs the package, plays a lesson and four formats of sound',
     { skip: cannotUseRoot() }, () => {
  const debian = execFileSync('bash', [path.join(scripts, 'debian11-root.sh'), 'run'],
                              { encoding: 'utf8', env: cleanEnv }).trim();
  assert.equal(fs.readFileSync(path.join(debian, 'etc', 'debian_version'), 'utf8').split('.')[0], '11');
  // What the root sees of this machine: one node at a time, npm, npm's cache (the
  // dependencies come from it when they can) and the test's own folder, below /tmp.
  for (const dir of ['opt/node', 'opt/npm', 'opt/npm-cache']) fs.mkdirSync(path.join(debian, dir), { recursive: true });
  const npm = fs.realpathSync(path.join(path.dirname(fs.realpathSync(
    execFileSync('sh', ['-c', 'command -v npm'], { encoding: 'utf8' }).trim())), '..'));
  const npmCache = execFileSync('npm', ['config', 'get', 'cache'], { encoding: 'utf8', env: cleanEnv }).trim();
  const registry = execFileSync('npm', ['config', 'get', 'registry'], { encoding: 'utf8', env: cleanEnv }).trim();
  const work = fs.mkdtempSync(path.join(debian, 'tmp', 'mirelo-debian11-'));
  const inside = (file) => `/${path.relative(debian, file)}`;
  try {
    const out = execFileSync('npm', ['pack', '--json', '--pack-destination', work],
                             { cwd: root, encoding: 'utf8', env: cleanEnv });
    const tarball = path.join(work, JSON.parse(out)[0].filename);
    const wav = writeToneWav(path.join(work, 'tone.wav'), { ms: 300 });
    const sounds = [wav, path.join(work, 'tone.flac'), path.join(work, 'tone.ogg'), path.join(work, 'tone.mp3')];
    for (const file of sounds.slice(1, 3)) execFileSync('sox', [wav, file]);
    fs.copyFileSync(path.join(root, 'tests', 'fixtures', 'tone.mp3'), sounds[3]);

    // Runs a command in the root, in folder `cwd` of the root, with the node of `home` first
    // on a PATH of the root's own folders; the mounts live in a namespace of their own and
    // go with it.
    const inRoot = (home, cwd, command) => spawnSync('unshare', ['--mount', '--propagation', 'private', '/bin/sh', '-c', `
      set -e
      mount --bind "$2" "$1/opt/node"; mount --bind "$3" "$1/opt/npm"; mount --bind "$4" "$1/opt/npm-cache"
      mount -t proc proc "$1/proc"; mount --rbind /dev "$1/dev"; mount --bind /etc/resolv.conf "$1/etc/resolv.conf"
      r=$1; cwd=$5; shift 5
      exec chroot "$r" /usr/bin/env -i -C "$cwd" HOME=/root PATH=/opt/node/bin:/usr/bin:/bin "$@"`,
    'sh', debian, home, npm, npmCache, cwd, ...command], { encoding: 'utf8', timeout: 300000, env: cleanEnv });
    const homes = new Map(nodes.map(([version]) => [version, execFileSync('bash', [path.join(scripts, 'node-home.sh'), version],
                                                                          { encoding: 'utf8', env: cleanEnv }).trim()]));

    const tools = inRoot(homes.get(nodes[0][0]), '/', ['/bin/sh', '-c', 'for t in cc c++ gcc g++ clang make cmake; do command -v $t; done; true']);
    assert.deepEqual([tools.status, tools.stdout], [0, ''], 'the root has no compiler: ' + tools.stderr);

    // Loads the package in an app, plays the lesson with the answers of the README's first
    // run, then each sound in turn, and prints what it saw; node 6's syntax.
    const play = `
      var path = require('path');
      var p = require('mirelo-brisola');
      var out = { texts: [], sounds: [] };
      var answers = ['pear', 'apple', 'yes'];
      var lesson = p.openLesson(path.join(path.dirname(require.resolve('mirelo-brisola')), 'examples', 'first-lesson.xml'));
      for (var step = lesson.next(); ; step = lesson.next()) {
        if (step.cast && step.cast.text) out.texts.push(step.cast.text);
        if (step.kind === 'input') lesson.answer(answers.shift());
        if (step.kind === 'end') break;
      }
      lesson.close();
      // A program that "Execute" starts lists its descriptors: fd 7, which the shell left
      // open across exec, must not be among them (this C library has no closefrom action).
      var listed = process.argv[1];
      out.execute = p.mirelo.Execute('/bin/sh', '-c "ls /proc/self/fd >' + listed + '.new && mv ' + listed + '.new ' + listed + '"');
      var files = process.argv.slice(2);
      (function next() {
        var file = files.shift();
        if (!file) {
          out.files = Object.keys(require.cache).filter(function (f) { return /\\.node$/.test(f); })
            .map(function (f) { return path.basename(f); });
          out.descriptors = require('fs').readFileSync(listed, 'utf8').split('\\n').filter(Boolean);
          return console.log(JSON.stringify(out));
        }
        var sound = p.playSound(file);
        sound.done.then(function (how) { out.sounds.push([path.extname(file), sound.duration, how]); next(); },
                        function (error) { out.sounds.push([path.extname(file), error.code]); next(); });
      })();`;
    const results = nodes.map(([version, abi]) => {
      const app = path.join(work, `app-${abi}`);
      fs.mkdirSync(app);
      fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: `app-${abi}`, private: true }));
      // npm 11 runs on node 20 and later: node 6's app is installed with it under node 20.
      const installer = homes.get(abi === '48' ? nodes[1][0] : version);
      const installed = inRoot(installer, inside(app), ['node', '/opt/npm/bin/npm-cli.js', 'install', inside(tarball),
        '--no-audit', '--no-fund', '--prefer-offline', '--cache=/opt/npm-cache', `--registry=${registry}`]);
      assert.equal(installed.status, 0, `node ${version}: ${installed.stdout}${installed.stderr}`);
      const run = inRoot(homes.get(version), inside(app), ['/bin/sh', '-c', 'exec 7</dev/null; exec node -e "$@"', 'sh', play,
        inside(path.join(app, 'descriptors')), ...sounds.map(inside)]);
      assert.equal(run.status, 0, `node ${version}: ${run.stdout}${run.stderr}`);
      const result = JSON.parse(run.stdout);
      assert.ok(result.files.includes(`mirelo.node.abi${abi}.node`) && result.files.includes(`brisola.node.abi${abi}.node`),
                `node ${version} loaded ${result.files}`);
      assert.deepEqual(result.sounds.map(([ext, ms, how]) => [ext, ms > 250 && ms < 400, how]),
                       ['.wav', '.flac', '.ogg', '.mp3'].map((ext) => [ext, true, 'ended']),
                       `node ${version}: ${JSON.stringify(result.sounds)}`);
      // 3 is the folder ls reads.
      assert.deepEqual([result.execute, result.descriptors], [0, ['0', '1', '2', '3']], `node ${version}`);
      return result.texts;
    });
    assert.equal(results[0][0], 'Hello! Welcome to your first lesson.');
    assert.equal(results[0][results[0].length - 1], 'Goodbye, see you soon.');
    for (const texts of results) assert.deepEqual(texts, results[0]);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
