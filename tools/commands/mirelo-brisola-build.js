// Builds the two add-ons and libsonolux from source for the node that runs this command, or
// the one --node names, into the package's build/Release (tools/scripts/build-addons.sh),
// where the loader takes them before a prebuilt add-on; then loads both in that node and
// names the files it took. Nothing of the package runs at install: an app runs this when no
// prebuilt add-on fits.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const cli = require('../lib/cli.js');

const packageDir = path.join(__dirname, '..', '..');
const USAGE = `usage: mirelo-brisola-build [--node NODE]

Builds the mirelo and brisola add-ons for this node (or for NODE, the path of another
node's executable, whose headers are in ../include/node beside it) into
${path.join(packageDir, 'build', 'Release')}, where they load from then on.
It installs nothing: a missing Debian package stops it with the command that installs it.

exit codes: 0 built and loaded, 1 not built (the message says why), 2 wrong arguments`;

const command = cli.command({ name: 'mirelo-brisola-build', usage: USAGE, options: { node: { type: 'string' } } });

command.run(() => {
  const args = command.parse(process.argv.slice(2));
  if (args.help) {
    console.log(USAGE);
    return 0;
  }
  if (args.positionals.length > 0) throw command.usageError(`unexpected argument "${args.positionals[0]}"`);
  const node = args.values.node === undefined ? process.execPath : path.resolve(args.values.node);
  let stat;
  try {
    stat = fs.statSync(node);
  } catch {
    throw command.error(`--node ${args.values.node}: no such file`, 2);
  }
  try {
    fs.accessSync(node, fs.constants.X_OK);
    if (!stat.isFile()) throw new Error('not a file');
  } catch {
    throw command.usageError(`--node ${args.values.node} is not a program this user can run`);
  }
  return build(node);
});

function build(node) {
  const built = spawnSync('bash', [path.join(packageDir, 'tools', 'scripts', 'build-addons.sh'), node],
                          { stdio: 'inherit' });
  if (built.error) {
    throw command.error(`cannot run bash to build the add-ons: ${built.error.message}`, 1);
  }
  if (built.status !== 0) return 1;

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
  return check.status === 0 ? 0 : 1;
}
