// Protects a lesson file (the engine's "HS" file form) or turns a protected one back into
// plain XML, through the mirelo add-on's "EncryptFile" and "DecryptFile".
'use strict';
const fs = require('node:fs');
const cli = require('../lib/cli.js');
const addons = require('../../index.js');
const { isProtectedFile } = require('../lib/protected-form.js');

const USAGE = `usage: lesson-protect encrypt|decrypt SRC DEST

  encrypt   writes SRC, a plain lesson, to DEST in the protected form
  decrypt   writes SRC, a protected lesson, to DEST as plain XML
DEST may be SRC itself. DEST is replaced only once the whole result is written; on any
failure it is left as it was. The protected form hides a lesson from casual reading;
anyone who has the add-on can read it (see docs/protected-files.md).

exit codes: 0 written, 1 not written (the message says why), 2 wrong arguments`;

const tool = cli.command({ name: 'lesson-protect', usage: USAGE, addonExitCode: 1 });
const ProtectError = cli.CommandError;

// Refuses what the cipher would block on or refuse without a reason: a source that is not
// a regular file, a destination that exists but is not one (a symbolic link included: the
// cipher never writes through a link).
function checkFiles(command, src, dest) {
  const source = fs.statSync(src, { throwIfNoEntry: false });
  if (!source) throw new ProtectError(`${src}: no such file`);
  if (!source.isFile()) throw new ProtectError(`${src}: not a regular file`);
  try {
    fs.accessSync(src, fs.constants.R_OK);
  } catch {
    throw new ProtectError(`${src}: not readable`);
  }
  const target = fs.lstatSync(dest, { throwIfNoEntry: false });
  if (target && target.isSymbolicLink()) throw new ProtectError(`${dest}: a symbolic link: not replaced`);
  if (target && !target.isFile()) throw new ProtectError(`${dest}: exists and is not a regular file: not replaced`);
  const protectedSource = isProtectedFile(src);
  if (command === 'encrypt' && protectedSource) throw new ProtectError(`${src}: already protected`);
  if (command === 'decrypt' && !protectedSource) throw new ProtectError(`${src}: not a protected lesson`);
}

function main(argv) {
  const parsed = tool.parse(argv);
  if (parsed.help) {
    console.log(USAGE);
    return 0;
  }
  const [command, src, dest, ...rest] = parsed.positionals;
  if (command !== 'encrypt' && command !== 'decrypt') {
    throw tool.usageError(`${command === undefined ? 'no command' : `unknown command "${command}"`}: encrypt or decrypt`);
  }
  if (dest === undefined || rest.length > 0) throw tool.usageError(`${command} needs a source and a destination`);
  checkFiles(command, src, dest);
  const mirelo = addons.mirelo;
  const written = command === 'encrypt' ? mirelo.EncryptFile(src, dest) : mirelo.DecryptFile(src, dest);
  if (written !== 1) {
    throw new ProtectError(command === 'encrypt'
      ? `${dest}: not written (its folder must take new files; ${src} must be below 2 GiB)`
      : `${src}: does not decrypt (damaged, or protected with another key): ${dest} not written`);
  }
  return 0;
}

tool.run(() => main(process.argv.slice(2)));
