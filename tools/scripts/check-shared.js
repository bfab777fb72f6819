#!/usr/bin/env node
// The tools' layout check: tools/lib holds only what two or more commands use. Each launcher
// tools/bin/NAME.js is the command NAME; the files a command uses are those its launcher
// reaches through relative require() calls inside tools/ (its code in tools/commands, its
// own folder, tools/lib through other tools/lib files), lazy ones included. A file of
// tools/lib that fewer than two commands reach belongs in its command's folder, and a file
// of a command's folder that two commands reach belongs in tools/lib. Exit 0 when both
// hold, 1 otherwise (each file named with the commands that use it). `check-shared.js
// FOLDER` checks another tree laid out the same way.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { references } = require('./references.js');

const root = path.resolve(process.argv[2] || path.join(__dirname, '..', '..'));
const tools = path.join(root, 'tools');
// Folders of tools/ that are not one command's own.
const NOT_OWN = new Set(['bin', 'commands', 'lib', 'scripts']);

const relative = (file) => path.relative(root, file).split(path.sep).join('/');

// The files under tools/ that `file` requires.
function referencesOf(file) {
  if (!file.endsWith('.js')) return [];
  return references(file, { suffixes: ['.js', '.json'] }).map((found) => found.target)
    .filter((target) => target !== null && relative(target).startsWith('tools/'));
}

// file (relative) -> the commands that reach it
const users = new Map();
const bin = path.join(tools, 'bin');
const commands = fs.existsSync(bin) ? fs.readdirSync(bin).filter((name) => name.endsWith('.js')).sort() : [];
for (const launcher of commands) {
  const command = launcher.slice(0, -'.js'.length);
  const seen = new Set();
  const pending = [path.join(bin, launcher)];
  while (pending.length > 0) {
    const file = pending.pop();
    if (seen.has(file)) continue;
    seen.add(file);
    if (!users.has(relative(file))) users.set(relative(file), new Set());
    users.get(relative(file)).add(command);
    pending.push(...referencesOf(file));
  }
}

function filesUnder(dir) {
  const files = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) files.push(...filesUnder(full));
    else if (/\.(js|json)$/.test(entry.name)) files.push(relative(full));
  }
  return files.sort();
}

const named = (file) => [...(users.get(file) || [])].sort();
const problems = [];
let shared = 0;
const lib = path.join(tools, 'lib');
for (const file of fs.existsSync(lib) ? filesUnder(lib) : []) {
  const by = named(file);
  if (by.length >= 2) shared += 1;
  else {
    problems.push(`${file} is in tools/lib but ${by.length === 0 ? 'no command uses it' : `only ${by[0]} uses it`}`);
  }
}
const folders = fs.existsSync(tools) ? fs.readdirSync(tools, { withFileTypes: true }) : [];
for (const folder of folders) {
  if (!folder.isDirectory() || NOT_OWN.has(folder.name)) continue;
  for (const file of filesUnder(path.join(tools, folder.name))) {
    const by = named(file);
    if (by.length >= 2) problems.push(`${file} is used by ${by.join(', ')}: it belongs in tools/lib`);
  }
}

if (problems.length === 0) {
  console.log(`every file of tools/lib serves two commands or more (${shared} files)`);
  process.exit(0);
}
for (const problem of problems) console.error(problem);
process.exit(1);
