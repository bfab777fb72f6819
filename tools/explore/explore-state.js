// Saved states as the lesson explorer keeps them: each state in a canonical form that
// leaves out what no later step can show (the input mark of an act that is always marked
// anew before it is shown, click counts of acts that show none and beyond their cycle,
// tries beyond maxcount, answer counts that nothing reads), with its check made again.
// Two states that play on alike then have the same text, so a question asked again and
// again comes back to the same state; and restoring the canonical text keeps a state as
// small as what still matters, however long the path that led to it.
'use strict';
const { lastNodeOf, withCheck, NODE_LAYOUT, FIELD_AT } = require('../../lib/state.js');

// The node types whose lines the canonical form rewrites, and where their fields stand.
const typeOf = (name) => Number(Object.keys(NODE_LAYOUT).find((type) => NODE_LAYOUT[type].node === name));
const TYPE_FIELDS = {};
for (const name of ['scene', 'action', 'act', 'input']) TYPE_FIELDS[name] = { type: typeOf(name), ...FIELD_AT[typeOf(name)] };

// The preorder index of the node a state handed out last; -1 for none or unknown. The
// explorer reads only texts the engine has just written, so the header line is read at
// its place rather than the whole text checked.
function lastNode(text) {
  const number = lastNodeOf(text);
  return number === null ? -1 : number;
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
  // The text is read in place, field by field: this runs for every move tried.
  let at = 0;
  const field = (text) => {
    let c = text.charCodeAt(at);
    const negative = c === 45;
    if (negative) c = text.charCodeAt(++at);
    let value = 0;
    while (c >= 48 && c <= 57) {
      value = value * 10 + (c - 48);
      c = text.charCodeAt(++at);
    }
    at += 1; // the blank or line end after it
    return negative ? -value : value;
  };
  // The numbers of the line being read, after "node N TYPE".
  const numbers = [];
  const readNumbers = (text) => {
    numbers.length = 0;
    while (at < text.length && text.charCodeAt(at - 1) !== 10) numbers.push(field(text));
  };
  const { scene, action, act, input } = TYPE_FIELDS;
  return (text) => {
    const documentAt = text.indexOf('\ndocument ') + 1;
    if (documentAt === 0) return text;
    let body = text.slice(0, documentAt);
    at = documentAt + 9;
    const current = field(text);
    const wrong = field(text);
    field(text);
    const stopped = field(text);
    body += scored ? `document ${current} ${wrong} 0 ${stopped}\n` : 'document 0 0 0 0\n';
    while (text.startsWith('node ', at)) {
      const start = at;
      at += 5;
      const n = field(text);
      const type = field(text);
      let rest;
      if (type === act.type) {
        // the click count within its cycle, the input mark where it can show
        readNumbers(text);
        const feedback = numbers[act.clickCount];
        const mark = numbers[act.inputMark];
        const cycle = cycles[n];
        const count = cycle > 0 && feedback > 0 ? ((feedback - 1) % cycle) + 1 : 0;
        const shown = marks[n] ? mark : 0;
        rest = count !== 0 || shown !== 0 ? `${count} ${shown}` : null;
      } else if (type === input.type) {
        // an input is never shown as an act, and its branch is read only once it is
        // answered; tries beyond maxcount count as maxcount
        readNumbers(text);
        const cursor = numbers[input.cursor];
        const answered = numbers[input.answered];
        const max = maxcounts[n];
        const kept = max > 0 ? Math.min(numbers[input.answerCount], max) : 0;
        rest = cursor !== -1 || answered !== 0 || kept !== 0
          ? `${cursor} ${answered} ${answered === 1 ? numbers[input.branch] : -1} ${kept} 0 0` : null;
      } else if (type === action.type) {
        // an action is never shown as an act
        readNumbers(text);
        const cursor = numbers[action.cursor];
        const last = numbers[action.lastAction];
        rest = cursor !== -1 || last !== 0 ? `${cursor} ${last} 0 0` : null;
      } else if (type === scene.type) {
        readNumbers(text);
        const cursor = numbers[scene.cursor];
        rest = cursor !== -1 ? `${cursor} 0 0` : null;
      }
      const end = text.indexOf('\n', start) + 1;
      if (rest === undefined) body += text.slice(start, end);
      else if (rest !== null) body += `node ${n} ${type} ${rest}\n`;
      at = end;
    }
    return body;
  };
}

// A state text without its check line, as it is.
function body(text) {
  return text.slice(0, text.lastIndexOf('\nend ') + 1);
}

module.exports = { lastNode, canonicalMaker, body, withCheck };
