// The package entry: the two native add-ons, each loaded on first use. ADDON_BUILD_DIR,
// when set, is the one folder looked in. Otherwise a build of this folder (build/Release)
// comes first, as node-gyp-build has it, and a prebuilt add-on for the running node
// (prebuilds/<platform>-<arch>/, node-gyp-build's names) when there is no build or the
// build is for another node. Kept to node 6's syntax: the host loads it too.
'use strict';
const fs = require('fs');
const path = require('path');

const fromEnvironment = !!process.env.ADDON_BUILD_DIR;
const buildDir = fromEnvironment
  ? path.resolve(process.env.ADDON_BUILD_DIR)
  : path.join(__dirname, 'build', 'Release');

// The prebuilt add-on that fits the running node: runtime "node", add-on interface
// (module version) of this node.
function prebuildPath(name) {
  return path.join(__dirname, 'prebuilds', `${process.platform}-${process.arch}`,
                   `${name}.node.abi${process.versions.modules}.node`);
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
function loadError(name, file, cause) {
  const system = String(cause && cause.message || cause);
  const here = `${process.platform}-${process.arch}`;
  let why;
  let match;
  const unopened = /(\S+): cannot open shared object file/.exec(system);
  // The loader says the same of the add-on itself when it is made for another processor.
  const notForHere = unopened ? path.resolve(unopened[1]) === path.resolve(file)
    : /invalid ELF header|wrong ELF class|ELF file|file too short/i.test(system);
  if (notForHere) {
    const made = elfMachine(file);
    why = `it is not an add-on for this system and processor (${here}` +
      (made ? `; it was made for ${made}` : '') + `); run "npm rebuild" in ${__dirname}`;
  } else if (unopened && path.basename(unopened[1]) === 'libsonolux.so') {
    why = `it needs libsonolux.so in its own folder, ${path.dirname(file)}; ` +
      `run "npm rebuild" in ${__dirname}`;
  } else if (unopened) {
    const needed = path.basename(unopened[1]);
    const owner = debianPackage(needed);
    const sudo = process.getuid && process.getuid() === 0 ? '' : 'sudo ';
    why = `it needs ${needed}, which cannot be found on this machine` +
      (owner ? `; the Debian package ${owner} provides it (${sudo}apt-get install ${owner})` : '');
  } else if ((match = /version `(GLIBC_[\d.]+)' not found/.exec(system))) {
    why = `it needs the C library's version ${match[1]}, newer than this machine's; build it here ` +
      `with "MIRELO_BRISOLA_BUILD_FROM_SOURCE=1 npm rebuild" in ${__dirname}`;
  } else if ((match = /NODE_MODULE_VERSION (\d+)\. This (?:version of Node\.js )?requires\s+NODE_MODULE_VERSION (\d+)/.exec(system)) ||
             (match = /Module version mismatch\. Expected (\d+), got (\d+)/.exec(system))) {
    // node 20 says "built with A, this node needs B"; node 6 "expected B, got A".
    const built = /Expected/.test(match[0]) ? match[2] : match[1];
    why = `it was built for another node (add-on interface ${built}; this node, ` +
      `${process.version}, has ${process.versions.modules}); run "npm rebuild" in ${__dirname}`;
  } else {
    why = system;
  }
  const error = new Error(`mirelo-brisola: cannot load the ${name} add-on ${file}: ${why}`);
  error.cause = cause;
  if (cause && cause.code) error.code = cause.code;
  return error;
}

// Loads one add-on file, explaining a failure.
function requireAddon(name, file) {
  try {
    return require(file);
  } catch (error) {
    throw loadError(name, file, error);
  }
}

const loaded = new Map();

function load(name) {
  if (loaded.has(name)) return loaded.get(name);
  const built = path.join(buildDir, `${name}.node`);
  const prebuilt = fromEnvironment ? null : prebuildPath(name);
  const hasPrebuilt = prebuilt !== null && fs.existsSync(prebuilt);
  let addon;
  if (fs.existsSync(built)) {
    try {
      addon = require(built);
    } catch (error) {
      if (!hasPrebuilt) throw loadError(name, built, error);
      addon = requireAddon(name, prebuilt);
    }
  } else if (hasPrebuilt) {
    addon = requireAddon(name, prebuilt);
  } else {
    const none = prebuilt === null ? ''
      : `; no prebuilt add-on fits this node, module version ${process.versions.modules}`;
    const error = new Error(
      `the ${name} add-on is not built: ${built} is missing (run "npm rebuild" in ${__dirname}${none})`);
    error.code = 'ADDON_NOT_BUILT';
    throw error;
  }
  loaded.set(name, addon);
  return addon;
}

// Getters, so that a program using only one add-on does not need the other built, and the
// library modules are read when first used.
module.exports = {
  get mirelo() { return load('mirelo'); },
  get brisola() { return load('brisola'); },
  get openLesson() { return require('./lib/lesson.js').openLesson; },
  buildDir,
  prebuildPath,
  get playSound() { return require('./lib/sound').playSound; },
};
