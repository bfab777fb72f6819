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

module.exports = { parseState: parseState, check32: check32, lastNodeOf: lastNodeOf, withCheck: withCheck };
