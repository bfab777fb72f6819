// The tools' lesson reader is the engine's loader: the same files refused, the same part of
// a malformed file kept, the nodes in the loader's order, its action count, and every
// element placed in the text (UTF-16 columns) where an editor needs it.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon, writeTemp } = require('./helpers');
const { readLesson, visit, castOf, elementAt, rangesOf } = require('../../tools/lib/lesson-reader.js');

const HEAD = '<?xml version="1.0"?>\n<document><cast><txt id="t" text="x"/></cast><scene>\n';
const TAIL = '\n</scene></document>\n';
const nest = (name, levels) => `${`<${name}>`.repeat(levels)}${`</${name}>`.repeat(levels)}`;

// Lessons the engine loads in part or refuses: the reader's count of actions, or its
// refusal, must be the engine's.
const engineCases = [
  ['well formed', `${HEAD}<action id="a1"/><action id="a2"/>${TAIL}`],
  ['unknown element with actions inside', `${HEAD}<Action><action id="x"/></Action><action id="a"/>${TAIL}`],
  ['a closing tag for the wrong element', `${HEAD}<action id="a1"><act id="t"></action><action id="a2"/>${TAIL}`],
  ['a repeated attribute', `${HEAD}<action id="a1"><act id="t" id="u"/></action><action id="a2"/>${TAIL}`],
  ['a malformed attribute', `${HEAD}<action id="a1" "x"><act id="t"/></action><action id="a2"/>${TAIL}`],
  ['a bare ampersand, read past', `${HEAD}<action id="a1"/> fish & chips <action id="a2"/>${TAIL}`],
  ['an undefined entity, read past', `${HEAD}<action id="a1" x="&nbsp;"/><action id="a2"/>${TAIL}`],
  ['an unquoted value, read past', `${HEAD}<action id=a1></action><action id="a2"/>${TAIL}`],
  ['a control character, read past', `${HEAD}<action id="a1"/>\u0001<action id="a2"/>${TAIL}`],
  ['cut off inside a start tag', `${HEAD}<action id="a1"/><action id="a2" x="1`],
  ['cut off after an element', `${HEAD}<action id="a1"/><action id="a2">`],
  ['ends at a zero byte', `${HEAD}<action id="a1"/>${TAIL}\0<action id="a2"/>`],
  ['root is not document', '<scene><action/></scene>'],
  ['text before the root', 'hello <document><scene><action/></scene></document>'],
  ['nothing but a declaration', '<?xml version="1.0"?>\n'],
  ['nested to the limit', `${HEAD}<action id="a">${nest('control', 252)}</action>${TAIL}`],
  ['nested past the limit', `${HEAD}<action id="a">${nest('control', 253)}</action>${TAIL}`],
  ['nested past the limit inside an unknown element', `${HEAD}<note>${nest('x', 300)}</note>${TAIL}`],
  ['nested past the limit after the parser stops', `${HEAD}<action id="a"></act>${nest('control', 300)}${TAIL}`],
  ['an unquoted value ends at a slash', `${HEAD}<action id="a1"><act id=t/></action><action id="a2"/>${TAIL}`],
  ['an unquoted value runs into the next attribute', '<document><cast><txt x= id="t" text="a"/></cast><scene><action/></scene></document>'],
  ['a processing instruction ends at its first ">"', `${HEAD}<?>\n<action id="a1"/><!x><action id="a2"/>${TAIL}`],
  ['"<" before a blank swallows text up to the next ">"', `${HEAD}<action id="a1"/> a < b </action><action id="a2"/>${TAIL}`],
  ['a numeric reference without digits', `${HEAD}<action id="a1" x="&#65 b"/><action id="a2"/>${TAIL}`],
  ['markup and a byte-order mark before the root', '\uFEFF<!-- c --><?pi x?><![CDATA[x]]><document><scene><action/></scene></document>'],
  ['an internal DOCTYPE subset', '<!DOCTYPE document [ <!ENTITY a "x"> ]>\n<document><scene><action/></scene></document>'],
  ['a declaration attribute without a value', '<?xml version="1.0" standalone?>\n<document><scene><action/></scene></document>'],
  ['a file ending right after an element name', `${HEAD}<action id="a1"/></scene><act`],
  ['a random group', `${HEAD}<actionrandom need="4"><action/><action/><action/><action/><action/></actionrandom>${TAIL}`],
];

test('the reader keeps and refuses what the engine keeps and refuses, and counts as it counts', async (t) => {
  const mirelo = loadAddon('mirelo');
  for (const [name, text] of engineCases) {
    await t.test(name, () => {
      const lesson = readLesson(text);
      const loaded = mirelo.Load(writeTemp('lesson.xml', text));
      assert.equal(lesson.refused === null, loaded === 0, `refused: ${JSON.stringify(lesson.refused)}, Load ${loaded}`);
      if (loaded !== 0) return;
      assert.equal(lesson.engine.actions, mirelo.Notify('GetActionCount', ''));
      assert.equal(lesson.nodes.length, lesson.engine.nodeCount);
    });
  }
});

test('a reading that hands its memory back to the system answers the same', () => {
  const mirelo = loadAddon('mirelo');
  for (const [name, text] of engineCases) {
    const file = writeTemp('lesson.xml', text);
    assert.deepEqual(mirelo.ReadLesson(text, false, true), mirelo.ReadLesson(text), name);
    assert.deepEqual(mirelo.ReadLesson(file, true, true), mirelo.ReadLesson(file, true), name);
  }
});

test('columns are UTF-16 units, and values are what the engine reads', () => {
  const text = '<document>\n\t<cast>\u{1F600}<txt id="a" text="R&D &lt;b&#0;c" role="x\ty"/></cast><scene><action/></scene></document>';
  const lesson = readLesson(text);
  const txt = lesson.elements.find((e) => e.name === 'txt');
  assert.equal(text.slice(txt.start, txt.start + 4), '<txt');
  assert.deepEqual([txt.line, txt.column], [2, 9]);
  assert.deepEqual(Object.assign({}, txt.attributes), { id: 'a', text: 'RD <b', role: 'x\ty' });
});

test('why the engine refuses a file', () => {
  const cases = [
    ['', 'not-xml', 1],
    ['hello', 'not-xml', 1],
    ['<?xml version="1.0"?>\n<scene/>', 'not-document', 2],
    [`${HEAD}<action>\n${nest('control', 300)}</action>${TAIL}`, 'too-deep', 4],
  ];
  for (const [text, code, line] of cases) {
    const { refused, nodes } = readLesson(text);
    assert.equal(refused.code, code, text);
    assert.equal(refused.line, line, text);
    assert.deepEqual(nodes, []);
  }
  assert.match(readLesson(cases[3][0]).refused.message, /limit of 256 levels \(<control> on line 4 is level 257; the deepest is 303\)/);
});

test('nodes are numbered in the loader\'s preorder, skipping what it skips', () => {
  const text = '<?xml version="1.0"?>\n<!-- a comment -->\n<document>\n  text\n  <cast><txt id="a"/><Txt id="b"><txt id="c"/></Txt></cast>\n' +
    '  <scene id="s"><action id="x"><act id="a"/><note><act id="hidden"/></note><input id="q"><switch>' +
    '<case value="1"/></switch></input></action></scene>\n</document>';
  const lesson = readLesson(text);
  const names = lesson.nodes.map((n) => `${n.name}${n.attributes.id ? `#${n.attributes.id}` : ''}`);
  assert.deepEqual(names, ['document', 'cast', 'txt#a', 'scene#s', 'action#x', 'act#a', 'input#q', 'switch', 'case']);
  lesson.nodes.forEach((n, i) => assert.equal(n.node, i));
  const hidden = lesson.elements.find((e) => e.attributes.id === 'hidden');
  assert.equal(hidden.node, -1);
  assert.equal(hidden.known, true);
  assert.deepEqual([...castOf(lesson).members.keys()], ['a']);
});

test('elements and attributes carry their place in the text', () => {
  const text = '<document>\r\n<cast>\r\n<txt\r\n  id="é1" text=\'a &amp; b\'/>\n</cast></document>';
  const lesson = readLesson(text);
  const txt = lesson.elements.find((e) => e.name === 'txt');
  assert.deepEqual([txt.line, txt.column], [3, 0]);
  assert.equal(text.slice(txt.start, txt.openEnd), '<txt\r\n  id="é1" text=\'a &amp; b\'/>');
  assert.equal(txt.end, txt.openEnd);
  assert.deepEqual(Object.assign({}, txt.attributes), { id: 'é1', text: 'a & b' });
  const [id, value] = rangesOf(lesson, txt);
  assert.equal(text.slice(id.start, id.end), 'id="é1"');
  assert.equal(text.slice(value.valueStart, value.valueEnd), 'a &amp; b');
  assert.deepEqual(lesson.position(value.valueStart), { line: 4, column: 16 });
  assert.equal(elementAt(lesson, value.valueStart), txt);
  assert.equal(elementAt(lesson, text.indexOf('</cast>')).name, 'cast');
  const order = [];
  visit(lesson, { open: (e) => order.push(`<${e.name}`), close: (e) => order.push(`${e.name}>`) });
  assert.deepEqual(order, ['<document', '<cast', '<txt', 'txt>', 'cast>', 'document>']);
});

test('a malformed file: the error, the element left open, and nothing read after it', () => {
  const text = `${HEAD}<action id="a1">\n<input id="q"><switch>\n<case value="x"><act id="t"/>\n</switch>\n<action id="a2"/>${TAIL}`;
  const lesson = readLesson(text);
  assert.equal(lesson.error.line, 6);
  assert.equal(lesson.error.open.name, 'case');
  assert.equal(lesson.error.open.line, 5);
  assert.equal(lesson.elements.some((e) => e.attributes.id === 'a2'), false);
  assert.equal(lesson.elements.find((e) => e.name === 'case').end, null);
});

test('each element lists as children exactly the elements whose parent it is, in order', () => {
  const cases = [
    `${HEAD}<action id="a"><act id="t"/><input id="q"><switch><case value="1"><act id="t"/><endinput/></case>` +
      `<default><rewind/></default></switch></input><Unknown><act id="t"/></Unknown></action><action/>${TAIL}`,
    `${HEAD}<action id="a"><act id="t"/><act id="t"><input>`,
    `<document>${nest('scene', 40)}<cast/></document>`,
  ];
  for (const text of cases) {
    const { elements } = readLesson(text);
    for (const e of elements) {
      const expected = elements.filter((c) => c.parent === e);
      assert.equal(e.children.length, expected.length, `${e.name} on line ${e.line}`);
      expected.forEach((c, i) => assert.equal(e.children[i], c, `${e.name} on line ${e.line}, child ${i}`));
      assert.equal(e.nameEnd, e.start + 1 + e.name.length);
    }
    // An element without attributes reads as an empty set of them.
    const bare = elements.find((e) => e.name === 'scene' || e.name === 'switch' || e.name === 'act');
    assert.deepEqual(Object.assign({}, bare.attributes), bare.name === 'act' ? { id: 't' } : {});
  }
});

test('the reader numbers nodes as the engine does: each step\'s saved last node is the element handed out', async (t) => {
  const mirelo = loadAddon('mirelo');
  const { parseState } = require('../../lib/state.js');
  const fs = require('node:fs');
  const path = require('node:path');
  const examples = path.join(__dirname, '..', '..', 'examples');
  const lessons = fs.readdirSync(examples).filter((f) => f.endsWith('.xml')).map((f) => [f, fs.readFileSync(path.join(examples, f), 'utf8')]);
  lessons.push(['unknown elements, comments and a cut',
    `<?xml version="1.0"?>\n<!-- c --><document><cast><txt id="t" text="x"/><Note><txt id="u"/></Note></cast>\n<scene id="s">` +
    '<note><action id="hidden"/></note>text<action id="a1"><act id="t"/><x/><act id="t"/></action><action id="a2"><act id="t">']);
  for (const [name, text] of lessons) {
    await t.test(name, () => {
      const lesson = readLesson(text);
      assert.equal(mirelo.Load(writeTemp('lesson.xml', text)), 0);
      let step = null;
      const take = (id) => { step = id; };
      mirelo.Start(take);
      for (let i = 0; i < 200 && step !== null; i++) {
        const { lastNode } = parseState(mirelo.SaveState());
        const element = lesson.nodes[lastNode];
        assert.ok(element, `node ${lastNode}`);
        assert.equal(element.attributes.id || '', step, `node ${lastNode} is <${element.name}> on line ${element.line}`);
        if (element.name === 'input') mirelo.Notify('SetNoInput', '');
        if (element.name === 'scene') break;
        step = null;
        mirelo.PlayNext(take);
      }
    });
  }
});

test('reading a changed lesson again gives what reading it whole gives', () => {
  const fs = require('node:fs');
  const path = require('node:path');
  const { updateLesson } = require('../../tools/lib/lesson-reader.js');
  // Everything the reader says about a lesson, with elements named by their index.
  const summary = (lesson) => {
    const index = new Map(lesson.elements.map((e, i) => [e, i]));
    return {
      elements: lesson.elements.map((e) => [e.name, { ...e.attributes }, e.line, e.column, e.start, e.nameEnd, e.openEnd, e.end,
        e.selfClosing, e.depth, e.known, e.node, e.type, e.parent ? index.get(e.parent) : null, e.children.map((c) => index.get(c))]),
      error: lesson.error && [lesson.error.line, lesson.error.offset, lesson.error.reason, lesson.error.open && index.get(lesson.error.open)],
      warnings: lesson.warnings.map((w) => [w.line, w.column, w.offset, w.reason]),
      depth: lesson.depth, refused: lesson.refused, nodes: lesson.nodes.map((n) => index.get(n)),
    };
  };
  const inserts = ['x', ' ', '\n', '"', '<', '>', '/', '&', '<act id="t_hi"/>', '\r\n<act id="é"/>\n', '</action>', '<!-- c -->', 'id="q"'];
  let seed = 7;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const examples = path.join(__dirname, '..', '..', 'examples');
  for (const file of fs.readdirSync(examples).filter((f) => f.endsWith('.xml'))) {
    let text = fs.readFileSync(path.join(examples, file), 'utf8');
    let lesson = readLesson(text);
    for (let n = 0; n < 300; n++) {
      const start = random(text.length);
      const end = Math.min(text.length, start + (random(3) === 0 ? random(12) : 0));
      const insert = random(4) === 0 ? '' : inserts[random(inserts.length)];
      const next = text.slice(0, start) + insert + text.slice(end);
      const updated = updateLesson(lesson, next, start, end, insert.length);
      assert.deepEqual(summary(updated), summary(readLesson(next)), `${file}, change ${n}: ${JSON.stringify([start, end, insert])}`);
      // Go on from a well-formed result, or from the text before the change.
      if (!updated.error && !updated.refused) {
        text = next;
        lesson = updated;
      } else {
        lesson = readLesson(text);
      }
    }
  }
});
