#!/usr/bin/env node
// npm's install script: nothing to do when a prebuilt add-on fits the node that runs
// npm; otherwise builds the two add-ons alone (tools/scripts/build-addons.sh), which installs no
// Debian package. npm's --build-from-source builds even when a prebuilt one fits. Kept
// to node 6's syntax.
'use strict';
const fs = require('fs');
const path = require('path');
const childProcess = require('child_process');
const entry = require('../../index.js');

const fromSource = process.env.npm_config_build_from_source === 'true';
const fits = ['mirelo', 'brisola'].every((name) => fs.existsSync(entry.prebuildPath(name)));
if (fits && !fromSource) process.exit(0);

const result = childProcess.spawnSync('bash', [path.join(__dirname, 'build-addons.sh')],
                                      { stdio: 'inherit' });
if (result.error) {
  console.error(`mirelo-brisola: cannot run bash to build the add-ons: ${result.error.message}`);
  process.exit(1);
}
process.exit(result.status === null ? 1 : result.status);
