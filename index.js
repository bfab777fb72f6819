// The package entry: the two native add-ons, each loaded on first use from the build
// folder (ADDON_BUILD_DIR, or build/Release next to this file).
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const buildDir = process.env.ADDON_BUILD_DIR
  ? path.resolve(process.env.ADDON_BUILD_DIR)
  : path.join(__dirname, 'build', 'Release');

const loaded = new Map();

function load(name) {
  if (loaded.has(name)) return loaded.get(name);
  const file = path.join(buildDir, `${name}.node`);
  if (!fs.existsSync(file)) {
    const error = new Error(
      `the ${name} add-on is not built: ${file} is missing (run "npm run build" in ${__dirname})`);
    error.code = 'ADDON_NOT_BUILT';
    throw error;
  }
  const addon = require(file);
  loaded.set(name, addon);
  return addon;
}

// Getters, so that a program using only one add-on does not need the other built.
module.exports = {
  get mirelo() { return load('mirelo'); },
  get brisola() { return load('brisola'); },
  buildDir,
};
