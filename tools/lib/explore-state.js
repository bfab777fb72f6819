// Saved states as the lesson explorer compares them: the last node a state names, and a
// key that is equal for two states that play on alike. The key leaves out what no later
// step can show (an act's input mark, counts that only grow without effect), so that a
// question asked again and again comes back to the same state instead of a new one each
// time; the state text itself is what is restored.
'use strict';
const { parseState } = require('../../lib/state.js');

// The preorder index of the node a state handed out last; -1 for none or unknown.
function lastNode(text) {
  const state = parseState(text);
  return state ? state.lastNode : -1;
}

const TYPE = { scene: '10', action: '11', act: '13', input: '16' };
// What a node line of these types holds in a freshly loaded lesson, once made into a key.
const FRESH = { 10: '-1', 11: '-1 0', 13: '', 16: '-1 0 -1 0' };

// The click count an act shows: none without "count", else the feedback hand-outs counted
// round its "maxcount" (2 when not set).
function clickCycle(element) {
  const count = parseInt(element && element.attributes.count, 10) || 0;
  if (count <= 0) return 0;
  return parseInt(element.attributes.maxcount, 10) > 0 ? parseInt(element.attributes.maxcount, 10) : 2;
}

// Answers key(text) for a lesson model.
function keyMaker(model) {
  const cycles = model.nodes.map(clickCycle);
  const maxcounts = model.nodes.map((e) => (e.name === 'input' ? Math.max(0, parseInt(e.attributes.maxcount, 10) || 0) : 0));
  // Without a ptgrade the document's counts change nothing; with one, only the wrong
  // answers can stop the test.
  const scored = model.ptgrade !== null && model.scene !== null;
  return (text) => {
    const lines = text.split('\n');
    const out = [];
    for (let i = 0; i < lines.length; i++) {
      const line = lines[i];
      if (line.startsWith('node ')) {
        const fields = line.split(' ');
        const n = Number(fields[1]);
        const type = fields[2];
        let rest;
        if (type === TYPE.act) {
          // click count, input mark: only the click count shows, and only round its cycle
          const cycle = cycles[n];
          const feedback = Number(fields[3]);
          rest = cycle > 0 && feedback > 0 ? String(((feedback - 1) % cycle) + 1) : '';
        } else if (type === TYPE.input) {
          // cursor, answered, branch, answer count, click count, input mark
          const answered = fields[4];
          const max = maxcounts[n];
          const count = max > 0 ? Math.min(Number(fields[6]), max) : 0;
          rest = `${fields[3]} ${answered} ${answered === '1' ? fields[5] : '-1'} ${count}`;
        } else if (type === TYPE.action) {
          rest = `${fields[3]} ${fields[4]}`; // cursor, last-action flag; never shown as an act
        } else if (type === TYPE.scene) {
          rest = fields[3];
        } else {
          out.push(line);
          continue;
        }
        if (rest !== FRESH[type]) out.push(`node ${n} ${type} ${rest}`);
      } else if (line.startsWith('document ')) {
        const fields = line.split(' ');
        out.push(scored ? `document ${fields[1]} ${fields[2]} ${fields[4]}` : 'document');
      } else if (!line.startsWith('end ')) {
        out.push(line);
      }
    }
    return out.join('\n');
  };
}

module.exports = { lastNode, keyMaker };
