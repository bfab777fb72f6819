#!/usr/bin/env node
// The layering check: reads the #include "..." lines of the C++ sources and finds, between
// their folders (script/model, script/play, ..., platform, audio), every cycle of folders
// that include each other, and inside script/model every cycle of files (a header and its
// source taken as one). Exit 0 without a cycle, 1 with one (each listed with the
// includes that close it), 2 when a header cannot be told apart.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { cycles, report: reportCycles } = require('./cycles.js');

const root = path.resolve(__dirname, '..', '..');
// Every folder of our own code; a header is found in these by its name, as the build's
// include paths find it.
const FOLDERS = ['script/addon', 'script/model', 'script/play', 'script/input', 'script/cipher',
  'platform', 'audio', 'addon_support', 'sonolux'];
const SOURCE = /\.(h|hpp|cpp|cc)$/;
const INCLUDE = /^\s*#\s*include\s*"([^"]+)"/;

function sourcesOf(folder) {
  const dir = path.join(root, folder);
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir, { withFileTypes: true })
    .filter((e) => e.isFile() && SOURCE.test(e.name))
    .map((e) => e.name);
}

// header name -> the folders that hold a header of that name
const holders = new Map();
const files = [];
for (const folder of FOLDERS) {
  for (const name of sourcesOf(folder)) {
    files.push({ folder, name });
    if (!holders.has(name)) holders.set(name, []);
    holders.get(name).push(folder);
  }
}

// folder -> folder -> the includes ("file -> header") that make that edge
const edges = new Map(FOLDERS.map((f) => [f, new Map()]));
// Inside a folder, between its files taken by pairs (a.h and a.cpp are one unit "a"):
// unit -> unit -> the includes that make that edge.
const unitEdges = new Map();
const unitOf = (folder, name) => `${folder}/${name.replace(SOURCE, '')}`;
const ambiguous = [];
for (const { folder, name } of files) {
  const lines = fs.readFileSync(path.join(root, folder, name), 'utf8').split('\n');
  lines.forEach((line, i) => {
    const m = INCLUDE.exec(line);
    if (!m) return;
    const header = path.basename(m[1]);
    const found = holders.get(header) || [];  // not ours (generated, a library's): no edge
    // A quoted include looks beside the including file first.
    const target = found.includes(folder) ? folder : found.length === 1 ? found[0] : null;
    if (found.length > 1 && target === null) {
      ambiguous.push(`${folder}/${name}:${i + 1}: "${m[1]}" is in ${found.join(', ')}`);
      return;
    }
    if (target === folder) {
      const from = unitOf(folder, name);
      const to = unitOf(folder, header);
      if (from === to) return;
      if (!unitEdges.has(from)) unitEdges.set(from, new Map());
      const out = unitEdges.get(from);
      if (!out.has(to)) out.set(to, []);
      out.get(to).push(`${folder}/${name}:${i + 1} includes ${m[1]}`);
      return;
    }
    if (target === null) return;
    const out = edges.get(folder);
    if (!out.has(target)) out.set(target, []);
    out.get(target).push(`${folder}/${name}:${i + 1} includes ${m[1]}`);
  });
}

if (ambiguous.length) {
  for (const a of ambiguous) console.error(a);
  process.exit(2);
}

const report = (kind, found, graph) =>
  reportCycles(found, graph, (members) => `include cycle between ${kind} ${members}:`);

// The model's files are the ones every layer builds on: no two of them include each other,
// however far round.
const UNIT_FOLDERS = ['script/model'];
const units = [...new Set(files.filter((f) => UNIT_FOLDERS.includes(f.folder)).map((f) => unitOf(f.folder, f.name)))];
const folderCycles = cycles(FOLDERS, edges);
const unitCycles = cycles(units, unitEdges);
if (folderCycles.length === 0 && unitCycles.length === 0) {
  console.log(`no include cycle between ${FOLDERS.length} folders, nor between the ${units.length} files of ${UNIT_FOLDERS.join(', ')}`);
  process.exit(0);
}
report('folders', folderCycles, edges);
report('the files', unitCycles, unitEdges);
process.exit(1);
