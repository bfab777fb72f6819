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
      if (!hasPrebuilt) throw error;
      addon = require(prebuilt);
    }
  } else if (hasPrebuilt) {
    addon = require(prebuilt);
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
