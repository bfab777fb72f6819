#!/usr/bin/env node
// The package API's require check: reads the relative require() calls and imports of the
// package entry (index.js, index.mjs) and of lib/, lazy ones inside functions included, and
// finds every circle of files that reach each other. Exit 0 without a circle, 1 with one
// (each listed with the lines that close it). `check-requires.js FOLDER` checks another
// tree laid out the same way.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { cycles, report } = require('./cycles.js');
const { references } = require('./references.js');

const root = path.resolve(process.argv[2] || path.join(__dirname, '..', '..'));

function filesOf() {
  const files = ['index.js', 'index.mjs'].filter((name) => fs.existsSync(path.join(root, name)));
  const lib = path.join(root, 'lib');
  if (fs.existsSync(lib)) {
    for (const name of fs.readdirSync(lib).sort()) {
      if (/\.(c|m)?js$/.test(name)) files.push(`lib/${name}`);
    }
  }
  return files;
}

const files = filesOf();
const checked = new Set(files);
// file -> file -> the lines that make that edge
const edges = new Map(files.map((file) => [file, new Map()]));
for (const file of files) {
  for (const { line, reference, target: found } of references(path.join(root, file), { imports: true, suffixes: ['.js', '.mjs'] })) {
    const target = found === null ? null : path.relative(root, found).split(path.sep).join('/');
    if (target === null || !checked.has(target)) continue;
    const out = edges.get(file);
    if (!out.has(target)) out.set(target, []);
    out.get(target).push(`${file}:${line} requires ${reference}`);
  }
}

// Files that reach each other, however far round; a file that requires itself too.
const circles = cycles(files, edges);

if (circles.length === 0) {
  console.log(`no require circle between ${files.length} files of the package API`);
  process.exit(0);
}
report(circles, edges, (members) => `require circle between ${members}:`);
process.exit(1);
