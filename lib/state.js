// Reads the header of a saved lesson state (mirelo's SaveState text) without the add-on:
// its version, the lesson's fingerprint, whether the lesson was started and the node
// handed out last. Kept to node 6's syntax: applications load it too.
'use strict';

// FNV-1a over the text's bytes in 32 bits, as the state's last line carries it.
function check32(text) {
  var hash = 0x811c9dc5;
  for (var i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash >>> 0;
}

function hex8(value) {
  var text = value.toString(16);
  while (text.length < 8) text = '0' + text;
  return text;
}

var kWhole = /^(0|-?[1-9][0-9]{0,9})$/;

// { version, fingerprint, started, lastNode } for a state text, null for anything else
// (not a text, not ASCII, a broken or missing line, a check that does not match).
function parseState(text) {
  if (typeof text !== 'string' || !/^[\x20-\x7e\n]*$/.test(text)) return null;
  if (text.length === 0 || text.charAt(text.length - 1) !== '\n') return null;
  var endAt = text.lastIndexOf('\n', text.length - 2) + 1;
  var end = /^end ([0-9a-f]{8})\n$/.exec(text.slice(endAt));
  if (end === null || hex8(check32(text.slice(0, endAt))) !== end[1]) return null;
  var lines = text.slice(0, endAt).split('\n');
  lines.pop();
  if (lines.length < 5) return null;
  var version = /^mirelo-state ([1-9][0-9]{0,8})$/.exec(lines[0]);
  var fingerprint = /^fingerprint ([0-9a-f]{16})$/.exec(lines[1]);
  var started = /^started ([01])$/.exec(lines[2]);
  var last = /^last (-1|0|[1-9][0-9]{0,9})$/.exec(lines[3]);
  if (version === null || fingerprint === null || started === null || last === null) return null;
  var fields = lines[3 + 1].split(' ');
  if (fields[0] !== 'document') return null;
  for (var i = 1; i < fields.length; i++) {
    if (!kWhole.test(fields[i])) return null;
  }
  return {
    version: Number(version[1]),
    fingerprint: fingerprint[1],
    started: started[1] === '1',
    lastNode: Number(last[1]),
  };
}

// The number of the node handed out last, read at its place: for texts the engine has just
// written, unchecked, so cheap enough for every step; null when there is no such line.
function lastNodeOf(text) {
  var at = text.indexOf('\nlast ');
  return at < 0 ? null : parseInt(text.slice(at + 6, text.indexOf('\n', at + 6)), 10);
}

// A state text made of `body`, every line but the last: the check line added.
function withCheck(body) {
  return body + 'end ' + hex8(check32(body)) + '\n';
}

// The layout of the lines after the header: the document's placement score, then one line
// for each node whose play state is not what loading gives it, "node N TYPE" and its
// fields. Each field has its name and what it holds (as docs/state.md's table says it);
// a random group's line goes on with the entries it drew.
function field(name, holds) {
  return { name: name, holds: holds };
}
var kCursor = field('cursor', 'cursor');
var kClickCount = field('clickCount', 'click count');
var kInputMark = field('inputMark', 'input mark');
var kLastAction = field('lastAction', 'last-action flag');

var DOCUMENT_FIELDS = [
  field('action', 'the current action\'s number'),
  field('wrong', 'the wrong answers of the current level'),
  field('right', 'the right answers of the current level'),
  field('stopped', '1 when the test has stopped'),
];

var NODE_LAYOUT = {
  10: { node: 'scene', fields: [kCursor, kClickCount, kInputMark] },
  11: { node: 'action', fields: [kCursor, kLastAction, kClickCount, kInputMark] },
  12: {
    node: 'random group',
    fields: [kCursor, kLastAction, field('drawnCount', 'number of drawn entries')],
    rest: field('drawn', 'then each entry (child positions in play order)'),
  },
  13: {
    node: 'act',
    fields: [field('clickCount', 'click count (feedback hand-outs)'), field('inputMark', 'input mark (`inputact`)')],
  },
  16: {
    node: 'input',
    fields: [kCursor, field('answered', 'answered flag'), field('branch', 'the number of the branch it plays (-1 none)'),
      field('answerCount', 'answer count'), kClickCount, kInputMark],
  },
  17: { node: 'noinput', fields: [kCursor] },
  20: { node: 'onmaxcount', fields: [kCursor] },
  22: { node: 'switch', fields: [kCursor] },
  23: { node: 'case', fields: [kCursor] },
  24: { node: 'default', fields: [kCursor] },
};

// Where each named field of a node type stands among the numbers after "node N TYPE"
// (from 0): FIELD_AT[16].branch is 2.
var FIELD_AT = {};
Object.keys(NODE_LAYOUT).forEach(function (type) {
  var at = {};
  NODE_LAYOUT[type].fields.forEach(function (f, i) { at[f.name] = i; });
  FIELD_AT[type] = at;
});

// The numbers of a "node" line: { node, type, fields: { name: value }, drawn } (drawn only
// for a random group); null for a line that is not one of a known type.
function readNodeLine(line) {
  var parts = line.split(' ');
  if (parts[0] !== 'node' || parts.length < 3) return null;
  var layout = NODE_LAYOUT[parts[2]];
  if (layout === undefined) return null;
  var numbers = parts.slice(3).map(Number);
  var fields = {};
  layout.fields.forEach(function (f, i) { fields[f.name] = numbers[i]; });
  var record = { node: Number(parts[1]), type: Number(parts[2]), fields: fields };
  if (layout.rest) record[layout.rest.name] = numbers.slice(layout.fields.length);
  return record;
}

// The named fields of node `number`'s line, of type `type`, in a text the engine has just
// written, read at its place (unchecked: cheap enough for every answer); null when the
// node has no line of that type, which is its state as loaded.
function nodeFields(text, number, type) {
  var prefix = '\nnode ' + number + ' ' + type + ' ';
  var at = text.indexOf(prefix);
  if (at < 0) return null;
  var end = text.indexOf('\n', at + 1);
  return readNodeLine(text.slice(at + 1, end < 0 ? text.length : end)).fields;
}

module.exports = {
  parseState: parseState,
  check32: check32,
  lastNodeOf: lastNodeOf,
  withCheck: withCheck,
  DOCUMENT_FIELDS: DOCUMENT_FIELDS,
  NODE_LAYOUT: NODE_LAYOUT,
  FIELD_AT: FIELD_AT,
  readNodeLine: readNodeLine,
  nodeFields: nodeFields,
};
