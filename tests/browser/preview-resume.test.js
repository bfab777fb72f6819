// The learner's place survives: a reload, a new run of the server (on the kept play, or on
// the moves played again when the lesson changed meanwhile), and an edit of the lesson
// while it plays, which brings the page back to the same question or says where it stopped.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { root, cli, previewSuite, openPage, waiting, shown, lessonFolder, screenshot, STEP_MS } = require('./helpers');

const suite = previewSuite('preview-resume-');
const { tempDir, preview } = suite;


// Three actions: a greeting, a question asked again after a wrong answer, a second question.
const LESSON = `<document>
<cast>
  <txt id="t_hi" text="Hi"/>
  <txt id="q1" text="Two and two?"/>
  <txt id="q2" text="Three and three?"/>
  <txt id="t_ok" text="Right"/>
  <txt id="t_no" text="No"/>
</cast>
<scene id="s">
  <action id="a1"><act id="t_hi"/></action>
  <action id="a2">
    <input id="q1" type="text"><switch><case value="4"><act id="t_ok"/><endinput/></case><default><act id="t_no"/><rewind/></default></switch></input>
  </action>
  <action id="a3">
    <input id="q2" type="text"><switch><case value="6"><act id="t_ok"/><endinput/></case></switch></input>
  </action>
</scene>
</document>
`;

async function answer(page, text) {
  const asked = await page.getAttribute('#input', 'data-for');
  await page.fill('#answer', text);
  await page.press('#answer', 'Enter');
  await page.waitForFunction((a) => document.getElementById('input').dataset.for !== a ||
    document.body.dataset.waiting !== 'input', asked, { timeout: STEP_MS });
}

// Next at the greeting, a wrong and a right answer, Next: the second question waits.
async function playToSecondQuestion(page) {
  await waiting(page, 'next');
  await page.click('#btn-next');
  await waiting(page, 'input');
  await answer(page, '5');
  await shown(page, '#flow .feedback', 'No');
  await answer(page, '4');
  await waiting(page, 'next');
  await page.click('#btn-next');
  await shown(page, '#question', 'Three and three?');
}

const where = async (page) => ({
  strip: await page.textContent('#strip-text'),
  question: await page.isVisible('#input') ? await page.textContent('#question') : null,
});

test('a reload and a new run of the server go on where the learner was; Restart starts afresh', async () => {
  const dir = tempDir();
  const lesson = lessonFolder(dir, LESSON);
  const state = path.join(dir, 'kept');
  const first = await preview(lesson, ['--state', state]);
  const { page, errors } = await openPage(suite.browser, first.url);
  await playToSecondQuestion(page);

  await page.reload();
  await waiting(page, 'input');
  assert.deepEqual(await where(page), { strip: 'action 3 of 3', question: 'Three and three?' });

  // The server stops and starts again: the page at its new address goes on.
  first.child.kill('SIGTERM');
  await first.exited;
  const second = await preview(lesson, ['--state', state]);
  await page.goto(second.url);
  await waiting(page, 'input');
  assert.deepEqual(await where(page), { strip: 'action 3 of 3', question: 'Three and three?' });
  await shown(page, '#message', 'going on where the learner was');
  assert.equal(await page.getAttribute('#strip-marks li:nth-child(2)', 'class'), 'visited');
  await screenshot(page, '20-resumed');

  // Edited while no server ran: the moves are played again on the new file.
  second.child.kill('SIGTERM');
  await second.exited;
  fs.writeFileSync(lesson, LESSON.replace('text="Three and three?"', 'text="Three plus three?"'));
  const third = await preview(lesson, ['--resume', '--state', state]);
  await page.goto(third.url);
  await shown(page, '#question', 'Three plus three?');
  assert.equal(await page.textContent('#strip-text'), 'action 3 of 3');
  await shown(page, '#message', 'the lesson changed since');

  // Restart starts afresh, and so does the next run.
  await page.click('#btn-restart');
  await shown(page, '#strip-text', 'action 1 of 3');
  await waiting(page, 'next');
  third.child.kill('SIGTERM');
  await third.exited;
  const fourth = await preview(lesson, ['--state', state]);
  await page.goto(fourth.url);
  await waiting(page, 'next');
  assert.equal(await page.textContent('#strip-text'), 'action 1 of 3 (ended)');
  assert.deepEqual(errors, []);
  await page.close();
});

test('--resume without a kept play or with a damaged one, and --fresh beside one', async () => {
  const dir = tempDir();
  const lesson = lessonFolder(dir, LESSON);
  const missing = spawnSync(process.execPath, [cli, lesson, '--resume', '--state', path.join(dir, 'none')], { encoding: 'utf8', timeout: 10000 });
  assert.equal(missing.status, 1);
  assert.match(missing.stderr, /no kept play to go on from/);
  assert.equal(spawnSync(process.execPath, [cli, lesson, '--resume', '--fresh'], { encoding: 'utf8', timeout: 10000 }).status, 2);
  // A kept play that is damaged, or not the preview's: refused by --resume, else passed over.
  for (const [name, text] of [['cut', '{"format":"lesson-preview-state","vers'], ['foreign', '{"format":"lesson-preview-state","version":1,"seed":1,' +
    '"state":"x","moves":[],"view":{"waiting":"input","visited":[],"score":{},"acts":[{"id":"a"}],"input":null,"action":null}}']]) {
    const file = path.join(dir, name);
    fs.writeFileSync(file, text);
    const refused = spawnSync(process.execPath, [cli, lesson, '--resume', '--state', file], { encoding: 'utf8', timeout: 10000 });
    assert.equal(refused.status, 1, name);
    assert.match(refused.stderr, /is not a play this preview kept/, name);
    const run = await preview(lesson, ['--state', file]);
    const { page } = await openPage(suite.browser, run.url);
    await waiting(page, 'next');
    assert.equal(await page.textContent('#strip-text'), 'action 1 of 3 (ended)', name);
    await page.close();
    run.child.kill('SIGTERM');
    assert.match((await run.exited).err, /is not a play this preview kept: it starts afresh/, name);
  }

  // Kept beside the lesson by default, as a dot file that is never served.
  const server = await preview(lesson, ['--state', path.join(dir, '.lesson.xml.preview-state')]);
  const { page } = await openPage(suite.browser, server.url);
  await playToSecondQuestion(page);
  server.child.kill('SIGTERM');
  await server.exited;
  const fresh = await preview(lesson, ['--fresh', '--state', path.join(dir, '.lesson.xml.preview-state')]);
  await page.goto(fresh.url);
  await waiting(page, 'next');
  assert.equal(await page.textContent('#strip-text'), 'action 1 of 3 (ended)');
  await page.close();
});

test('an edit of the lesson while it plays brings the page back to the same question, or says where it stopped', async () => {
  const dir = tempDir();
  const lesson = lessonFolder(dir, LESSON);
  const server = await preview(lesson);
  const { page, errors } = await openPage(suite.browser, server.url);
  await playToSecondQuestion(page);
  const mapActs = () => page.$$eval('.lesson-map .m-act', (gs) => gs.map((g) => g.dataset.id));
  const before = await mapActs();

  // A new text before the question and the question reworded: the same point, the new file.
  fs.writeFileSync(lesson, LESSON
    .replace('<action id="a3">', '<action id="a3"><act id="t_hi"/>')
    .replace('text="Three and three?"', 'text="Three plus three?"'));
  await shown(page, '#question', 'Three plus three?');
  await waiting(page, 'input');
  assert.equal(await page.textContent('#strip-text'), 'action 3 of 3');
  await shown(page, '#message', 'the lesson changed: back at the same point');
  await shown(page, '#flow [data-act="t_hi"]', 'Hi');
  assert.equal((await mapActs()).length, before.length + 1, 'the map follows the file');
  await screenshot(page, '21-edited-same-point');

  // The learner goes on from there, and the moves after the edit count too.
  await answer(page, '6');
  await waiting(page, 'next');

  // The first question renamed: the learner's answers to it have nowhere to go.
  fs.writeFileSync(lesson, LESSON.replace('<input id="q1"', '<input id="q1b"').replace('id="q1" text', 'id="q1b" text'));
  await shown(page, '#message', 'the learner\'s point is no longer in it');
  await waiting(page, 'input');
  assert.deepEqual(await where(page), { strip: 'action 2 of 3', question: 'Two and two?' });
  assert.match(await page.textContent('#message'), /1 of 5 moves played again/);
  await screenshot(page, '22-edited-point-gone');

  // A file that does not load stops the lesson with its reason; the edit that puts the
  // question back brings the whole way back, up to where the learner was.
  fs.writeFileSync(lesson, 'not a lesson yet');
  await shown(page, '#result.error', 'does not load');
  fs.writeFileSync(lesson, LESSON);
  await shown(page, '#message', 'back at the same point');
  await waiting(page, 'next');
  assert.deepEqual(await where(page), { strip: 'action 3 of 3 (ended)', question: null });
  assert.equal(await page.isHidden('#result'), true);
  assert.deepEqual(errors, []);
  await page.close();
});

test('an edit of the first lesson while its question waits: the picture, the spoken question and the question are back', async () => {
  const examples = path.join(root, 'examples');
  const dir = tempDir();
  const files = {};
  for (const name of ['pictures/apple.svg', 'sounds/s_hello.wav', 'sounds/s_which.wav', 'sounds/s_right.wav', 'sounds/s_bye.wav']) {
    files[name] = path.join(examples, name);
  }
  const original = fs.readFileSync(path.join(examples, 'first-lesson.xml'), 'utf8');
  const lesson = lessonFolder(dir, original, files);
  const server = await preview(lesson);
  const { page, errors } = await openPage(suite.browser, server.url);
  await waiting(page, 'next');
  await page.click('#btn-next');
  await waiting(page, 'input');
  await answer(page, 'pear');
  await shown(page, '#flow .feedback', 'Not quite. Look at the picture again.');
  await waiting(page, 'input');

  fs.writeFileSync(lesson, original.replace('Not quite. Look at the picture again.', 'Not quite. Look again.'));
  await shown(page, '#message', 'back at the same point');
  await waiting(page, 'input');
  assert.equal(await page.textContent('#strip-text'), 'action 2 of 4');
  assert.equal(await page.textContent('#question'), 'Which fruit is this? Type its name.');
  assert.equal(await page.$eval('[data-act="p_apple"] img', (img) => img.complete && img.naturalWidth > 0), true);
  await shown(page, '#flow .feedback', 'Not quite. Look again.');
  // The spoken question played before the edit: it is not left "playing".
  await page.waitForSelector('#flow [data-act="s_which"]:not(.playing)', { timeout: STEP_MS });
  assert.match(await page.textContent('#flow [data-act="s_which"] .time'), /✓$/);
  // The time to answer runs again in full.
  assert.ok(Number((await page.textContent('#time-left')).match(/^(\d+) s left$/)[1]) >= 18);
  await answer(page, 'apple');
  await shown(page, '#flow .feedback', 'Well done, it is an apple.');
  assert.deepEqual(errors, []);
  await page.close();
});
