// What the package tests share: the checkout, the environment without the settings of the
// npm run that started them, the pinned nodes, and the package packed as npm pack makes it.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
const scripts = path.join(root, 'tools', 'scripts');

const cleanEnv = Object.fromEntries(
  Object.entries(process.env).filter(([key]) => !/^npm_|^ADDON_BUILD_DIR$/i.test(key)));

// [version, interface] of each node the package serves.
const pinnedNodes = () => execFileSync('bash', [path.join(scripts, 'node-versions.sh')], { encoding: 'utf8' })
  .trim().split('\n').map((line) => line.split(' '));

// Packs the checkout, with the prebuilt add-ons of the running node (npm run prebuild
// first), into `folder`; answers the tarball's path.
function packTarball(folder) {
  for (const name of ['mirelo', 'brisola']) {
    const prebuilt = require(path.join(root, 'index.js')).prebuildPath(name);
    assert.ok(fs.existsSync(prebuilt), `${prebuilt} is missing: run "npm run prebuild" first`);
  }
  const out = execFileSync('npm', ['pack', '--json', '--pack-destination', folder],
                           { cwd: root, encoding: 'utf8', env: cleanEnv });
  return path.join(folder, JSON.parse(out)[0].filename);
}

module.exports = { root, scripts, cleanEnv, pinnedNodes, packTarball };
