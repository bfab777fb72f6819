// The state layout lib/state.js describes (node type -> named fields) is the one
// docs/state.md's table gives, and the one the engine writes: every node line of every
// state saved while the sample lessons and random ones play names a node of its type's
// element, with as many numbers as the layout has fields, and reads back by name.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon, tempDir } = require('./helpers');
const { sampleAndRandomLessons } = require('./random-lessons');
const { readLesson } = require('../../tools/lib/lesson-reader.js');
const state = require('../../lib/state.js');

const root = path.join(__dirname, '..', '..');
const examples = path.join(root, 'examples');
// The element each layout's node stands for.
const ELEMENT = { 'random group': 'actionrandom' };

test('the layout is docs/state.md\'s table of node fields', () => {
  const doc = fs.readFileSync(path.join(root, 'docs', 'state.md'), 'utf8');
  const table = doc.slice(doc.indexOf('| type | node | fields |'));
  const rows = table.split('\n').slice(2).filter((l) => l.startsWith('| ')).map((l) => l.split(' | ').map((c) => c.replace(/^\| | \|$/g, '')));
  const documented = new Set();
  for (const [types, nodes, fields] of rows) {
    const names = nodes.split(', ');
    types.split(', ').forEach((type, i) => {
      documented.add(type);
      const layout = state.NODE_LAYOUT[type];
      assert.ok(layout, `type ${type}`);
      assert.equal(layout.node, names[i], `type ${type}`);
      const holds = layout.fields.map((f) => f.holds).concat(layout.rest ? [layout.rest.holds] : []);
      assert.equal(holds.join(', '), fields, `type ${type}`);
    });
  }
  assert.deepEqual([...documented].sort(), Object.keys(state.NODE_LAYOUT).sort());
  // The document line's fields, as its row names them by letter.
  assert.equal(/\| `document ([A-Z ]+)` \|/.exec(doc)[1].split(' ').length, state.DOCUMENT_FIELDS.length);
});

// Every state saved after each step of a play answering in turn with `answers`.
function statesOf(mirelo, file, answers) {
  const texts = [];
  let json = null;
  const take = (id, text) => {
    json = text;
  };
  if (mirelo.Load(file) !== 0) return texts;
  texts.push(mirelo.SaveState());
  mirelo.Start(take);
  for (let i = 0, asked = 0; i < 500 && json !== null && json !== '<null>'; i++) {
    if (json.includes('"input" : "true"')) {
      if (asked % 4 === 3) mirelo.Notify('SetNoInput', '');
      else mirelo.Notify('SetInput', answers[asked % answers.length]);
      asked += 1;
    }
    if (/"type" : "(right|wrong)"/.test(json)) mirelo.Notify('ActionRight', '');
    texts.push(mirelo.SaveState());
    json = null;
    mirelo.PlayNext(take);
  }
  mirelo.Clear();
  return texts;
}

test('every node line the engine writes fits the layout and reads back by name', () => {
  const mirelo = loadAddon('mirelo');
  const files = sampleAndRandomLessons(examples, tempDir(), 5, 30);
  const typesSeen = new Set();
  for (const file of files) {
    const nodes = readLesson(fs.readFileSync(file, 'utf8')).nodes;
    for (const answers of [['yes', 'pear', '5'], ['no', 'apple', 'go', '']]) {
      for (const text of statesOf(mirelo, file, answers)) {
        const lines = text.split('\n');
        const documentLine = lines.find((l) => l.startsWith('document '));
        assert.equal(documentLine.split(' ').length - 1, state.DOCUMENT_FIELDS.length, documentLine);
        for (const line of lines.filter((l) => l.startsWith('node '))) {
          const [, number, type, ...numbers] = line.split(' ');
          const layout = state.NODE_LAYOUT[type];
          assert.ok(layout, `${file}: ${line}: a type the layout has`);
          typesSeen.add(type);
          assert.equal(nodes[number].name, ELEMENT[layout.node] || layout.node, `${file}: ${line}`);
          const record = state.readNodeLine(line);
          const count = layout.fields.length + (layout.rest ? record.fields.drawnCount : 0);
          assert.equal(numbers.length, count, `${file}: ${line}`);
          assert.deepEqual(state.nodeFields(text, Number(number), Number(type)), record.fields);
          layout.fields.forEach((f, i) => assert.equal(record.fields[f.name], Number(numbers[i]), `${line}: ${f.name}`));
        }
      }
    }
  }
  // The plays wrote lines of every type but the switch (whose cursor these lessons leave
  // as loaded): the scene, actions, random groups, acts, inputs and each kind of branch.
  for (const type of ['10', '11', '12', '13', '16', '17', '20', '23', '24']) assert.ok(typesSeen.has(type), `a line of type ${type}`);
});

test('the check, the check line made again and the last node read in place', () => {
  // FNV-1a's own test vectors in 32 bits.
  for (const [text, hash] of [['', 0x811c9dc5], ['a', 0xe40c292c], ['foobar', 0xbf9cf968]]) assert.equal(state.check32(text), hash, text);
  const mirelo = loadAddon('mirelo');
  mirelo.Load(path.join(examples, 'first-lesson.xml'));
  const loaded = mirelo.SaveState();
  mirelo.Start(() => {});
  const text = mirelo.SaveState();
  mirelo.Clear();
  for (const saved of [loaded, text]) {
    const body = saved.slice(0, saved.lastIndexOf('end '));
    assert.equal(state.withCheck(body), saved);
    assert.equal(state.lastNodeOf(saved), state.parseState(saved).lastNode);
    // A body with another check line is no state; the check made again makes it one.
    const other = body.replace(/^last (-?\d+)$/m, (line, n) => `last ${n === '-1' ? 0 : -1}`);
    assert.equal(state.parseState(other + saved.slice(body.length)), null);
    assert.notEqual(state.parseState(state.withCheck(other)), null);
  }
  assert.ok(state.lastNodeOf(text) > 0);
  assert.equal(state.lastNodeOf('mirelo-state 1\n'), null);
});
