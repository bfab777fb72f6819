// The lesson checker: the sample lessons are clean, and each small broken lesson gives
// the expected findings at the expected lines (exit 1), or one error line (exit 2).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { tempDir, writeTemp } = require('./helpers');

const root = path.join(__dirname, '..', '..');
const checker = path.join(root, 'tools', 'bin', 'check-lesson.js');

function check(...files) {
  const r = spawnSync(process.execPath, [checker, ...files], { encoding: 'utf8' });
  return { status: r.status, out: r.stdout, err: r.stderr };
}

// Wraps lines of XML into a lesson whose first line is the declaration.
function lesson(body, documentAttributes = '') {
  return `<?xml version="1.0"?>\n<document${documentAttributes}>\n${body}\n</document>\n`;
}

const CAST = '<cast><txt id="t_yes" text="yes"/><txt id="t_hi" text="hi"/></cast>';

test('the sample lessons are clean', () => {
  // Their sounds are made, not kept in the tree; the checker looks for every media file.
  const made = spawnSync(process.execPath, [path.join(root, 'tools', 'bin', 'make-sounds.js')], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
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
    [[6, 'XML error: <act> opened on line 5 is not closed']]],
  ['elements the engine never reaches in their place',
    `${CAST}\n<scene>\n<act id="t_hi"/>\n<input id="t_hi"><switch/></input>\n<switch><case value="x"/></switch>\n` +
    '<action>\n<action><act id="t_nope"/></action>\n<actionrandom need="1"><action/></actionrandom>\n<txt id="t_hi"/>\n' +
    '<case value="x"/>\n<rewind/>\n<act id="t_hi"><act id="t_nope"/></act>\n</action>\n' +
    '<actionrandom need="1"><act id="t_hi"/><input/></actionrandom>\n</scene>\n<action/>',
    [[5, '<act> directly in <scene> is handed out again at every step'],
      [6, '<input> directly in <scene> shows only its first node'],
      [7, '<switch> outside an <input> is not asked for an answer'],
      [9, '<action> inside an <action> is never played'],
      [10, '<actionrandom> inside an <action> never draws'],
      [11, '<txt> outside the cast is not a cast member'],
      [12, '<case> outside an <input> is not an answer branch'],
      [13, '<rewind> directly in <action> has no effect'],
      [14, '<act> inside <act> is never used'],
      [16, '<act> directly in <actionrandom> is handed out again at every step'],
      [16, '<input> in <actionrandom> is not an action'],
      [18, '<action> directly in <document> is never played']]],
  ['inputs and branches: what their walks never reach',
    `${CAST}\n<scene><action>\n<input id="t_hi">\n<act id="t_hi"/>\n<switch>\n<case value="a"><act id="t_hi"/><endinput/>\n` +
    '<act id="t_hi"/></case>\n<default/>\n<default/>\n<noinput/>\n<input/>\n</switch>\n<act id="t_hi"/>\n<case value="b"/>\n' +
    '<switch/>\n<noinput><act id="t_hi"/><rewind/><filled/></noinput>\n</input>\n</action></scene>',
    [[9, '<act> comes after <endinput> (line 8): the branch stops there'],
      [11, 'a second <default> in the switch: only the first (line 10) is chosen'],
      [12, '<noinput> inside <switch> is never chosen'],
      [13, '<input> in <switch> is never used'],
      [15, '<act> comes after <switch> (line 7): the prompt ends'],
      [16, '<case> directly in <input> is never chosen'],
      [17, 'a second <switch> in the input: only the first (line 7) is used'],
      [18, '<filled> comes after <rewind> (line 18)']]],
  ['attributes the engine does not read, with near misses',
    `${CAST}\n<scene><action>\n<input id="t_hi" maxcont="2" Type="text" colour="red"><switch>\n` +
    '<case valeu="x"/></switch></input>\n<act id="t_hi" fontsize="3" font="Arial"/>\n</action></scene>',
    [[2, '<document> does not read the attribute "typ" (did you mean "type"?)'],
      [5, '<input> does not read the attribute "maxcont" (did you mean "maxcount"?)'],
      [5, '<input> does not read the attribute "Type" (did you mean "type"?)'],
      [5, '<input> does not read the attribute "colour": it has no effect'],
      [6, '<case> does not read the attribute "valeu" (did you mean "value"?)'],
      [7, '<act> does not read the attribute "font" (did you mean "count"?)']], ' typ="Lesson"'],
  ['misspelt elements, with the nearest element the engine knows',
    `${CAST}\n<scene><action>\n<atc id="t_hi"/>\n<Input id="t_hi"/>\n<zzz/>\n</action></scene>`,
    [[5, '<atc> is not an element the engine knows (did you mean <act>?)'],
      [6, '<Input> is not an element the engine knows (did you mean <input>?)'],
      [7, '<zzz> is not an element the engine knows: it is skipped']]],
  ['cast members with the same id',
    '<cast>\n<txt id="t_hi" text="hi"/>\n<wav id="t_hi" text="hello"/>\n<txt id="t_hi"/>\n</cast>\n<scene><action><act id="t_hi"/></action></scene>',
    [[5, 'a second cast member with the id "t_hi": the engine uses only the first (line 4)'],
      [6, 'a second cast member with the id "t_hi": the engine uses only the first (line 4)']]],
  ['cases that can never be chosen, by their value or by their cast text',
    `${CAST}\n<scene><action><input id="t_hi"><switch>\n<case value="blue"/>\n<case value="t_yes"/>\n<case value="blue"/>\n` +
    '<case value="yes"/>\n<case value="t_yes"/>\n<case value="red"/>\n</switch></input></action></scene>',
    [[7, 'case value "blue" can never be chosen: the case on line 5 takes the same answers (by the same value)'],
      [8, 'case value "yes" can never be chosen: the case on line 6 takes the same answers (by its cast text)'],
      [9, 'case value "t_yes" can never be chosen: the case on line 6']]],
  ['a lesson without a scene', `${CAST}\n<Scene/>`,
    [[2, 'the lesson has no <scene> directly under <document>'],
      [4, '<Scene> is not an element the engine knows (did you mean <scene>?)']]],
  ['an XML error reads like XML, not like the nesting it causes',
    `${CAST}\n<scene><action id="a1">\n<input id="t_hi"><switch>\n<case value="x"><act id="t_hi"/><endinput/>\n` +
    '<default><act id="t_hi"/></default>\n<default/>\n</switch></input>\n</action>\n<action id="a2"/>\n</scene>',
    [[9, 'XML error: <case> opened on line 6 is not closed (this closing tag closes an element around it): the engine uses ' +
      'only the elements before it, so it plays 1 action, the last <action id="a1"> on line 4']]],
  ['values the engine reads otherwise than written', `<cast><txt id="t_hi" text="R&D"/>\n<txt id="t_cut" text="ab&#0;cd"/>\n` +
    `<txt id="t_tab" text="a\tb" role="&amp;&lt;"/></cast>\n<scene><action><act id="t_hi"/></action></scene>`,
    [[3, '<txt> text: the engine reads "RD", not "R&D" (an "&" that starts no XML reference is dropped)'],
      [4, '<txt> text: the engine reads "ab", not "ab&#0;cd" ("&#0;" ends the value)'],
      [5, '<txt> text: the engine reads "a\\tb", not "a b" (tabs and line ends are kept, where XML reads spaces)']]],
  ['a processing instruction with a ">" inside', `${CAST}\n<?note a > b?>\n<scene><action><act id="t_hi"/></action></scene>`,
    [[4, 'this processing instruction ends at its first ">" for the engine (line 4), not at "?>" (line 4)']]],
  ['an XML error after a random group: the engine\'s count of what is drawn',
    `${CAST}\n<scene><actionrandom need="4"><action/><action/><action/><action/><action id="a5"/></actionrandom>\n<action id="a6"><act id="t_hi"></action></scene>`,
    [[5, 'so it plays 5 actions, the last <action id="a6"> on line 5']]],
  ['an XML error after a random group whose draw decides the count',
    `${CAST}\n<scene><actionrandom need="1" randomlist="0;1|1;3"><action/><action/><action/><action/></actionrandom>\n</scen>`,
    [[5, ' in this draw (from 1 to 3 as the random groups draw)']]],
  ['XML errors the engine reads past', `${CAST}\n<scene><action id="a1">\n<act id="t_hi" x="&nbsp;"/> Q & A\n</action></scene>`,
    [[5, 'XML error (a bare "&" (write "&amp;")): the engine reads past it'],
      [5, '<act> x: the engine reads "nbsp;", not "&nbsp;" (an "&" that starts no XML reference is dropped)']]],
];

test('broken lessons: findings with their lines', async (t) => {
  for (const [name, body, findings, documentAttributes] of broken) {
    await t.test(name, () => {
      const file = writeTemp('lesson.xml', lesson(body, documentAttributes));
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

test('an element left open at the end of the file is named with the line it opened on', () => {
  const file = writeTemp('open.xml', lesson(`${CAST}\n<scene>\n<action>`).replace('</document>\n', ''));
  const r = check(file);
  assert.equal(r.status, 1, r.err);
  assert.equal(r.out, `${file}:5: XML error: <action> opened here is never closed (the file ends on line 6): ` +
    'the engine uses only the elements before the end\n');
});

test('every file is checked and the exit is the worst of them', async (t) => {
  const clean = path.join(root, 'examples', 'first-lesson.xml');
  const broken = writeTemp('broken.xml', lesson('<scene><Action/></scene>'));
  const cases = [
    ['clean files', [clean, clean], 0],
    ['a clean file and a broken one', [broken, clean], 1],
    ['a folder first, then a broken file', [tempDir(), broken, clean], 2],
  ];
  for (const [name, files, status] of cases) {
    await t.test(name, () => {
      const r = check(...files);
      assert.equal(r.status, status, r.out + r.err);
      assert.equal(r.out.includes(`${broken}:3: <Action>`), files.includes(broken), r.out);
    });
  }
});

test('the element table is the engine\'s: same elements, same order, same attributes read', () => {
  const { ELEMENT_TABLE } = require('../../tools/lib/lesson-reader.js');
  const engine = engineElementTable();
  assert.deepEqual([...ELEMENT_TABLE.keys()], [...engine.keys()]);
  for (const [name, attributes] of engine) assert.deepEqual([...ELEMENT_TABLE.get(name)].sort(), [...attributes].sort(), name);
});

// The engine's element table read from its source: the rows of kElementTable, each row's
// class, and the attributes that class's Parse reads, its bases' included (a class
// without a Parse of its own reads what its base reads).
function engineElementTable() {
  const sources = (ext) => fs.readdirSync(path.join(root, 'script'), { recursive: true })
    .filter((f) => f.endsWith(ext)).map((f) => fs.readFileSync(path.join(root, 'script', f), 'utf8')).join('\n');
  const cpp = sources('.cpp');
  const headers = sources('.h');
  const elements = fs.readFileSync(path.join(root, 'script', 'play', 'lesson_elements.cpp'), 'utf8');
  const table = elements.slice(elements.indexOf('kElementTable[] = {'), elements.indexOf('};', elements.indexOf('kElementTable[] = {')));
  const bases = new Map([...headers.matchAll(/class (C\w+) : public (C\w+)/g)].map(([, c, b]) => [c, b]));
  const parses = new Map([...cpp.matchAll(/void (C\w+)::Parse\(CAttributeReader& reader\) \{([^]*?)\n\}/g)]
    .map(([, c, body]) => [c, body]));
  const readBy = (cls) => {
    if (!parses.has(cls)) return bases.has(cls) ? readBy(bases.get(cls)) : [];
    const body = parses.get(cls);
    const own = [...body.matchAll(/reader\.Get\w+\("(\w+)"\)/g)].map((m) => m[1]);
    const inherited = [...body.matchAll(/(C\w+)::Parse\(reader\)/g)].flatMap((m) => readBy(m[1]));
    return [...new Set([...inherited, ...own])];
  };
  const rows = [...table.matchAll(/\{"(\w+)", &NewNode<(C\w+)>\}/g)];
  assert.ok(rows.length > 0, 'the rows of kElementTable');
  return new Map(rows.map(([, name, cls]) => [name, readBy(cls)]));
}

test('files that are not lessons: one line on stderr, exit 2', async (t) => {
  const cases = [
    ['missing file', null, /no such file/],
    ['not XML', 'hello there', /not an XML lesson/],
    ['root is not document', '<scene/>', /root element is <scene>/],
    ['nested deeper than the engine reads', lesson(`<scene><action>\n${'<control>'.repeat(300)}${'</control>'.repeat(300)}</action></scene>`),
      /line 4: elements nest deeper than the engine's limit of 256 levels \(<control> on line 4 is level 257; the deepest is 303\): the engine loads nothing/],
    ['nested deeper only past where the parser stops', lesson(`<scene><action>\n<act id="a" id="b"/>${'<control>'.repeat(300)}</action></scene>`),
      /line 4: elements nest deeper .* the deepest is \d+, counted past line 4, where the parser stops \(an element cannot be read\) before reaching it\): the engine loads nothing/],
    ['an internal DOCTYPE subset', `<!DOCTYPE document [ <!ENTITY a "x"> ]>\n${lesson('<scene/>')}`,
      /line 1: the DOCTYPE has an internal subset .*: the engine loads nothing/],
    ['a declaration attribute without a value', '<?xml version="1.0" standalone?>\n<document><scene/></document>',
      /line 1: an attribute of the XML declaration has no value.*: the engine loads nothing/],
    ['protected lesson', Buffer.concat([Buffer.from([0x48, 0x53, 1, 2]), Buffer.alloc(300)]), /protected lesson: decrypt it first/],
    ['a folder', 'folder', /: a folder, not a lesson file\n$/],
    ['a FIFO, which is never opened', 'fifo', /: not a regular file\n$/],
  ];
  for (const [name, content, message] of cases) {
    await t.test(name, () => {
      let file;
      if (content === null) file = path.join(root, 'no-such-lesson.xml');
      else if (content === 'folder') file = tempDir();
      else if (content === 'fifo') {
        file = path.join(tempDir(), 'pipe.xml');
        assert.equal(spawnSync('mkfifo', [file]).status, 0);
      } else file = writeTemp('x.xml', content);
      const r = check(file);
      assert.equal(r.status, 2);
      assert.equal(r.out, '');
      assert.equal(r.err.trim().split('\n').length, 1, r.err);
      assert.match(r.err, message);
    });
  }
});

test('an XML error is listed first, before findings on earlier lines', () => {
  const file = writeTemp('first.xml', lesson(`${CAST}\n<scene><action colour="red">\n<act id="t_hi">\n</action></scene>`));
  const r = check(file);
  assert.equal(r.status, 1);
  assert.deepEqual(r.out.trim().split('\n').map((l) => l.slice(file.length + 1, file.length + 12)),
    ['6: XML erro', '4: <action>']);
});

test('media files of the members the engine hands out: missing, not regular, or outside the lesson\'s folder', () => {
  const dir = tempDir();
  const outside = tempDir();
  fs.mkdirSync(path.join(dir, 'snd'));
  fs.mkdirSync(path.join(dir, 'folder.wav'));
  fs.writeFileSync(path.join(dir, 'snd', 'ok.wav'), 'RIFF');
  fs.writeFileSync(path.join(outside, 'secret.txt'), 'secret');
  fs.symlinkSync(path.join(outside, 'secret.txt'), path.join(dir, 'out.wav'));
  fs.symlinkSync(outside, path.join(dir, 'elsewhere'));
  fs.symlinkSync(path.join(dir, 'snd', 'ok.wav'), path.join(dir, 'in.wav'));
  fs.symlinkSync(path.join(dir, 'nothing.wav'), path.join(dir, 'dangling.wav'));
  assert.equal(spawnSync('mkfifo', [path.join(dir, 'pipe.wav')]).status, 0);
  const members = [
    ['ok', 'src="snd/ok.wav"', null],
    ['linked_in', 'src="in.wav"', null],
    ['by_file', 'file="snd/ok.wav"', null],
    ['missing', 'src="snd/missing.wav"', 'does not exist'],
    ['missing_file', 'file="pic.png"', 'does not exist'],
    ['dangling', 'src="dangling.wav"', 'is a link that leads nowhere'],
    ['folder', 'src="folder.wav"', 'is a folder, not a file'],
    ['fifo', 'src="pipe.wav"', 'is not a regular file'],
    ['absolute', `src="${path.join(outside, 'secret.txt')}"`, 'is an absolute path'],
    ['up', 'src="../secret.txt"', 'is outside the lesson\'s folder'],
    ['link_out', 'src="out.wav"', 'leads outside the lesson\'s folder (through a link)'],
    ['folder_out', 'src="elsewhere/secret.txt"', 'leads outside the lesson\'s folder (through a link)'],
    ['unused', 'src="snd/never.wav"', null],
  ];
  const cast = members.map(([id, attr]) => `<wav id="${id}" ${attr}/>`).join('\n');
  const acts = members.filter(([id]) => id !== 'unused').map(([id]) => `<act id="${id}"/>`).join('');
  const file = path.join(dir, 'media.xml');
  fs.writeFileSync(file, lesson(`<cast>\n${cast}\n</cast>\n<scene><action>${acts}</action></scene>`));
  const r = check(file);
  assert.equal(r.status, 1, r.err);
  const expected = members.map(([id, , problem], i) => [i + 4, id, problem]).filter(([, , problem]) => problem);
  const lines = r.out.trim().split('\n');
  assert.equal(lines.length, expected.length, r.out);
  expected.forEach(([line, id, problem], i) => {
    assert.ok(lines[i].startsWith(`${file}:${line}: wav "${id}": its file `) && lines[i].includes(problem), `${lines[i]}\n${problem}`);
  });
});

test('checking a lesson changed in part gives what checking it whole gives', () => {
  const { checkLesson } = require('../../tools/lib/lesson-check.js');
  const { checkLesson: checkChanged } = require('../../tools/language-server/check-driver.js');
  const { readLesson, updateLesson } = require('../../tools/lib/lesson-reader.js');
  // Actions with findings inside, some naming lines of their own elements.
  const action = (i) => `<action id="a${i}">\n<input id="t_hi">\n<act id="t_hi"/>\n<switch>\n<case value="x${i}"><act id="t_hi"/><endinput/>\n` +
    `<act id="t_hi"/></case>\n<case value="x${i}"/>\n<default/>\n<default/>\n</switch>\n<act id="t_no${i % 3}"/>\n</input>\n<Act/>\n</action>`;
  let text = lesson(`${CAST}\n<scene>\n${[0, 1, 2, 3, 4, 5].map(action).join('\n')}\n</scene>`);
  const inserts = ['x', '\n', '<act id="t_hi"/>', '\n<act id="t_yes"/>\n', '<default/>', '"', '<', ' colour="red"', '<Input/>'];
  let seed = 11;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  let lesson_ = readLesson(text);
  let result = checkChanged(text, { lesson: lesson_ });
  const shown = (r) => [r.fatal, r.problems.map((p) => [p.line, p.message, p.start, p.end, p.severity])];
  for (let n = 0; n < 400; n++) {
    const start = random(text.length);
    const end = Math.min(text.length, start + (random(4) === 0 ? random(20) : 0));
    const insert = random(5) === 0 ? '' : inserts[random(inserts.length)];
    const next = text.slice(0, start) + insert + text.slice(end);
    const updated = updateLesson(lesson_, next, start, end, insert.length);
    const checked = checkChanged(next, { lesson: updated, previous: result });
    assert.deepEqual(shown(checked), shown(checkLesson(next)), `change ${n}: ${JSON.stringify([start, end, insert])}`);
    if (!updated.error && !updated.refused) {
      text = next;
      lesson_ = updated;
      result = checked;
    } else {
      lesson_ = readLesson(text);
      result = checkChanged(text, { lesson: lesson_ });
    }
  }
});

test('what stands before the root and what the engine reads past there', () => {
  // The engine loads these: markup, a byte-order mark and CDATA before the root.
  for (const before of ['\uFEFF', '<!-- c --><?pi x?>', '<![CDATA[x]]>', '<?>', '<!x>']) {
    const file = writeTemp('before.xml', `${before}<document>${CAST}<scene><action><act id="t_hi"/></action></scene></document>`);
    const r = check(file);
    assert.ok(r.status < 2, `${JSON.stringify(before)}: ${r.err}`);
  }
});

test('a note says what maxcount does without onmaxcount, and is no finding', () => {
  const file = writeTemp('note.xml', lesson(`${CAST}\n<scene><action><input id="t_hi" maxcount="2"><switch><case value="yes"/></switch>` +
    '</input></action></scene>'));
  const r = check(file);
  assert.equal(r.status, 0, r.out + r.err);
  assert.equal(r.out, `${file}:4: note: input "t_hi" has maxcount="2" and no <onmaxcount>: after the last try the input ends ` +
    'and the lesson goes on, with nothing said\n');
});

test('--format json and sarif: every file, its findings with rule ids and regions', () => {
  const found = writeTemp('found.xml', lesson(`<cast><txt id="t_hi" text="R&D"/></cast>\n<scene><action><act id="t_no"/></action></scene>`));
  const refused = writeTemp('refused.xml', '<scene/>');
  const json = spawnSync(process.execPath, [checker, '--format', 'json', found, refused], { encoding: 'utf8' });
  assert.equal(json.status, 2, json.stderr);
  assert.equal(json.stderr, '');
  const { files } = JSON.parse(json.stdout);
  assert.deepEqual(files.map((f) => [f.exit, f.loaded, f.actions]), [[1, true, { count: 1, least: 1, most: 1 }], [2, false, null]]);
  assert.deepEqual(files[0].findings.map((f) => [f.rule, f.level, f.line, f.column]),
    [['value-read-otherwise', 'warning', 3, 28], ['missing-cast-member', 'error', 4, 16]]);
  assert.deepEqual(files[1].findings.map((f) => [f.rule, f.line]), [['lesson-refused', 1]]);

  const sarif = spawnSync(process.execPath, [checker, '--format', 'sarif', found], { encoding: 'utf8' });
  assert.equal(sarif.status, 1, sarif.stderr);
  const log = JSON.parse(sarif.stdout);
  assert.equal(log.version, '2.1.0');
  const [run] = log.runs;
  assert.equal(run.columnKind, 'utf16CodeUnits');
  assert.deepEqual(run.tool.driver.rules.map((r) => r.id), ['value-read-otherwise', 'missing-cast-member']);
  const [first] = run.results;
  assert.equal(first.ruleId, 'value-read-otherwise');
  assert.equal(first.locations[0].physicalLocation.artifactLocation.uri, require('node:url').pathToFileURL(found).href);
  assert.deepEqual(first.locations[0].physicalLocation.region, { startLine: 3, startColumn: 28, endLine: 3, endColumn: 31 });
  const bad = spawnSync(process.execPath, [checker, '--format', 'xml', found], { encoding: 'utf8' });
  assert.equal(bad.status, 2);
  assert.match(bad.stderr, /--format is one of text, json, sarif/);
});
