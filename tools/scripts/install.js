#!/usr/bin/env node
// npm's install script: nothing to do when a prebuilt add-on fits the node that runs
// npm; otherwise builds the two add-ons alone (tools/scripts/build-addons.sh), which installs no
// Debian package. MIRELO_BRISOLA_BUILD_FROM_SOURCE=1 builds even when a prebuilt one fits
// (so does an older npm's --build-from-source, which npm 11 warns about). Kept to node 6's
// syntax.
'use strict';
const fs = require('fs');
const path = require('path');
const childProcess = require('child_process');
const entry = require('../../index.js');

const variable = 'MIRELO_BRISOLA_BUILD_FROM_SOURCE';
const asked = (process.env[variable] || '').trim().toLowerCase();
if (['', '0', 'false', '1', 'true'].indexOf(asked) < 0) {
  console.error(`mirelo-brisola: ${variable} is "${process.env[variable]}": set it to 1 to build ` +
                'the add-ons from source, or to 0 (or leave it unset) to use the prebuilt ones');
  process.exit(1);
}
const fromSource = asked === '1' || asked === 'true' ||
  (asked === '' && process.env.npm_config_build_from_source === 'true');
const fits = ['mirelo', 'brisola'].every((name) => fs.existsSync(entry.prebuildPath(name)));
if (fits && !fromSource) process.exit(0);

const result = childProcess.spawnSync('bash', [path.join(__dirname, 'build-addons.sh')],
                                      { stdio: 'inherit' });
if (result.error) {
  console.error(`mirelo-brisola: cannot run bash to build the add-ons: ${result.error.message}`);
  process.exit(1);
}
process.exit(result.status === null ? 1 : result.status);
