#!/usr/bin/env node
// The lesson checker: lists, with line numbers, what the engine passes over in silence or
// cannot resolve in a lesson file. Exit 0 clean, 1 problems found, 2 unusable input.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { parseArgs } = require('node:util');
const { SaxesParser } = require('saxes');
const { isProtectedBytes } = require('../lib/protected-form.js');

// The engine's element table, in its order, with the attributes each element's node
// reads; any other element is skipped with everything inside it, and any other attribute
// is ignored. tests/js/checker.test.js proves this equal to the engine's own table.
const ACT_ATTRIBUTES = ['id', 'position', 'x', 'y', 'width', 'height', 'operation', 'hiindex', 'block', 'align',
  'fontsize', 'fontname', 'interactive', 'playbutton', 'flashtype', 'playindex', 'duration', 'type', 'flashindex',
  'loop', 'count', 'maxcount'];
const MEDIA_ATTRIBUTES = ['id', 'src', 'text', 'role', 'file'];
const BRANCH_ATTRIBUTES = ['value'];
const ELEMENT_TABLE = new Map([
  ['document', ['version', 'type', 'scripttype']],
  ['cast', []],
  ['txt', MEDIA_ATTRIBUTES],
  ['wav', MEDIA_ATTRIBUTES],
  ['avi', MEDIA_ATTRIBUTES],
  ['img', MEDIA_ATTRIBUTES],
  ['scene', ACT_ATTRIBUTES],
  ['action', ACT_ATTRIBUTES],
  ['actionrandom', ['id', 'need', 'randomlist']],
  ['act', ACT_ATTRIBUTES],
  ['input', ['id', 'type', 'maxcount', 'voice', 'exercise', 'inputtime']],
  ['filled', []],
  ['switch', []],
  ['case', BRANCH_ATTRIBUTES],
  ['default', BRANCH_ATTRIBUTES],
  ['rewind', []],
  ['endinput', []],
  ['noinput', BRANCH_ATTRIBUTES],
  ['onmaxcount', BRANCH_ATTRIBUTES],
  ['ptgrade', ['ans', 'levelcount', 'grade']],
  ['control', []],
]);
const ELEMENTS = new Set(ELEMENT_TABLE.keys());
const MEDIA = new Set(['txt', 'wav', 'avi', 'img']);
const BRANCHES = new Set(['case', 'default', 'noinput', 'onmaxcount']);
const MARKERS = new Set(['filled', 'control', 'rewind', 'endinput']);
// Elements whose own placement is reported elsewhere (a second one, or outside <document>).
const TOP_LEVEL = new Set(['cast', 'scene', 'ptgrade']);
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
  let implicit = null; // { entry, at }: the first element closed at a position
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
      else checkAttributes(tag, line, report);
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
    checkAttributes(tag, line, report);
    const misplaced = TOP_LEVEL.has(tag.name) ? null : placement(parent, entry);
    if (misplaced) {
      report(line, misplaced);
      skipping = 1; // what it holds is never reached either
      return;
    }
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
    // A closing tag for an outer element first closes the inner ones, then fails: the
    // first of those closed at its position is the element left open.
    const at = `${parser.line}:${parser.column}`;
    if (!implicit || implicit.at !== at) implicit = { entry, at };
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
    const open = stack[stack.length - 1];
    const reason = xmlReason(error);
    if (/^unexpected close tag/.test(reason)) {
      const leftOpen = implicit && implicit.at === `${parser.line}:${parser.column}` ? implicit.entry : null;
      if (leftOpen) {
        report(line, `XML error: <${leftOpen.name}> opened on line ${leftOpen.line} is not closed (this closing tag closes ` +
          'an element around it): the engine uses only the elements before it');
      } else {
        report(line, `XML error: this closing tag matches no open element${open ? ` (<${open.name}>, opened on line ${open.line}, is)` : ''}` +
          ': the engine uses only the elements before it');
      }
    } else if (open && /^unclosed tag/.test(reason)) {
      report(open.line, `XML error: <${open.name}> opened here is never closed (the file ends on line ${line}): ` +
        'the engine uses only the elements before the end');
    } else {
      report(line, `XML error (${reason}): the engine uses only the elements before it`);
    }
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

// Attributes the element's node does not read, with the nearest one it does read.
function checkAttributes(tag, line, report) {
  const known = ELEMENT_TABLE.get(tag.name);
  for (const name of Object.keys(tag.attributes)) {
    if (known.includes(name)) continue;
    let near = null;
    let best = 3;
    for (const candidate of known) {
      const d = distance(name.toLowerCase(), candidate);
      if (d < best) {
        near = candidate;
        best = d;
      }
    }
    report(line, `<${tag.name}> does not read the attribute ${quote(name)}${near ? ` (did you mean ${quote(near)}?)` : ''}: ` +
      'it has no effect');
  }
}

// What the engine does with an element of the table in its place: null when it is played
// or used there, otherwise why it is skipped or never reached. `parent.children` already
// holds the element; `parent.state` keeps what the walk of the parent has passed.
function placement(parent, entry) {
  const { name } = entry;
  const where = parent.name;
  const state = parent.state ??= {};
  const tag = `<${name}>`;
  if (MEDIA.has(name) && where !== 'cast') {
    return `${tag} outside the cast is not a cast member and is never shown: show a member with <act id="...">`;
  }
  switch (where) {
    case 'document':
      return `${tag} directly in <document> is never played: only the first <scene> is`;
    case 'cast':
      return MEDIA.has(name) ? null : `${tag} in <cast> is not a cast member: it is never used`;
    case 'scene':
      if (name === 'action' || name === 'actionrandom') return null;
      if (name === 'act') return `${tag} directly in <scene> is handed out again at every step: the lesson never gets past it (put it in an <action>)`;
      if (name === 'input') return `${tag} directly in <scene> shows only its first node and is passed: its question never waits for an answer (put it in an <action>)`;
      return misplacedInAction(tag, name, 'scene');
    case 'action':
      if (name === 'act' || name === 'input') return null;
      if (name === 'action') return `${tag} inside an <action> is never played: only its start marker is handed out, and it is not numbered`;
      if (name === 'actionrandom') return `${tag} inside an <action> never draws: it is passed over`;
      return misplacedInAction(tag, name, 'action');
    case 'actionrandom':
      if (name === 'action' || name === 'actionrandom') return null;
      if (name === 'act') return `${tag} directly in <actionrandom> is handed out again at every step until the learner moves on (put it in an <action>)`;
      return `${tag} in <actionrandom> is not an action: the group plays only actions`;
    case 'input':
      if (name === 'act') {
        return state.promptEnd ? `${tag} comes after <${state.promptEnd.name}> (line ${state.promptEnd.line}): the prompt ends at the ` +
          "input's first child that is not an act, so it is never played" : null;
      }
      state.promptEnd ??= entry;
      if (name === 'switch' || name === 'noinput' || name === 'onmaxcount') {
        if (state[name]) return `a second ${tag} in the input: only the first (line ${state[name]}) is used`;
        state[name] = entry.line;
        return null;
      }
      if (name === 'case' || name === 'default') return `${tag} directly in <input> is never chosen: it belongs in the <switch>`;
      if (MARKERS.has(name)) return null; // it ends the prompt, which the acts after it are told
      return `${tag} in <input> is never played: an input holds its prompt acts, a <switch>, <noinput> and <onmaxcount>`;
    case 'switch':
      if (name === 'case') return null;
      if (name === 'default') {
        if (state.default) return `a second <default> in the switch: only the first (line ${state.default}) is chosen`;
        state.default = entry.line;
        return null;
      }
      if (name === 'noinput' || name === 'onmaxcount') return `${tag} inside <switch> is never chosen: it belongs directly in the <input>`;
      return `${tag} in <switch> is never used: a switch holds only cases and a default`;
    case 'case': case 'default': case 'noinput': case 'onmaxcount':
      if (state.marker) {
        return `${tag} comes after <${state.marker.name}> (line ${state.marker.line}): the branch stops there, so it is never reached`;
      }
      if (name === 'rewind' || name === 'endinput') state.marker = entry;
      if (name === 'act' || MARKERS.has(name)) return null;
      return `${tag} in <${where}> is passed over: a branch plays only its acts, up to a <rewind> or <endinput>`;
    default:
      // acts, markers, media and the ptgrade: the engine never looks at their children
      return `${tag} inside <${where}> is never used: the engine does not look inside <${where}>`;
  }
}

// A branch, a switch or a marker outside an input, or anything else in an action's place.
function misplacedInAction(tag, name, where) {
  if (name === 'switch') return `${tag} outside an <input> is not asked for an answer: the step plays only the first act of its first case`;
  if (BRANCHES.has(name)) return `${tag} outside an <input> is not an answer branch: the step plays only its first act`;
  return `${tag} directly in <${where}> has no effect: it is passed over`;
}

function xmlReason(error) {
  return String(error.message).replace(/^(?:[^:]*:)?\d+:\d+: /, "");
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
  const usage = 'usage: check-lesson LESSON.xml ...\n' +
    'Lists, as FILE:LINE: MESSAGE, what the engine skips, never reaches or cannot resolve in each lesson.\n' +
    'exit codes: 0 every file is clean, 1 something was found, 2 a file could not be checked (the worst of all files)';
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
  for (const file of args.positionals) result = Math.max(result, checkFile(file));
  return result;
}

// Checks one file and prints what it found; returns its exit code.
function checkFile(file) {
  const fail = (message) => {
    console.error(`check-lesson: ${file}: ${message}`);
    return 2;
  };
  let bytes;
  try {
    const stat = fs.statSync(file);
    if (stat.isDirectory()) return fail('a folder, not a lesson file');
    if (!stat.isFile()) return fail('not a regular file');
    bytes = fs.readFileSync(file);
  } catch (error) {
    const reasons = { ENOENT: 'no such file', EACCES: 'not readable (permission denied)', EISDIR: 'a folder, not a lesson file' };
    return fail(reasons[error.code] || `cannot be read (${error.code || error.message})`);
  }
  if (isProtectedBytes(bytes)) {
    return fail('a protected lesson: decrypt it first (lesson-protect decrypt)');
  }
  const { problems, fatal } = checkLesson(bytes.toString('utf8'));
  if (fatal) return fail(fatal);
  for (const { line, message } of problems) console.log(`${path.normalize(file)}:${line}: ${message}`);
  return problems.length > 0 ? 1 : 0;
}

module.exports = { checkLesson, ELEMENTS, ELEMENT_TABLE, MEDIA, BRANCHES };

if (require.main === module) process.exitCode = main(process.argv.slice(2));
