// The add-on loader: finds each add-on's file (ADDON_BUILD_DIR, a build of this package,
// or the prebuilt one for the running node), loads it once, remembers which file it was,
// and explains a failure in words a user can act on. index.js and lib/ require it; it
// requires nothing of ours. Kept to node 6's syntax: the host loads it too.
'use strict';
const fs = require('fs');
const path = require('path');

const packageDir = path.join(__dirname, '..');

// The oldest GNU C library the prebuilt add-ons load on: the newest GLIBC_ symbol version
// any of them asks for. Whoever changes how the prebuilds are made sets it here;
// docs/install.md says the same (the package tests compare the two and the files).
const prebuiltGlibc = '2.30';

// The one command that builds the add-ons, in an app. It runs in node 20 or later (the
// tools' node, tools/lib/node-version.js); an older node is named for it to build for.
const buildCommand = 'npx --no-install mirelo-brisola-build';
const buildHint = `build the add-ons for this node with "${buildCommand}` +
  (Number(process.versions.node.split('.')[0]) < 20 ? ` --node ${process.execPath}` : '') +
  '" in the app\'s folder';

const fromEnvironment = !!process.env.ADDON_BUILD_DIR;
const buildDir = fromEnvironment
  ? path.resolve(process.env.ADDON_BUILD_DIR)
  : path.join(packageDir, 'build', 'Release');
const prebuildDir = path.join(packageDir, 'prebuilds', `${process.platform}-${process.arch}`);

// The prebuilt add-on that fits the running node: runtime "node", add-on interface
// (module version) of this node, node-gyp-build's names.
function prebuildPath(name) {
  return path.join(prebuildDir, `${name}.node.abi${process.versions.modules}.node`);
}

// The add-on interfaces this package holds prebuilt files of `name` for, in order.
function prebuiltInterfaces(name) {
  let files;
  try {
    files = fs.readdirSync(prebuildDir);
  } catch (error) {
    return [];
  }
  const pattern = new RegExp(`^${name}\\.node\\.abi(\\d+)\\.node$`);
  return files.map((file) => pattern.exec(file)).filter((match) => match !== null)
    .map((match) => Number(match[1])).sort((a, b) => a - b);
}

// This machine's GNU C library version ("2.36"), or null when it has none that answers.
// node 6 has no process.report; getconf answers there.
function machineGlibc() {
  try {
    let report = process.report && process.report.getReport();
    if (typeof report === 'string') report = JSON.parse(report);
    const version = report && report.header && report.header.glibcVersionRuntime;
    if (version) return String(version);
  } catch (error) {
    // Fall back to getconf.
  }
  const query = require('child_process').spawnSync('getconf', ['GNU_LIBC_VERSION'],
                                                      { encoding: 'utf8', timeout: 5000 });
  const found = query.status === 0 && /^glibc (\d+\.\d+)/.exec(query.stdout || '');
  return found ? found[1] : null;
}

// Which nodes and C libraries the prebuilt add-ons serve, this node's and this machine's
// against them, and how to build for this node: the tail of every error about a prebuilt
// add-on that does not fit or does not load.
function servedNote(name) {
  const served = prebuiltInterfaces(name);
  const glibc = machineGlibc();
  const here = `${process.platform}-${process.arch}`;
  return `this node, ${process.version}, has add-on interface ${process.versions.modules}; ` +
    (served.length
      ? `the prebuilt add-ons serve interfaces ${served.join(', ')} on ${here} with glibc ` +
        `${prebuiltGlibc} or later`
      : `this package holds no prebuilt add-on for ${here}`) +
    `, and this machine has ${glibc ? `glibc ${glibc}` : 'no GNU C library'}; ${buildHint}`;
}

// Debian 12's packages of the shared libraries that an add-on built from source links,
// for a machine whose package database does not know a missing one.
const debianPackages = [
  [/^libtinyxml\.so/, 'libtinyxml2.6.2v5'],
  [/^libsndfile\.so/, 'libsndfile1'],
  [/^libSoundTouch\.so/, 'libsoundtouch1'],
  [/^libasound\.so/, 'libasound2'],
  [/^libstdc\+\+\.so/, 'libstdc++6'],
  [/^libgcc_s\.so/, 'libgcc-s1'],
];

// The Debian package that provides the library file `name`, or null.
function debianPackage(name) {
  if (!fs.existsSync('/etc/debian_version')) return null;
  // The package database names it when the package is installed (its file hidden or
  // broken); a fixed pattern and no shell, so the name is only ever a file name here.
  if (/^[\w.+-]+$/.test(name)) {
    const query = require('child_process').spawnSync('dpkg-query', ['-S', `*/${name}`],
                                                        { encoding: 'utf8', timeout: 5000 });
    const found = query.status === 0 && /^([^:\s,]+)(:[\w-]+)?(, [^:]+)*: /.exec(query.stdout);
    if (found) return found[1];
  }
  const known = debianPackages.filter((entry) => entry[0].test(name))[0];
  return known ? known[1] : null;
}

// The processor an ELF file was made for, in node's names, or null when it is no ELF file.
function elfMachine(file) {
  try {
    const head = Buffer.alloc(20);
    const fd = fs.openSync(file, 'r');
    try {
      if (fs.readSync(fd, head, 0, 20, 0) < 20) return null;
    } finally {
      fs.closeSync(fd);
    }
    if (head.readUInt32BE(0) !== 0x7f454c46) return null;
    const machine = head[5] === 2 ? head.readUInt16BE(18) : head.readUInt16LE(18);
    const names = { 3: 'ia32', 40: 'arm', 62: 'x64', 183: 'arm64' };
    return `${names[machine] || `machine ${machine}`}, ${head[4] === 1 ? 32 : 64}-bit`;
  } catch (error) {
    return null;
  }
}

// An Error that says which add-on file did not load, why in words a user can act on, and
// keeps the system's error as `cause` (set as a property: node 6's Error takes no options).
// For a prebuilt file the words end with what the prebuilds serve (servedNote); for a
// build, with how to build again where that helps.
function loadError(name, file, cause, prebuilt) {
  const system = String(cause && cause.message || cause);
  const here = `${process.platform}-${process.arch}`;
  let why;
  let rebuildHelps = false;
  let match;
  const unopened = /(\S+): cannot open shared object file/.exec(system);
  // The loader says the same of the add-on itself when it is made for another processor.
  const notForHere = unopened ? path.resolve(unopened[1]) === path.resolve(file)
    : /invalid ELF header|wrong ELF class|ELF file|file too short/i.test(system);
  if (notForHere) {
    const made = elfMachine(file);
    why = `it is not an add-on for this system and processor (${here}` +
      (made ? `; it was made for ${made}` : '') + ')';
    rebuildHelps = true;
  } else if (unopened && path.basename(unopened[1]) === 'libsonolux.so') {
    why = `it needs libsonolux.so in its own folder, ${path.dirname(file)}`;
    rebuildHelps = true;
  } else if (unopened) {
    const needed = path.basename(unopened[1]);
    const owner = debianPackage(needed);
    const sudo = process.getuid && process.getuid() === 0 ? '' : 'sudo ';
    why = `it needs ${needed}, which cannot be found on this machine` +
      (owner ? `; the Debian package ${owner} provides it (${sudo}apt-get install ${owner})` : '');
  } else if (prebuilt && /version `GLIBC_[\d.]+' not found/.test(system)) {
    // The system's loader names the first missing version it met, not the newest one
    // needed: the note below names that.
    why = 'it needs a newer C library than this machine\'s';
  } else if ((match = /version `(GLIBC_[\d.]+)' not found/.exec(system))) {
    why = `it needs the C library's version ${match[1]}, newer than this machine's`;
    rebuildHelps = true;
  } else if ((match = /NODE_MODULE_VERSION (\d+)\. This (?:version of Node\.js )?requires\s+NODE_MODULE_VERSION (\d+)/.exec(system)) ||
             (match = /Module version mismatch\. Expected (\d+), got (\d+)/.exec(system))) {
    // node 20 says "built with A, this node needs B"; node 6 "expected B, got A".
    const built = /Expected/.test(match[0]) ? match[2] : match[1];
    why = `it was built for another node (add-on interface ${built}; this node, ` +
      `${process.version}, has ${process.versions.modules})`;
    rebuildHelps = true;
  } else {
    why = system;
  }
  if (prebuilt) why += `; ${servedNote(name)}`;
  else if (rebuildHelps) why += `; ${buildHint}`;
  const error = new Error(`mirelo-brisola: cannot load the ${name} add-on ${file}: ${why}`);
  error.cause = cause;
  if (cause && cause.code) error.code = cause.code;
  return error;
}

// The add-ons loaded so far: name -> { addon, file }.
const loaded = new Map();

function load(name) {
  if (loaded.has(name)) return loaded.get(name).addon;
  const built = path.join(buildDir, `${name}.node`);
  const prebuilt = fromEnvironment ? null : prebuildPath(name);
  const hasPrebuilt = prebuilt !== null && fs.existsSync(prebuilt);
  let file = built;
  let addon;
  if (fs.existsSync(built)) {
    try {
      addon = require(built);
    } catch (error) {
      if (!hasPrebuilt) throw loadError(name, built, error, false);
    }
  }
  if (addon === undefined && hasPrebuilt) {
    file = prebuilt;
    try {
      addon = require(prebuilt);
    } catch (error) {
      throw loadError(name, prebuilt, error, true);
    }
  }
  if (addon === undefined) {
    const error = new Error(fromEnvironment
      ? `the ${name} add-on is not built: ${built} is missing (${buildHint}, or set ` +
        'ADDON_BUILD_DIR to a build)'
      : `the ${name} add-on is not built (${built} is missing) and no prebuilt one fits: ` +
        servedNote(name));
    error.code = 'ADDON_NOT_BUILT';
    throw error;
  }
  loaded.set(name, { addon, file });
  return addon;
}

// The file each add-on loaded so far came from, by name.
function loadedFiles() {
  const files = {};
  loaded.forEach((entry, name) => {
    files[name] = entry.file;
  });
  return files;
}

module.exports = {
  load,
  loadedFiles,
  buildDir,
  prebuildPath,
  prebuiltGlibc,
};
