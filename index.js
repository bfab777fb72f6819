// The package entry: the two native add-ons, each loaded on first use (lib/addons.js says
// from where), and the lesson and sound APIs of lib/, each read when first used. Kept to
// node 6's syntax: the host loads it too.
'use strict';
const addons = require('./lib/addons.js');

// Getters, so that a program using only one add-on does not need the other built, and the
// library modules are read when first used.
module.exports = {
  get mirelo() { return addons.load('mirelo'); },
  get brisola() { return addons.load('brisola'); },
  get openLesson() { return require('./lib/lesson.js').openLesson; },
  buildDir: addons.buildDir,
  prebuildPath: addons.prebuildPath,
  get playSound() { return require('./lib/sound').playSound; },
  loadedFiles: addons.loadedFiles,
};
