#!/usr/bin/env node
// The lesson checker: lists, with line numbers, what the engine passes over in silence or
// cannot resolve in a lesson file. Exit 0 clean, 1 problems found, 2 unusable input.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { parseArgs } = require('node:util');
const { SaxesParser } = require('saxes');

// The engine's element table; any other name is skipped with everything inside it.
const ELEMENTS = new Set([
  'document', 'cast', 'txt', 'wav', 'avi', 'img', 'scene', 'action', 'actionrandom', 'act',
  'input', 'filled', 'switch', 'case', 'default', 'rewind', 'endinput', 'noinput',
  'onmaxcount', 'ptgrade', 'control',
]);
const MEDIA = new Set(['txt', 'wav', 'avi', 'img']);
const GROUP = /^\s*[+-]?\d+\s*;\s*[+-]?\d+\s*$/;

function quote(text) {
  return JSON.stringify(text);
}

// Checks the text of a lesson. Returns { problems: [{ line, message }], fatal }, where a
// fatal text means the file is not a lesson at all (the engine would not load it).
function checkLesson(text) {
  const problems = [];
  const report = (line, message) => problems.push({ line, message });
  const parser = new SaxesParser();
  const stack = []; // open elements: { name, line, attributes, children: [names] }
  let skipping = 0; // depth inside an element the engine skips
  let root = null;
  let firstCast = null; // { line, closed, members: Map id -> text }
  let castCount = 0;
  let firstScene = null;
  const lookups = []; // acts and inputs: { kind, id, line }
  const cases = []; // { value, line, castClosedBefore }
  const secondCastIds = new Map(); // id -> line of the cast that holds it
  let secondCastLine = 0;
  let startLine = 1;
  let fatal = null;

  parser.on('opentagstart', () => {
    startLine = parser.line;
  });
  parser.on('opentag', (tag) => {
    const line = startLine;
    const parent = stack[stack.length - 1];
    const entry = { name: tag.name, line, attributes: tag.attributes, children: [] };
    stack.push(entry);
    if (skipping > 0) {
      skipping += 1;
      return;
    }
    if (!root) {
      root = entry;
      if (tag.name !== 'document') fatal = `the root element is <${tag.name}>, not <document>: the engine loads nothing`;
      return;
    }
    if (!ELEMENTS.has(tag.name)) {
      report(line, `<${tag.name}> is not an element the engine knows: it is skipped with everything inside it`);
      skipping = 1;
      return;
    }
    // Only elements the engine builds are children: randomlist positions count these.
    if (parent) parent.children.push(tag.name);
    const underDocument = stack.length === 2;
    const attr = tag.attributes;
    switch (tag.name) {
      case 'cast':
        if (!underDocument) {
          report(line, `<cast> inside <${parent.name}> is never looked up: only a cast directly under <document> is`);
        } else if (++castCount === 1) {
          firstCast = { line, closed: false, members: new Map() };
        } else {
          secondCastLine = line;
          report(line, `a second <cast>: the engine uses only the first (line ${firstCast.line}), so its members are never found`);
        }
        break;
      case 'txt': case 'wav': case 'avi': case 'img':
        if (parent.name === 'cast' && stack.length === 3) {
          const id = attr.id || '';
          if (firstCast && !firstCast.closed) {
            if (!firstCast.members.has(id)) firstCast.members.set(id, attr.text || '');
          } else if (secondCastLine && !secondCastIds.has(id)) {
            secondCastIds.set(id, secondCastLine);
          }
        }
        break;
      case 'scene':
        if (!underDocument) report(line, `<scene> inside <${parent.name}> is never played: only the first scene directly under <document> is`);
        else if (firstScene) report(line, `a second <scene>: only the first (line ${firstScene}) is played`);
        else firstScene = line;
        break;
      case 'ptgrade':
        if (!underDocument) report(line, `<ptgrade> inside <${parent.name}> is never used: only one directly under <document> is`);
        break;
      case 'act':
      case 'input':
        if (!stack.some((e) => e.name === 'cast')) lookups.push({ kind: tag.name, id: attr.id || '', line });
        break;
      case 'case':
        cases.push({ value: attr.value || '', line, castClosedBefore: Boolean(firstCast && firstCast.closed) });
        break;
      case 'actionrandom':
        checkRandomList(attr, line, report);
        break;
      default:
        break;
    }
  });
  parser.on('closetag', (tag) => {
    const entry = stack.pop();
    if (skipping > 0) {
      skipping -= 1;
      return;
    }
    if (tag.name === 'cast' && firstCast && !firstCast.closed && stack.length === 1) firstCast.closed = true;
    if (tag.name === 'input' && !entry.children.includes('switch')) {
      report(entry.line, `input ${quote(entry.attributes.id || '')} has no <switch>: every answer is lost`);
    }
    if (tag.name === 'actionrandom') checkRandomRanges(entry, report);
  });

  try {
    parser.write(text).close();
  } catch (error) {
    const line = parser.line;
    if (!root) return { problems, fatal: `not an XML lesson (line ${line}: ${xmlReason(error)})` };
    report(line, `XML error (${xmlReason(error)}): the engine uses only the elements before it`);
  }
  if (!root) return { problems, fatal: 'no root element: the engine loads nothing' };
  if (fatal) return { problems, fatal };

  const members = firstCast ? firstCast.members : new Map();
  const elsewhere = (id) => (secondCastIds.has(id) ? ` (it is in the second cast, line ${secondCastIds.get(id)})` : '');
  if (!firstCast && lookups.length > 0) {
    report(root.line, 'the lesson has no <cast> directly under <document>: no act or input finds its cast member');
  } else {
    for (const { kind, id, line } of lookups) {
      if (!members.has(id)) report(line, `${kind} ${quote(id)} has no cast member with this id${elsewhere(id)}`);
    }
  }
  for (const { value, line, castClosedBefore } of cases) {
    if (members.has(value)) {
      if (!castClosedBefore) {
        report(line, `case value ${quote(value)} is a cast id, but the cast (line ${firstCast.line}) comes after this case: ` +
          `only ${quote(value)} itself matches, not the member's text ${quote(members.get(value))}`);
      }
    } else if (looksLikeId(value, members)) {
      const near = closestId(value, members);
      report(line, `case value ${quote(value)} is neither an expected answer nor a cast id${near ? ` (did you mean ${quote(near)}?)` : ''}` +
        `${elsewhere(value)}: only ${quote(value)} itself matches`);
    }
  }
  problems.sort((a, b) => a.line - b.line);
  return { problems, fatal: null };
}

function xmlReason(error) {
  return String(error.message).replace(/^[^:]*:\d+:\d+: /, '');
}

function checkRandomList(attr, line, report) {
  const id = quote(attr.id || '');
  if (!(parseInt(attr.need, 10) > 0)) {
    report(line, `actionrandom ${id} has no "need" above 0: it draws nothing and is passed over`);
  }
  const list = attr.randomlist;
  if (!list) return;
  list.split('|').forEach((group, index) => {
    if (!GROUP.test(group)) {
      report(line, `actionrandom ${id}: randomlist group ${index + 1} ${quote(group)} is not "start;count": drawing it plays nothing`);
    }
  });
}

// Positions of randomlist groups that reach past the group's children play nothing.
function checkRandomRanges(entry, report) {
  const list = entry.attributes.randomlist;
  if (!list) return;
  const count = entry.children.length;
  list.split('|').forEach((group, index) => {
    if (!GROUP.test(group)) return;
    const [start, length] = group.split(';').map((n) => parseInt(n, 10));
    if (length > 0 && (start < 0 || start + length > count)) {
      report(entry.line, `actionrandom ${quote(entry.attributes.id || '')}: randomlist group ${index + 1} ${quote(group)} ` +
        `names positions outside its ${count} children: those are skipped`);
    }
  });
}

// A case value that the author seems to have meant as a cast id: an id with other letter
// case, or an id-shaped word (letters and digits joined by "_").
function looksLikeId(value, members) {
  if (value === '' || /\s/.test(value)) return false;
  const lower = value.toLowerCase();
  for (const id of members.keys()) if (id.toLowerCase() === lower) return true;
  return /^[A-Za-z0-9]+(_[A-Za-z0-9]+)+$/.test(value);
}

function closestId(value, members) {
  let best = null;
  let bestDistance = 3;
  for (const id of members.keys()) {
    const d = distance(value.toLowerCase(), id.toLowerCase());
    if (d < bestDistance) {
      best = id;
      bestDistance = d;
    }
  }
  return best;
}

function distance(a, b) {
  let row = Array.from({ length: b.length + 1 }, (_, i) => i);
  for (let i = 1; i <= a.length; i++) {
    const next = [i];
    for (let j = 1; j <= b.length; j++) {
      next[j] = Math.min(row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    }
    row = next;
  }
  return row[b.length];
}

function main(argv) {
  const usage = 'usage: check-lesson.js LESSON.xml ...';
  let args;
  try {
    args = parseArgs({ args: argv, options: { help: { type: 'boolean' } }, allowPositionals: true });
  } catch (error) {
    console.error(`check-lesson: ${error.message}\n${usage}`);
    return 2;
  }
  if (args.values.help) {
    console.log(usage);
    return 0;
  }
  if (args.positionals.length === 0) {
    console.error(usage);
    return 2;
  }
  let result = 0;
  for (const file of args.positionals) {
    let bytes;
    try {
      bytes = fs.readFileSync(file);
    } catch (error) {
      console.error(`check-lesson: ${file}: ${error.code === 'ENOENT' ? 'no such file' : error.message}`);
      return 2;
    }
    if (bytes.length >= 4 && bytes[0] === 0x48 && bytes[1] === 0x53 && bytes[2] === 1 && bytes[3] <= 2) {
      console.error(`check-lesson: ${file}: a protected lesson: decrypt it first (mirelo "DecryptFile")`);
      return 2;
    }
    const { problems, fatal } = checkLesson(bytes.toString('utf8'));
    if (fatal) {
      console.error(`check-lesson: ${file}: ${fatal}`);
      return 2;
    }
    for (const { line, message } of problems) console.log(`${path.normalize(file)}:${line}: ${message}`);
    if (problems.length > 0) result = 1;
  }
  return result;
}

module.exports = { checkLesson, ELEMENTS };

if (require.main === module) process.exitCode = main(process.argv.slice(2));
