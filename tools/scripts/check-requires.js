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

const root = path.resolve(process.argv[2] || path.join(__dirname, '..', '..'));
// require('./x'), require("../x.js"), import ... from './x.mjs', import('./x')
const REFERENCE = /\b(?:require|import)\s*\(\s*(['"])(\.{1,2}\/[^'"]*)\1\s*\)|\bfrom\s+(['"])(\.{1,2}\/[^'"]*)\3/g;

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

// The file a relative reference from `from` names, as node resolves it, or null.
function resolve(from, reference) {
  const base = path.join(path.dirname(path.join(root, from)), reference);
  for (const candidate of [base, `${base}.js`, `${base}.mjs`, path.join(base, 'index.js')]) {
    if (fs.existsSync(candidate) && fs.statSync(candidate).isFile()) {
      return path.relative(root, candidate).split(path.sep).join('/');
    }
  }
  return null;
}

const files = filesOf();
const checked = new Set(files);
// file -> file -> the lines that make that edge
const edges = new Map(files.map((file) => [file, new Map()]));
for (const file of files) {
  const lines = fs.readFileSync(path.join(root, file), 'utf8').split('\n');
  lines.forEach((line, i) => {
    if (/^\s*\/\//.test(line)) return;
    for (const match of line.matchAll(REFERENCE)) {
      const target = resolve(file, match[2] || match[4]);
      if (target === null || !checked.has(target)) continue;
      const out = edges.get(file);
      if (!out.has(target)) out.set(target, []);
      out.get(target).push(`${file}:${i + 1} requires ${match[2] || match[4]}`);
    }
  });
}

// Files that reach each other, however far round; a file that requires itself too.
const circles = cycles(files, edges);

if (circles.length === 0) {
  console.log(`no require circle between ${files.length} files of the package API`);
  process.exit(0);
}
report(circles, edges, (members) => `require circle between ${members}:`);
process.exit(1);
