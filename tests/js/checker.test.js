// The lesson checker: the sample lessons are clean, and each small broken lesson gives
// the expected findings at the expected lines (exit 1), or one error line (exit 2).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { writeTemp } = require('./helpers');

const root = path.join(__dirname, '..', '..');
const checker = path.join(root, 'tools', 'check-lesson.js');

function check(...files) {
  const r = spawnSync(process.execPath, [checker, ...files], { encoding: 'utf8' });
  return { status: r.status, out: r.stdout, err: r.stderr };
}

// Wraps lines of XML into a lesson whose first line is the declaration.
function lesson(body) {
  return `<?xml version="1.0"?>\n<document>\n${body}\n</document>\n`;
}

const CAST = '<cast><txt id="t_yes" text="yes"/><txt id="t_hi" text="hi"/></cast>';

test('the sample lessons are clean', () => {
  const examples = fs.readdirSync(path.join(root, 'examples')).filter((f) => f.endsWith('.xml'));
  assert.ok(examples.length >= 3);
  for (const file of examples) {
    const r = check(path.join(root, 'examples', file));
    assert.equal(r.status, 0, `${file}: ${r.out}${r.err}`);
    assert.equal(r.out, '');
  }
});

// Each case: the lesson body, then the findings as [line, text that the message holds].
const broken = [
  ['unknown element, reported once with its content skipped',
    `${CAST}\n<scene id="s">\n<Action id="a">\n<act id="t_hi"/>\n<wrong/>\n</Action>\n</scene>`,
    [[5, '<Action> is not an element the engine knows']]],
  ['case value that looks like an id but names none',
    `${CAST}\n<scene><action><input id="t_hi"><switch>\n<case value="t_yess"><act id="t_hi"/></case>\n<case value="T_YES"/>\n<case value="plain answer"/>\n</switch></input></action></scene>`,
    [[5, 'case value "t_yess" is neither an expected answer nor a cast id (did you mean "t_yes"?)'],
      [6, 'case value "T_YES" is neither']]],
  ['cast placed after the cases that look it up',
    `<scene><action><input id="t_hi"><switch>\n<case value="t_yes"/>\n<case value="yes"/>\n</switch></input></action></scene>\n${CAST}`,
    [[4, 'case value "t_yes" is a cast id, but the cast (line 7) comes after this case']]],
  ['acts and inputs without a cast member',
    `${CAST}\n<scene><action>\n<act id="t_nope"/>\n<input id="q_missing"><switch/></input>\n<act/>\n</action></scene>`,
    [[5, 'act "t_nope" has no cast member with this id'],
      [6, 'input "q_missing" has no cast member'],
      [7, 'act "" has no cast member']]],
  ['input without a switch',
    `${CAST}\n<scene><action>\n<input id="t_hi">\n<act id="t_hi"/>\n<noinput/>\n</input>\n</action></scene>`,
    [[5, 'input "t_hi" has no <switch>: every answer is lost']]],
  ['randomlist groups that do not parse, and ranges past the children',
    `${CAST}\n<scene>\n<actionrandom id="r" need="2" randomlist="0;2|3|1;x|5;1|">\n<action/><action/>\n</actionrandom>\n<actionrandom id="r0" randomlist="0;1"><action/></actionrandom>\n</scene>`,
    [[5, 'randomlist group 2 "3" is not "start;count"'],
      [5, 'randomlist group 3 "1;x"'],
      [5, 'randomlist group 5 ""'],
      [5, 'randomlist group 4 "5;1" names positions outside its 2 children'],
      [8, 'actionrandom "r0" has no "need" above 0']]],
  ['a randomlist position on an unknown element, which is no child',
    `${CAST}\n<scene>\n<actionrandom id="r" need="1" randomlist="0;2">\n<action/>\n<note/>\n</actionrandom>\n</scene>`,
    [[5, 'randomlist group 1 "0;2" names positions outside its 1 children'],
      [7, '<note> is not an element the engine knows']]],
  ['a second cast, with a member only it holds',
    `${CAST}\n<cast>\n<txt id="t_late" text="late"/>\n</cast>\n<scene><action><act id="t_late"/></action></scene>`,
    [[4, 'a second <cast>: the engine uses only the first (line 3)'],
      [7, 'act "t_late" has no cast member with this id (it is in the second cast, line 4)']]],
  ['cast, scene and ptgrade where the engine does not look',
    `<scene id="s1"><action><cast/><ptgrade/></action></scene>\n<scene id="s2"/>`,
    [[3, '<cast> inside <action> is never looked up'],
      [3, '<ptgrade> inside <action> is never used'],
      [4, 'a second <scene>: only the first (line 3) is played']]],
  ['an XML error part-way',
    `${CAST}\n<scene><action>\n<act id="t_hi">\n</action></scene>`,
    [[6, 'XML error']]],
];

test('broken lessons: findings with their lines', async (t) => {
  for (const [name, body, findings] of broken) {
    await t.test(name, () => {
      const file = writeTemp('lesson.xml', lesson(body));
      const r = check(file);
      assert.equal(r.status, 1, r.out + r.err);
      const lines = r.out.trim().split('\n');
      assert.equal(lines.length, findings.length, r.out);
      findings.forEach(([line, text]) => {
        assert.ok(lines.some((l) => l.startsWith(`${file}:${line}: `) && l.includes(text)),
          `expected line ${line} with ${JSON.stringify(text)} in\n${r.out}`);
      });
    });
  }
});

test('files that are not lessons: one line on stderr, exit 2', async (t) => {
  const cases = [
    ['missing file', null, /no such file/],
    ['not XML', 'hello there', /not an XML lesson/],
    ['root is not document', '<scene/>', /root element is <scene>/],
    ['protected lesson', Buffer.concat([Buffer.from([0x48, 0x53, 1, 2]), Buffer.alloc(300)]), /protected lesson: decrypt it first/],
  ];
  for (const [name, content, message] of cases) {
    await t.test(name, () => {
      const file = content === null ? path.join(root, 'no-such-lesson.xml') : writeTemp('x.xml', content);
      const r = check(file);
      assert.equal(r.status, 2);
      assert.equal(r.out, '');
      assert.equal(r.err.trim().split('\n').length, 1, r.err);
      assert.match(r.err, message);
    });
  }
});
