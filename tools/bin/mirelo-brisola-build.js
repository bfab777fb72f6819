#!/usr/bin/env node
// mirelo-brisola-build: builds the two add-ons and libsonolux from source for the node that
// runs it, into the package's build/Release (tools/scripts/build-addons.sh), where the
// loader takes them before a prebuilt one; then loads both to show which files it took.
// Nothing runs at install: an app runs this when no prebuilt add-on fits. Kept to node 6's
// syntax: the host may have to build too.
'use strict';
var path = require('path');
var spawnSync = require('child_process').spawnSync;

var usage = 'usage: mirelo-brisola-build    (builds the add-ons for this node into ' +
  path.join(__dirname, '..', '..', 'build', 'Release') + ')';
var args = process.argv.slice(2);
if (args[0] === '--help' || args[0] === '-h') {
  console.log(usage);
  process.exit(0);
}
if (args.length > 0) {
  console.error('mirelo-brisola-build: unknown argument "' + args[0] + '"; ' + usage);
  process.exit(2);
}

var built = spawnSync('bash', [path.join(__dirname, '..', 'scripts', 'build-addons.sh'), process.execPath],
                      { stdio: 'inherit' });
if (built.error) {
  console.error('mirelo-brisola-build: cannot run bash to build the add-ons: ' + built.error.message);
  process.exit(1);
}
if (built.status !== 0) process.exit(built.status === null ? 1 : built.status);

// A fresh node, so that the files taken are the ones the app will take, ADDON_BUILD_DIR aside.
var env = Object.assign({}, process.env);
delete env.ADDON_BUILD_DIR;
var check = spawnSync(process.execPath, ['-e',
  'var p = require(process.argv[1]); p.mirelo; p.brisola; var f = p.loadedFiles();' +
  'console.log("mirelo-brisola-build: node " + process.version + " (add-on interface " +' +
  ' process.versions.modules + ") loads " + f.mirelo + " and " + f.brisola);',
  path.join(__dirname, '..', '..', 'index.js')], { stdio: 'inherit', env: env });
process.exit(check.status === null ? 1 : check.status);
