// The relative require() calls (and, for the package API, imports) of a JS file, as the
// source checks read them: line by line, lines that start with // skipped, lazy ones
// inside functions included, each resolved to the file node would load.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

// require('./x'), require("../x.js"), require('./x.json')
const REQUIRE = /\brequire\s*\(\s*(['"])(\.{1,2}\/[^'"]*)\1\s*\)/g;
// those, and import ... from './x.mjs', import('./x')
const REQUIRE_OR_IMPORT = /\b(?:require|import)\s*\(\s*(['"])(\.{1,2}\/[^'"]*)\1\s*\)|\bfrom\s+(['"])(\.{1,2}\/[^'"]*)\3/g;

// The file a relative reference from `from` names, trying the name itself, then with each
// of `suffixes`, then its folder's index.js; null when none is a file.
function resolve(from, reference, suffixes) {
  const base = path.join(path.dirname(from), reference);
  for (const candidate of [base, ...suffixes.map((suffix) => `${base}${suffix}`), path.join(base, 'index.js')]) {
    if (fs.existsSync(candidate) && fs.statSync(candidate).isFile()) return candidate;
  }
  return null;
}

// Every relative reference of `file` as { line (from 1), reference, target (the resolved
// path, or null) }; imports too when `imports` is set.
function references(file, { imports = false, suffixes }) {
  const pattern = imports ? REQUIRE_OR_IMPORT : REQUIRE;
  const found = [];
  fs.readFileSync(file, 'utf8').split('\n').forEach((line, i) => {
    if (/^\s*\/\//.test(line)) return;
    for (const match of line.matchAll(pattern)) {
      const reference = match[2] || match[4];
      found.push({ line: i + 1, reference, target: resolve(file, reference, suffixes) });
    }
  });
  return found;
}

module.exports = { references };
