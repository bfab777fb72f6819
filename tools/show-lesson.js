#!/usr/bin/env node
// Loads a lesson with mirelo and prints what it holds: its cast and the first step.
'use strict';
const path = require('node:path');

const file = process.argv[2];
if (!file) {
  console.error('usage: show-lesson.js LESSON.xml');
  process.exit(2);
}
const mirelo = require(path.join(__dirname, '..', 'build', 'Release', 'mirelo.node'));
if (mirelo.Load(path.resolve(file)) !== 0) {
  console.error(`${file}: not a lesson that can be loaded`);
  process.exit(1);
}
console.log(`${file}: ${mirelo.Notify('GetActionCount', '')} actions`);
mirelo.Start((id, json, cast) => {
  console.log(`first step: ${id}`);
  console.log(json);
  if (cast) console.log(`cast: ${cast}`);
});
mirelo.Clear();
