// The save formats' readers over one table: play-lesson's saves and the preview's kept play
// (tools/lib/save-files.js) and the lesson's own record (openLesson's state), each given a
// record its writer wrote, that record cut, another format's record and hostile edits.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { buildDir, keepFirstWait, tempDir } = require('./helpers.js');
const { openLesson } = require('../../index.js');
const { SaveFileError, parseSave, readSaveFile, writeSaveFile } = require('../../tools/lib/save-files.js');
const { LessonSession } = require('../../tools/preview/session.js');

const root = path.join(__dirname, '..', '..');
const example = (name) => path.join(root, 'examples', name);
const LESSON = '<document><cast><txt id="t" text="Hi"/></cast><scene id="s"><action id="a"><act id="t"/></action></scene></document>';

// What each writer wrote, as text.
async function goodTexts() {
  const lessonFile = example('first-lesson.xml');
  const lesson = openLesson(lessonFile);
  lesson.next();
  const engineRecord = lesson.save();
  lesson.close();

  const playerFile = path.join(tempDir(), 'save.json');
  writeSaveFile('player', playerFile, {
    lesson: lessonFile, state: engineRecord, player: { score: { right: 1, wrong: 2 }, question: 1, inputSeen: 'i_fruit' },
  });

  const dir = tempDir();
  const previewLesson = path.join(dir, 'l.xml');
  fs.writeFileSync(previewLesson, LESSON);
  const session = new LessonSession(previewLesson, { watch: false });
  await keepFirstWait(session);
  return {
    lesson: engineRecord,
    player: fs.readFileSync(playerFile, 'utf8'),
    preview: fs.readFileSync(session.statePath, 'utf8'),
  };
}

// Each format's reader: the record it takes, or null when it refuses the text.
const READERS = {
  lesson: (text) => {
    try {
      const lesson = openLesson(example('first-lesson.xml'), { state: text });
      lesson.close();
      return JSON.parse(text);
    } catch (error) {
      assert.equal(error.code, 'STATE_INVALID', error.message);
      return null;
    }
  },
  player: (text) => parseSave('player', text),
  preview: (text) => parseSave('preview', text),
};

// Hostile edits of each format's record: fields of the wrong kind or out of range.
const edit = (change) => (record) => {
  const copy = JSON.parse(JSON.stringify(record));
  change(copy);
  return copy;
};
const HOSTILE = {
  lesson: [
    ['no engine state', edit((r) => { delete r.engine; })],
    ['a mark of an action before the first', edit((r) => { r.marks = [{ action: -2, kind: 'right' }]; })],
    ['answers that are no list', edit((r) => { r.history = 'x'; })],
    ['a flag that is a word', edit((r) => { r.started = 'yes'; })],
    ['a fractional action', edit((r) => { r.actionIndex = 1.5; })],
    ['a last step of numbers', edit((r) => { r.current = [1, 2, 3]; })],
  ],
  player: [
    ['a lesson that is a number', edit((r) => { r.lesson = 5; })],
    ['a state that is an object', edit((r) => { r.state = {}; })],
    ['counts that are a word', edit((r) => { r.player = 'x'; })],
    ['a score that is a word', edit((r) => { r.player.score = 'x'; })],
    ['a score without its counts', edit((r) => { r.player.score = {}; })],
    ['a negative score', edit((r) => { r.player.score.wrong = -1; })],
    ['a fractional question', edit((r) => { r.player.question = 1.5; })],
    ['a question that is a word', edit((r) => { r.player.question = 'q'; })],
    ['an input seen that is a number', edit((r) => { r.player.inputSeen = 7; })],
  ],
  preview: [
    ['a fractional seed', edit((r) => { r.seed = 1.5; })],
    ['a state that is null', edit((r) => { r.state = null; })],
    ['moves that are a word', edit((r) => { r.moves = 'x'; })],
    ['a move without its wait', edit((r) => { r.moves = [{ command: 'next' }]; })],
    ['no view', edit((r) => { r.view = null; })],
    ['a wait it never keeps', edit((r) => { r.view.waiting = 'ready'; })],
    ['an act that is null', edit((r) => { r.view.acts = [null]; })],
    ['an act named by a number', edit((r) => { r.view.acts = [{ id: 1, node: {} }]; })],
    ['an input that is a word', edit((r) => { r.view.input = 'x'; })],
    ['a score that is null', edit((r) => { r.view.score = null; })],
  ],
};

test('each save format\'s reader takes its writer\'s record and refuses cut, foreign and hostile ones', async (t) => {
  const good = await goodTexts();
  for (const kind of Object.keys(READERS)) {
    await t.test(kind, () => {
      const read = READERS[kind];
      const text = good[kind];
      const record = JSON.parse(text);
      assert.ok(read(text), 'the writer\'s own record');
      const refused = [
        ['empty', ''],
        ['cut in half', text.slice(0, text.length >> 1)],
        ['cut by its last byte', text.trimEnd().slice(0, -1)],
        ['null', 'null'],
        ['a list holding the record', JSON.stringify([record])],
        ['the record under __proto__', JSON.stringify({ ['__proto__']: record })],
        ['another format name', JSON.stringify({ ...record, format: 'something-else' })],
        ...Object.keys(good).filter((other) => other !== kind).map((other) => [`a ${other} record`, good[other]]),
        ...HOSTILE[kind].map(([name, change]) => [name, JSON.stringify(change(record))]),
      ];
      if ('version' in record) refused.push(['a later version', JSON.stringify({ ...record, version: record.version + 1 })]);
      for (const [name, bad] of refused) assert.equal(read(bad), null, name);
    });
  }
});

test('records older writers left and fields a format does not name are read as before', async () => {
  const good = await goodTexts();
  const player = JSON.parse(good.player);
  // An early player kept no counts, or only some of them.
  for (const counts of [undefined, null, {}, { score: null, question: null, inputSeen: null }]) {
    const text = JSON.stringify({ ...player, player: counts });
    assert.deepEqual(parseSave('player', text), JSON.parse(text), String(JSON.stringify(counts)));
  }
  // The preview hands on only what a view holds, and keeps its other fields as they are.
  const preview = JSON.parse(good.preview);
  const read = parseSave('preview', JSON.stringify({ ...preview, asked: 'many', view: { ...preview.view, script: '<b>' } }));
  assert.equal(read.asked, 'many');
  assert.deepEqual(read.view, parseSave('preview', good.preview).view);
  assert.ok(!('script' in read.view));
  assert.equal(read.view.waiting, preview.view.waiting);
  assert.equal(parseSave('preview', JSON.stringify({ ...preview, moves: null })).moves, null);
});

test('a save file is read only when it is a regular file; each refusal says why', async () => {
  const dir = tempDir();
  const good = await goodTexts();
  const files = {
    good: path.join(dir, 'good.json'),
    cut: path.join(dir, 'cut.json'),
    fifo: path.join(dir, 'save.fifo'),
    folder: path.join(dir, 'folder'),
  };
  fs.writeFileSync(files.good, good.player);
  fs.writeFileSync(files.cut, good.player.slice(0, 20));
  assert.equal(spawnSync('mkfifo', [files.fifo]).status, 0);
  fs.mkdirSync(files.folder);
  assert.equal(readSaveFile('player', files.good).state, good.lesson);
  const cases = [
    ['player', path.join(dir, 'gone.json'), 'missing', 'no such file'],
    ['player', files.cut, 'invalid', 'not a save of this kind'],
    ['preview', files.good, 'invalid', 'not a save of this kind'],
    ['player', files.fifo, 'not-regular', 'not a regular file'],
    ['preview', '/dev/zero', 'not-regular', 'not a regular file'],
    ['player', files.folder, 'not-regular', 'not a regular file'],
  ];
  for (const [kind, file, reason, words] of cases) {
    assert.throws(() => readSaveFile(kind, file), (error) => {
      assert.ok(error instanceof SaveFileError, error.message);
      assert.equal(error.reason, reason, file);
      assert.equal(error.message, `${file}: ${words}`);
      return true;
    });
  }
  assert.throws(() => readSaveFile('transcript', files.good), /no save format transcript/);
});

test('play-lesson --resume refuses counts no player wrote, and goes on from a save without them', () => {
  const lessonFile = example('placement-test.xml');
  const lesson = openLesson(lessonFile);
  lesson.next();
  const state = lesson.save();
  lesson.close();
  const dir = tempDir();
  const resume = (name, player) => {
    const file = path.join(dir, `${name}.json`);
    fs.writeFileSync(file, JSON.stringify({ format: 'play-lesson-save', lesson: lessonFile, state, player }));
    const r = spawnSync(process.execPath, [path.join(root, 'tools', 'bin', 'play-lesson.js'), '--mute', '--resume', file], {
      encoding: 'utf8', input: 'a\n'.repeat(60), env: { ...process.env, ADDON_BUILD_DIR: buildDir }, timeout: 60000,
    });
    return { file, status: r.status, err: r.stderr, out: r.stdout };
  };
  // A score of the wrong kind used to stop the player with a TypeError at the first answer.
  for (const [name, player] of [['word', { score: 'x' }], ['negative', { score: { right: -1, wrong: 0 } }], ['question', { question: 'q' }]]) {
    const r = resume(name, player);
    assert.equal(r.status, 1, `${name}: ${r.err}`);
    assert.equal(r.err, `play-lesson: ${r.file}: not a state written by play-lesson --save\n`, name);
  }
  const old = resume('old', undefined);
  assert.equal(old.status, 0, old.err);
  assert.match(old.out, /Placement test: 0 right and \d+ wrong answers\./);
});
