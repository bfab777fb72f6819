// docs/lesson-format.md's element and attribute tables are the data the language server's
// hovers show (tools/language-server/lesson-format.json), and that data covers the engine's element
// table: every element, and every attribute each element reads, exactly once.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const format = require('../../tools/language-server/lesson-format.json');
const { ELEMENT_TABLE } = require('../../tools/lib/lesson-reader.js');

const docs = fs.readFileSync(path.join(__dirname, '..', '..', 'docs', 'lesson-format.md'), 'utf8');

// The body rows of the first table after `heading`, as lists of cells.
function tableAfter(heading) {
  const lines = docs.slice(docs.indexOf(`\n${heading}\n`)).split('\n');
  const start = lines.findIndex((l) => l.startsWith('| '));
  const rows = [];
  for (let i = start + 2; lines[i] && lines[i].startsWith('| '); i++) rows.push(lines[i].slice(2, -2).split(' | '));
  return rows;
}
const names = (list) => list.map((n) => `\`${n}\``).join(', ');

test('the docs\' tables are the hover data', () => {
  assert.deepEqual(tableAfter('## Elements'), format.elements.map((r) => [names(r.elements), r.reads, r.stands, r.does]));
  assert.deepEqual(tableAfter('### Attributes'), format.attributes.map((r) => [names(r.attributes), names(r.elements), r.does]));
});

test('the hover data describes every element and every attribute the engine reads, once', () => {
  for (const [element, attributes] of ELEMENT_TABLE) {
    assert.equal(format.elements.filter((r) => r.elements.includes(element)).length, 1, element);
    for (const attribute of attributes) {
      const rows = format.attributes.filter((r) => r.elements.includes(element) && r.attributes.includes(attribute));
      assert.equal(rows.length, 1, `${element} ${attribute}`);
    }
  }
  for (const row of format.attributes) {
    for (const element of row.elements) {
      for (const attribute of row.attributes) assert.ok(ELEMENT_TABLE.get(element).includes(attribute), `${element} ${attribute}`);
    }
  }
});
