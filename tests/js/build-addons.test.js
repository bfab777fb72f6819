// tools/scripts/build-addons.sh, the source build of mirelo-brisola-build: a cmake older than
// the build needs stops it before anything else, in one line naming the cmake it needs.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { tempDir } = require('./helpers');

const script = path.join(__dirname, '..', '..', 'tools', 'scripts', 'build-addons.sh');

test('a cmake older than 3.18 stops the build in one line, before the packages are asked', () => {
  for (const version of ['3.16.3', '2.8.12.2', 'unknown']) {
    const stubs = tempDir();
    // cmake answers its version and writes down any other call; dpkg-query must not be asked.
    const calls = path.join(stubs, 'calls');
    fs.writeFileSync(path.join(stubs, 'cmake'), `#!/bin/sh
[ "$1" = --version ] && { echo "cmake version ${version}"; exit 0; }
echo "cmake $*" >>"${calls}"
`, { mode: 0o755 });
    fs.writeFileSync(path.join(stubs, 'dpkg-query'), `#!/bin/sh\necho "dpkg-query $*" >>"${calls}"\nexit 1\n`, { mode: 0o755 });
    const run = spawnSync('bash', [script], { encoding: 'utf8', env: { ...process.env, PATH: `${stubs}:${process.env.PATH}` } });
    const shown = version === 'unknown' ? 'of an unknown version' : version;
    assert.deepEqual([run.status, run.stdout, run.stderr], [1, '',
      `mirelo-brisola: building the add-ons needs cmake 3.18 or later; this machine's is ${shown} (${stubs}/cmake)\n`], version);
    assert.equal(fs.existsSync(calls), false, version);
  }
});
