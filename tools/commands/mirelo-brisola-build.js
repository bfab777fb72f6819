// Builds the two add-ons and libsonolux from source for the node that runs this command, or
// the one --node names, into the package's build/Release (tools/scripts/build-addons.sh),
// where the loader takes them before a prebuilt add-on; then loads both in that node and
// names the files it took. Nothing of the package runs at install: an app runs this when no
// prebuilt add-on fits.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { parseArgs } = require('node:util');

const packageDir = path.join(__dirname, '..', '..');
const USAGE = `usage: mirelo-brisola-build [--node NODE]

Builds the mirelo and brisola add-ons for this node (or for NODE, the path of another
node's executable, whose headers are in ../include/node beside it) into
${path.join(packageDir, 'build', 'Release')}, where they load from then on.
It installs nothing: a missing Debian package stops it with the command that installs it.

exit codes: 0 built and loaded, 1 not built (the message says why), 2 wrong arguments`;

function usageError(message) {
  process.stderr.write(`mirelo-brisola-build: ${message} (mirelo-brisola-build --help shows the usage)\n`);
  process.exit(2);
}

let options;
try {
  options = parseArgs({ options: { node: { type: 'string' }, help: { type: 'boolean', short: 'h' } } }).values;
} catch (error) {
  usageError(error.message.split('\n')[0].replace(/\. To specify a positional argument.*$/, ''));
}
if (options.help) {
  console.log(USAGE);
  process.exit(0);
}
const node = options.node === undefined ? process.execPath : path.resolve(options.node);
try {
  fs.accessSync(node, fs.constants.X_OK);
  if (!fs.statSync(node).isFile()) throw new Error('not a file');
} catch {
  usageError(`--node ${options.node} is not a program this user can run`);
}

const built = spawnSync('bash', [path.join(packageDir, 'tools', 'scripts', 'build-addons.sh'), node],
                        { stdio: 'inherit' });
if (built.error) {
  process.stderr.write(`mirelo-brisola-build: cannot run bash to build the add-ons: ${built.error.message}\n`);
  process.exit(1);
}
if (built.status !== 0) process.exit(1);

// A fresh process of that node, so that the files taken are the ones an app takes there,
// ADDON_BUILD_DIR aside. Kept to node 6's syntax: NODE may be node 6.
const env = { ...process.env };
delete env.ADDON_BUILD_DIR;
const check = spawnSync(node, ['-e', `
  var p = require(process.argv[1]);
  p.mirelo; p.brisola;
  var f = p.loadedFiles();
  console.log('mirelo-brisola-build: node ' + process.version + ' (add-on interface ' +
              process.versions.modules + ') loads ' + f.mirelo + ' and ' + f.brisola);`,
path.join(packageDir, 'index.js')], { stdio: 'inherit', env });
process.exit(check.status === 0 ? 0 : 1);
