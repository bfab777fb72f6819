// Saved states as the lesson explorer keeps them: each state in a canonical form that
// leaves out what no later step can show (the input mark of an act that is always marked
// anew before it is shown, click counts of acts that show none and beyond their cycle,
// tries beyond maxcount, answer counts that nothing reads), with its check made again.
// Two states that play on alike then have the same text, so a question asked again and
// again comes back to the same state; and restoring the canonical text keeps a state as
// small as what still matters, however long the path that led to it.
'use strict';
const { parseState, check32 } = require('../../lib/state.js');

// The preorder index of the node a state handed out last; -1 for none or unknown. The
// explorer reads only texts the engine has just written, so the header line is read at
// its place rather than the whole text checked.
function lastNode(text) {
  const at = text.indexOf('\nlast ');
  if (at < 0) {
    const state = parseState(text);
    return state ? state.lastNode : -1;
  }
  return parseInt(text.slice(at + 6, text.indexOf('\n', at + 6)), 10);
}

const atoi = (text) => parseInt(text, 10) || 0;

// The click count an act shows: none without "count", else the feedback hand-outs counted
// round its "maxcount" (2 when not set).
function clickCycle(element) {
  if (element.name !== 'act' || atoi(element.attributes.count) <= 0) return 0;
  return atoi(element.attributes.maxcount) > 0 ? atoi(element.attributes.maxcount) : 2;
}

// Whether an act can be shown with the input mark it was left with: an input marks every
// act it hands out, and an act handed out on its own is unmarked first; only a branch
// walked outside an input (in an action, or its switch) hands its acts out as they are.
function markShows(element) {
  const branch = element.parentElement;
  if (element.name !== 'act' || !branch || !['case', 'default', 'noinput', 'onmaxcount'].includes(branch.name)) return false;
  const holder = branch.parentElement;
  if (!holder || holder.name === 'input') return false;
  return !(holder.name === 'switch' && holder.parentElement && holder.parentElement.name === 'input');
}

function hex8(value) {
  return (value >>> 0).toString(16).padStart(8, '0');
}

// What a node line holds, per type, in a freshly loaded lesson.
const FRESH = { 10: '-1 0 0', 11: '-1 0 0 0', 13: '0 0', 16: '-1 0 -1 0 0 0' };

// Answers canonical(text) for a lesson model: the canonical form of a SaveState text
// without its check line, which is what states are compared by (withCheck makes it a
// state text again).
function canonicalMaker(model) {
  const cycles = model.nodes.map(clickCycle);
  const marks = model.nodes.map(markShows);
  const maxcounts = model.nodes.map((e) => (e.name === 'input' ? Math.max(0, atoi(e.attributes.maxcount)) : 0));
  // Without a ptgrade the document's counts change nothing; with one, only the wrong
  // answers can stop the test (the right ones are only counted).
  const scored = model.ptgrade !== null;
  return (text) => {
    let body = '';
    for (let pos = 0; pos < text.length;) {
      let end = text.indexOf('\n', pos);
      if (end < 0) end = text.length;
      if (text.startsWith('node ', pos)) {
        const f = text.slice(pos, end).split(' ');
        const n = Number(f[1]);
        const type = f[2];
        let rest = null;
        if (type === '13') {
          // click count, input mark
          const cycle = cycles[n];
          const feedback = Number(f[3]);
          rest = `${cycle > 0 && feedback > 0 ? ((feedback - 1) % cycle) + 1 : 0} ${marks[n] ? f[4] : '0'}`;
        } else if (type === '16') {
          // cursor, answered, branch, answer count, click count, input mark: an input is
          // never shown as an act, and its branch is read only once it is answered
          const max = maxcounts[n];
          rest = `${f[3]} ${f[4]} ${f[4] === '1' ? f[5] : '-1'} ${max > 0 ? Math.min(Number(f[6]), max) : 0} 0 0`;
        } else if (type === '11') {
          rest = `${f[3]} ${f[4]} 0 0`; // cursor, last-action flag; an action is never shown as an act
        } else if (type === '10') {
          rest = `${f[3]} 0 0`;
        }
        if (rest === null) body += text.slice(pos, end + 1);
        else if (rest !== FRESH[type]) body += `node ${n} ${type} ${rest}\n`;
      } else if (text.startsWith('document ', pos)) {
        const f = text.slice(pos, end).split(' ');
        body += scored ? `document ${f[1]} ${f[2]} 0 ${f[4]}\n` : 'document 0 0 0 0\n';
      } else if (text.startsWith('end ', pos)) {
        break;
      } else {
        body += text.slice(pos, end + 1);
      }
      pos = end + 1;
    }
    return body;
  };
}

// A canonical form made a state text that RestoreState takes: its check line added.
function withCheck(body) {
  return `${body}end ${hex8(check32(body))}\n`;
}

module.exports = { lastNode, canonicalMaker, withCheck };
