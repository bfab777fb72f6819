// The command-line lesson player, spawned without a terminal: each sample lesson played to
// its end with --answers, the branches of the ordinary lesson, answers from standard
// input and timeouts, placement-test scoring, protected lessons, and bad input.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { buildDir, loadAddon, tempDir, writeTemp } = require('./helpers');

const root = path.join(__dirname, '..', '..');
const player = path.join(root, 'tools', 'bin', 'play-lesson.js');
const example = (name) => path.join(root, 'examples', name);

test.before(() => {
  const made = spawnSync(process.execPath, [path.join(root, 'tools', 'bin', 'make-sounds.js')], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
});

function play(args, { input, env } = {}) {
  const r = spawnSync(process.execPath, [player, '--trace', ...args], {
    encoding: 'utf8',
    input,
    stdio: [input === undefined ? 'ignore' : 'pipe', 'pipe', 'pipe'],
    env: { ...process.env, ADDON_BUILD_DIR: buildDir, ...env },
    timeout: 120000,
  });
  return { status: r.status, out: r.stdout, err: r.stderr, lines: r.stdout.split('\n') };
}

// Each expected line must appear, in this order, among the output's lines.
function assertInOrder(lines, expected) {
  let at = 0;
  for (const want of expected) {
    const found = lines.findIndex((line, i) => i >= at && line === want);
    assert.ok(found >= 0, `missing ${JSON.stringify(want)} after line ${at} in:\n${lines.join('\n')}`);
    at = found + 1;
  }
}

test('the ordinary lesson plays to its end, sounds included', () => {
  const r = play([example('first-lesson.xml'), '--answers', 'pear,apple,yes']);
  assert.equal(r.status, 0, r.err);
  assert.equal(r.err, '');
  const normal = r.out.replace(/played \d+ ms/g, 'played N ms');
  assert.equal(normal, [
    'lesson first-lesson.xml: 4 actions, 2 with input',
    '[action a_hello 0]',
    '  t_hello (txt): Hello! Welcome to your first lesson.',
    '  s_hello (wav sounds/s_hello.wav): Hello! Welcome to your first lesson.',
    '    played N ms',
    '[end of action a_hello]',
    '[action a_fruit 1]',
    '  p_apple (img pictures/apple.svg): A red apple',
    '  s_which (wav sounds/s_which.wav): Which fruit is this?',
    '    played N ms',
    '? Which fruit is this? Type its name. [text]',
    '> pear',
    '  t_wrong (txt, response): Not quite. Look at the picture again.',
    '  s_which (wav sounds/s_which.wav): Which fruit is this?',
    '    played N ms',
    '? Which fruit is this? Type its name. [text]',
    '> apple',
    '  t_right (txt, response): Well done, it is an apple.',
    '  s_right (wav sounds/s_right.wav, response): Well done, it is an apple.',
    '    played N ms',
    '[end of action a_fruit]',
    '[action a_like 2]',
    '? Do you like apples? (yes or no) [choice]',
    '> yes',
    '  t_yes (txt, response): So do I!',
    '[end of action a_like]',
    '[action a_bye 3]',
    '  t_bye (txt): Goodbye, see you soon.',
    '  s_bye (wav sounds/s_bye.wav): Goodbye, see you soon.',
    '    played N ms',
    '[end of action a_bye]',
    'end of lesson (scene greetings)',
    '',
  ].join('\n'));
  // Each sound is waited for to its end: the last position reported is the sound's length.
  const played = [...r.out.matchAll(/\(wav ([^,)]+)[^)]*\).*\n {4}played (\d+) ms/g)];
  assert.equal(played.length, 5, r.out);
  for (const [, media, ms] of played) {
    const length = wavLengthMs(path.join(root, 'examples', media));
    assert.ok(Math.abs(Number(ms) - length) <= 50, `${media}: played ${ms} ms of ${length} ms`);
  }
});

// The length of a PCM wave file from its "fmt " and "data" chunks.
function wavLengthMs(file) {
  const bytes = fs.readFileSync(file);
  let byteRate = 0;
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = bytes.toString('latin1', at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    if (id === 'fmt ') byteRate = bytes.readUInt32LE(at + 16);
    if (id === 'data') return (size / byteRate) * 1000;
    at += 8 + size + (size % 2);
  }
  throw new Error(`${file}: no data chunk`);
}

test('the ordinary lesson: every branch of its inputs', async (t) => {
  const cases = [
    ['a case written with a cast id', ['apple', 'yes'],
      ['> apple', '  t_right (txt, response): Well done, it is an apple.', '[end of action a_fruit]', '  t_yes (txt, response): So do I!']],
    ['a case written with the answer itself', ['an apple', 'no'],
      ['> an apple', '  t_right (txt, response): Well done, it is an apple.', '  t_no (txt, response): Maybe you prefer pears.']],
    ['too many wrong answers lead to onmaxcount', ['pear', 'plum'],
      ['> pear', '  t_wrong (txt, response): Not quite. Look at the picture again.',
        '> plum', '  t_wrong (txt, response): Not quite. Look at the picture again.',
        '  t_maxcount (txt, response): It is an apple. You will know it next time.', '[end of action a_fruit]',
        '> (no answer)', '  t_no (txt, response): Maybe you prefer pears.']],
    ['a default that asks again, then an empty answer', ['apple', 'maybe', ''],
      ['? Do you like apples? (yes or no) [choice]', '> maybe', '  t_yesno (txt, response): Please answer yes or no.',
        '? Do you like apples? (yes or no) [choice]', '> (no answer)', '  t_no (txt, response): Maybe you prefer pears.']],
    ['no answers at all', null,
      ['> (no answer)', '  t_noanswer (txt, response): Nothing typed? It is an apple. Let us go on.', '[end of action a_fruit]',
        '> (no answer)', '  t_no (txt, response): Maybe you prefer pears.']],
  ];
  for (const [name, answers, expected] of cases) {
    await t.test(name, () => {
      const args = [example('first-lesson.xml'), '--mute'];
      if (answers) args.push('--answers', answers.join(','));
      const r = play(args);
      assert.equal(r.status, 0, r.err);
      assertInOrder(r.lines, [...expected, '[end of action a_bye]', 'end of lesson (scene greetings)']);
    });
  }
});

test('an answer is said to lead nowhere only when the input comes straight back', async (t) => {
  // The case has neither endinput nor rewind: "SetInput" answers 0 for it as for "no".
  const lesson = writeTemp('plain-case.xml', `<document><cast><txt id="q" text="Say yes"/><txt id="ok" text="Fine"/></cast>
<scene id="s"><action id="a"><input id="q"><switch><case value="yes"><act id="ok"/></case></switch></input></action></scene>
</document>`);
  const nowhere = '  (this answer leads nowhere: the question stays)';
  const cases = [
    ['a case without markers', 'yes', ['> yes', '  ok (txt, response): Fine']],
    ['an answer no branch takes', 'no,yes', ['> no', nowhere, '? Say yes', '> yes', '  ok (txt, response): Fine']],
  ];
  for (const [name, answers, expected] of cases) {
    await t.test(name, () => {
      const r = play([lesson, '--answers', answers]);
      assert.equal(r.status, 0, r.err);
      assertInOrder(r.lines, [...expected, 'end of lesson (scene s)']);
      assert.equal(r.lines.filter((l) => l === nowhere).length, answers.split(',').length - 1, r.out);
    });
  }
});

test('answers from a pipe, one per line, and no answer at its end', () => {
  const r = play([example('first-lesson.xml'), '--mute'], { input: 'pear\napple\n' });
  assert.equal(r.status, 0, r.err);
  assertInOrder(r.lines, ['> pear', '  t_wrong (txt, response): Not quite. Look at the picture again.',
    '> apple', '  t_right (txt, response): Well done, it is an apple.',
    '? Do you like apples? (yes or no) [choice]', '> (no answer)', 'end of lesson (scene greetings)']);
});

test('an input whose time runs out gets no answer', async () => {
  // A pipe that stays open and says nothing.
  const child = spawn(process.execPath, [player, '--trace', example('first-lesson.xml'), '--mute', '--timeout', '0.2'], {
    stdio: ['pipe', 'pipe', 'pipe'], env: { ...process.env, ADDON_BUILD_DIR: buildDir },
  });
  let out = '';
  child.stdout.on('data', (chunk) => { out += chunk; });
  const status = await new Promise((resolve) => child.on('close', resolve));
  child.stdin.destroy();
  assert.equal(status, 0);
  assertInOrder(out.split('\n'), ['> (no answer: time is up)', '  t_noanswer (txt, response): Nothing typed? It is an apple. Let us go on.',
    '> (no answer: time is up)', 'end of lesson (scene greetings)']);
});

test('random groups: two of three cards, then one whole pair, to the end', () => {
  const cards = ['a_cat', 'a_dog', 'a_sun'];
  const r = play([example('random-review.xml'), '--mute']);
  assert.equal(r.status, 0, r.err);
  const actions = r.lines.filter((l) => l.startsWith('[action ')).map((l) => l.split(' ')[1]);
  assert.equal(actions.length, 6, r.out);
  assert.equal(actions[0], 'a_intro');
  assert.equal(actions[5], 'a_end');
  assert.ok(cards.includes(actions[1]) && cards.includes(actions[2]) && actions[1] !== actions[2], r.out);
  assert.ok(['a_pair1a,a_pair1b', 'a_pair2a,a_pair2b'].includes(actions.slice(3, 5).join(',')), r.out);
  // Each drawn action is numbered in the order played and shows its acts.
  // The trace names the group each drawn action came from.
  const groups = ['', 'r_words', 'r_words', 'r_sentences', 'r_sentences', ''];
  assertInOrder(r.lines, actions.map((id, i) => `[action ${id} ${i}]${groups[i] ? ` drawn from ${groups[i]}` : ''}`));
  assert.equal(r.lines.at(-2), 'end of lesson (scene review)');
});

test('placement test: score and recommended level', async (t) => {
  const cases = [
    ['every answer right', '5,3,12,12,4,81,30,1024,12',
      'placement test: 9 right, 0 wrong; reached action 9 of 9; recommended level 3 of 3 (grade 3)', 'a_q9'],
    ['two wrong answers in level 2 stop the test', '5,3,12,12,1,2',
      'placement test: 4 right, 2 wrong; reached action 6 of 9, stopped early; recommended level 2 of 3 (grade 3)', 'a_q6'],
    ['two wrong answers in level 1 stop the test', '1,2',
      'placement test: 0 right, 2 wrong; reached action 2 of 9, stopped early; recommended level 1 of 3 (grade 3)', 'a_q2'],
  ];
  for (const [name, answers, summary, lastAction] of cases) {
    await t.test(name, () => {
      const r = play([example('placement-test.xml'), '--answers', answers]);
      assert.equal(r.status, 0, r.err);
      assert.equal(r.lines.at(-2), summary, r.out);
      assert.equal(r.lines.filter((l) => l.startsWith('[action ')).at(-1).split(' ')[1], lastAction);
    });
  }
});

test('a protected lesson is decrypted to a temporary file that is removed', () => {
  const dir = tempDir();
  const scratch = tempDir();
  const protectedLesson = path.join(dir, 'first-lesson.les');
  assert.equal(loadAddon('mirelo').EncryptFile(example('first-lesson.xml'), protectedLesson), 1);
  fs.cpSync(path.join(root, 'examples', 'pictures'), path.join(dir, 'pictures'), { recursive: true });
  const r = play([protectedLesson, '--answers', 'apple,yes'], { env: { TMPDIR: scratch } });
  assert.equal(r.status, 0, r.err);
  assertInOrder(r.lines, ['> apple', '  t_right (txt, response): Well done, it is an apple.', 'end of lesson (scene greetings)']);
  // Sounds are looked for next to the protected file, not in the temporary folder.
  // The hint runs this package's own sound maker, never a registry package of that name.
  const hint = `    sound missing: ${path.join(dir, 'sounds', 's_hello.wav')} (make it with "node `;
  const hinted = r.lines.find((l) => l.startsWith(hint));
  assert.ok(hinted, r.out);
  assert.ok(hinted.endsWith(`${path.join('tools', 'bin', 'make-sounds.js')} ${protectedLesson}")`), hinted);
  assert.ok(fs.existsSync(hinted.slice(hint.length, -protectedLesson.length - 3).replace(/^'|'$/g, '')), hinted);
  assert.deepEqual(fs.readdirSync(scratch), []);
});

// A protected lesson whose payload does not decrypt to XML with this engine's key.
function otherKeyLesson() {
  const file = path.join(tempDir(), 'other.les');
  assert.equal(loadAddon('mirelo').EncryptFile(example('first-lesson.xml'), file), 1);
  const bytes = fs.readFileSync(file);
  for (let i = 268; i < 300; i++) bytes[i] ^= 0x55;
  fs.writeFileSync(file, bytes);
  return file;
}

test('a lesson the engine reads only in part: one warning line, then the part before the error is played', () => {
  const lesson = writeTemp('cut.xml', `<document><cast><txt id="t" text="Hello"/><txt id="q" text="Colour?"/></cast>
<scene><action id="a1"><act id="t"/></action>
<action id="a2"><input id="q"><switch>
<case value="blue"><act id="t"/><endinput/>
</switch></input></action>
<action id="a3"><act id="t"/></action>
</scene></document>`);
  const r = play([lesson, '--answers', 'blue']);
  assert.equal(r.status, 0, r.err);
  assert.equal(r.err, `play-lesson: ${lesson}:5: XML error: <case> opened on line 4 is not closed: the lesson is played only ` +
    'up to here (2 actions, the last <action id="a2"> on line 3); what follows is not played\n');
  assert.ok(r.lines.includes('[action a2 1]') && !r.out.includes('a3'), r.out);
});

test('bad input: one line on stderr and a non-zero exit', async (t) => {
  const cases = [
    ['a missing file', path.join(tempDir(), 'none.xml'), /^play-lesson: .*none\.xml: no such file$/, 1],
    ['a file that is not XML', writeTemp('notes.xml', 'just some notes\n'), /not a lesson/, 1],
    ['a root element other than document', writeTemp('scene.xml', '<scene><action/></scene>'), /not a lesson/, 1],
    ['a lesson without a scene', writeTemp('cast.xml', '<document><cast><txt id="a" text="a"/></cast></document>'), /the lesson has no scene$/, 1],
    ['an empty document', writeTemp('empty.xml', '<document/>'), /the lesson has no scene$/, 1],
    ['a protected file that does not decrypt', writeTemp('bad.les', Buffer.concat([Buffer.from([0x48, 0x53, 1, 2]), Buffer.alloc(400, 7)])),
      /a protected lesson that cannot be decrypted$/, 1],
    ['a protected file that decrypts to noise', otherKeyLesson(), /: not a protected lesson of this engine: decrypted with its key, it is not XML$/, 1],
    ['a lesson nested deeper than the engine reads',
      writeTemp('deep.xml', `<document><scene><action>\n${'<control>'.repeat(300)}${'</control>'.repeat(300)}</action></scene></document>`),
      /: not a lesson the engine loads: elements nest deeper than the engine's limit of 256 levels \(<control> on line 2 is level 257/, 1],
    ['a file that is not XML, with the reason', writeTemp('notes.xml', 'just some notes\n'), /: not a lesson: not XML \(line 1: /, 1],
    ['a root element other than document, named', writeTemp('scene.xml', '<scene><action/></scene>'),
      /: not a lesson: the root element is <scene>, not <document>$/, 1],
    ['no lesson named', null, /^play-lesson: no lesson named$/, 2],
    ['an unknown option', '--loud', /^play-lesson: Unknown option '--loud'$/, 2],
    ['two lessons', [example('first-lesson.xml'), example('placement-test.xml')], /^play-lesson: one lesson at a time, not 2$/, 2],
    ['a bad number', [example('first-lesson.xml'), '--timeout', 'soon'], /^play-lesson: --timeout needs a number of 0 or more, not "soon"$/, 2],
  ];
  for (const [name, file, message, status] of cases) {
    await t.test(name, () => {
      const r = play(file === null ? [] : [file].flat());
      assert.equal(r.status, status, r.out + r.err);
      assert.match(r.err.split('\n')[0], message);
      if (status === 1) assert.equal(r.err.trim().split('\n').length, 1, r.err);
      // An option error: its line, then the usage.
      if (status === 2) assert.match(r.err.split('\n')[1], /^usage: play-lesson LESSON /);
    });
  }
});

test('a lesson that never ends is stopped by the step limit', () => {
  const lesson = writeTemp('loop.xml', `<document><cast><txt id="q" text="Say something"/><txt id="w" text="Again"/></cast>
<scene id="s"><action id="a"><input id="q"><switch><default><act id="w"/><rewind/></default></switch></input></action></scene>
</document>`);
  const r = play([lesson, '--max-steps', '50']);
  assert.equal(r.status, 3);
  assert.match(r.err, /stopped after 50 steps without reaching the end of the scene/);
});

test('the learner view: progress, questions with their time, and a readable placement result', async (t) => {
  const cases = [
    ['every answer right', '5,3,12,12,4,81,30,1024,12',
      ['Placement test: 9 right and 0 wrong answers.', 'Every question was asked (9 of 9).',
        'Level reached: 3 of 3; this level is the one recommended.']],
    ['stopped early in level 2', '5,3,12,12,1,2',
      ['Placement test: 4 right and 2 wrong answers.',
        'The test stopped early, at question 6 of 9: too many wrong answers in level 2.',
        'Level reached: 2 of 3; this level is the one recommended.']],
  ];
  for (const [name, answers, summary] of cases) {
    await t.test(name, () => {
      const r = spawnSync(process.execPath, [player, example('placement-test.xml'), '--answers', answers], {
        encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ADDON_BUILD_DIR: buildDir },
      });
      assert.equal(r.status, 0, r.stderr);
      const lines = r.stdout.split('\n');
      assertInOrder(lines, ['placement-test.xml: 9 parts, 9 questions, placement test', '-- part 1 of 9 --',
        'Placement test: answer each question with a number.', 'Question 1 of 9: 2 + 3 = ? (30 s to answer)',
        '> 5', 'Right.', '-- part 2 of 9 --', 'Question 2 of 9: 7 - 4 = ? (30 s to answer)', 'End of the lesson.', ...summary]);
      assert.ok(!/a_q|\[action|index/.test(r.stdout), 'no ids or markers in the learner view');
    });
  }
});

test('--help names every option, where answers come from, and the exit codes', () => {
  const r = spawnSync(process.execPath, [player, '--help'], { encoding: 'utf8' });
  assert.equal(r.status, 0);
  for (const word of ['--answers', '--timeout', '--max-steps', '--mute', '--trace', '--transcript', '--expect', '--help',
    'standard input', '130', ' 4 ']) {
    assert.ok(r.stdout.includes(word), `${word} in:\n${r.stdout}`);
  }
});

test('sounds outside the lesson folder, and files that are not regular, are not opened', () => {
  const outside = tempDir();
  const dir = tempDir();
  fs.copyFileSync(path.join(root, 'examples', 'sounds', 's_bye.wav'), path.join(outside, 'far.wav'));
  fs.mkdirSync(path.join(dir, 'sounds'));
  fs.copyFileSync(path.join(root, 'examples', 'sounds', 's_bye.wav'), path.join(dir, 'sounds', 'ok.wav'));
  fs.symlinkSync(outside, path.join(dir, 'linked'));
  assert.equal(spawnSync('mkfifo', [path.join(dir, 'sounds', 'pipe.wav')]).status, 0);
  const members = [
    ['ok', 'sounds/ok.wav'], ['abs', path.join(outside, 'far.wav')], ['up', '../' + path.basename(outside) + '/far.wav'],
    ['link', 'linked/far.wav'], ['fifo', 'sounds/pipe.wav'], ['dir', 'sounds'],
  ];
  const lesson = path.join(dir, 'sounds.xml');
  fs.writeFileSync(lesson, `<document><cast>${members.map(([id, src]) => `<wav id="${id}" src="${src}" text="${id}"/>`).join('')}</cast>
<scene id="s"><action id="a">${members.map(([id]) => `<act id="${id}"/>`).join('')}</action></scene></document>`);
  const r = play([lesson]);
  assert.equal(r.status, 0, r.err);
  assert.equal(r.lines.filter((l) => l.startsWith('    played ')).length, 1, r.out);
  const refused = r.lines.filter((l) => l.startsWith('    sound not played: '));
  assert.deepEqual(refused.map((l) => l.slice(l.indexOf(': ', 26) + 2)), [
    'is an absolute path: media must be inside the lesson\'s folder', 'is outside the lesson\'s folder',
    'leads outside the lesson\'s folder (through a link)', 'is not a regular file', 'is a folder, not a file',
  ], r.out);
});
