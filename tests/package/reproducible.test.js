// The prebuilt add-ons do not depend on the folder they were built in: this checkout's
// files, copied into a folder elsewhere and built there with the prebuild preset, give the
// same bytes as prebuilds/linux-x64/ (npm run prebuild first). One node's frames are built
// (the newest's), with the cores and libsonolux they sit on.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');

const { root, scripts, cleanEnv, pinnedNodes } = require('./package-helpers');
const nodes = pinnedNodes();
const folder = path.join(root, 'prebuilds', 'linux-x64');

test('a checkout in another folder builds byte-identical prebuilt add-ons', () => {
  const abi = nodes[nodes.length - 1][1];
  const shipped = [`mirelo.node.abi${abi}.node`, `brisola.node.abi${abi}.node`, 'libsonolux.so'];
  for (const name of shipped) assert.ok(fs.existsSync(path.join(folder, name)), `${name}: run "npm run prebuild" first`);

  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'mirelo-elsewhere-'));
  try {
    // The files git knows, as they are now, and NAN, in a folder deeper than this one.
    const copy = path.join(work, 'some', 'other', 'checkout');
    fs.mkdirSync(copy, { recursive: true });
    const files = execFileSync('git', ['ls-files', '-z'], { cwd: root, encoding: 'utf8' }).split('\0')
      .filter((file) => file && fs.existsSync(path.join(root, file)));
    for (const file of files) {
      fs.mkdirSync(path.dirname(path.join(copy, file)), { recursive: true });
      fs.copyFileSync(path.join(root, file), path.join(copy, file));
    }
    fs.cpSync(path.join(root, 'node_modules', 'nan'), path.join(copy, 'node_modules', 'nan'), { recursive: true });

    const own = execFileSync('bash', [path.join(scripts, 'node-home.sh'), nodes[1][0]], { encoding: 'utf8', env: cleanEnv }).trim();
    const run = (args) => {
      const result = spawnSync('cmake', args, { cwd: copy, encoding: 'utf8', env: cleanEnv });
      assert.equal(result.status, 0, result.stdout + result.stderr);
    };
    run(['--preset', 'prebuild', `-DNODE_EXECUTABLE=${process.execPath}`, `-DNODE_INCLUDE_DIR=${own}/include/node`]);
    run(['--build', '--preset', 'prebuild', '-j', String(os.cpus().length), '--target', `mirelo_abi${abi}`, `brisola_abi${abi}`]);
    const built = [`abi${abi}/mirelo.node`, `abi${abi}/brisola.node`, 'Release/libsonolux.so'];
    shipped.forEach((name, i) => {
      const same = fs.readFileSync(path.join(copy, 'build-prebuild', built[i])).equals(fs.readFileSync(path.join(folder, name)));
      assert.ok(same, `${name} differs when built in ${copy}`);
    });
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
