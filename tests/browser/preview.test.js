// The lesson preview in a real browser: a learner plays the sample lessons by clicking and
// typing, the page shows what the engine hands out, and the server serves nothing it must not.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { root, cli, previewSuite, rawGet, screenshot } = require('./helpers');
const addons = require('../../index.js');

const examples = path.join(root, 'examples');
const firstLesson = path.join(examples, 'first-lesson.xml');
const STEP_MS = 15000; // the longest a step of the sample lessons may take to show

const suite = previewSuite('preview-test-');
const { tempDir, preview } = suite;


async function openPage(url) {
  const page = await suite.browser.newPage({ viewport: { width: 1320, height: 1000 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(url);
  return { page, errors };
}

const waiting = (page, state) => page.waitForSelector(`body[data-waiting="${state}"]`, { timeout: STEP_MS });
const shown = (page, selector, text) => page.locator(selector, { hasText: text }).first().waitFor({ timeout: STEP_MS });
const text = (page, selector) => page.locator(selector).first().textContent();

// Where an element sits on the stage, in the stage's own pixels (the page scales the stage).
function placeOnStage(page, selector) {
  return page.evaluate((sel) => {
    const stage = document.getElementById('stage');
    const s = stage.getBoundingClientRect();
    const k = s.width / stage.offsetWidth;
    const r = document.querySelector(sel).getBoundingClientRect();
    const px = (v) => Math.round((v / k) * 100) / 100;
    return { x: px(r.left - s.left), y: px(r.top - s.top), width: px(r.width), height: px(r.height) };
  }, selector);
}

function soundFill(page, id) {
  return page.evaluate((act) => {
    const box = document.querySelector(`[data-act="${act}"]`);
    return box ? parseFloat(box.querySelector('.fill').style.width) || 0 : -1;
  }, id);
}

test('a learner plays the first lesson to its end', async () => {
  const { url } = await preview(firstLesson);
  const { page, errors } = await openPage(url);

  // Action 1: the greeting at the centre in its font size, then its sound.
  await shown(page, '#stage .at-center[data-act="t_hello"]', 'Hello! Welcome to your first lesson.');
  assert.equal(await page.$eval('[data-act="t_hello"]', (e) => getComputedStyle(e).fontSize), '24px');
  assert.equal(await text(page, '#strip-text'), 'action 1 of 4');
  await page.waitForSelector('#flow [data-act="s_hello"].playing', { timeout: STEP_MS });
  const early = await soundFill(page, 's_hello');
  await page.waitForFunction(() => parseFloat(document.querySelector('[data-act="s_hello"] .fill').style.width) > 30,
    null, { timeout: STEP_MS });
  const later = await soundFill(page, 's_hello');
  assert.ok(later > early && later < 100, `the bar moves during the sound: ${early}% then ${later}%`);
  await screenshot(page, '01-greeting-sound');
  await waiting(page, 'next');
  assert.equal(await soundFill(page, 's_hello'), 100);
  assert.match(await text(page, '#strip-text'), /action 1 of 4 \(ended\)/);

  // Action 2: the picture where its act places it, the spoken question, the typed answer.
  await page.keyboard.press('n');
  await shown(page, '#strip-text', 'action 2 of 4');
  const picture = await placeOnStage(page, '[data-act="p_apple"] img');
  assert.deepEqual(picture, { x: 40, y: 60, width: 200, height: 200 });
  assert.equal(await page.$eval('[data-act="p_apple"] img', (img) => img.complete && img.naturalWidth > 0), true);
  await waiting(page, 'input');
  assert.equal(await text(page, '#question'), 'Which fruit is this? Type its name.');
  const limit = Number((await text(page, '#time-left')).match(/^(\d+) s left$/)[1]);
  assert.ok(limit >= 18 && limit <= 20, `time limit ${limit}`);
  await page.waitForFunction((start) => parseInt(document.getElementById('time-left').textContent, 10) < start,
    limit, { timeout: 3000 });
  await screenshot(page, '02-picture-question');

  await page.fill('#answer', 'pear');
  await page.press('#answer', 'Enter');
  await shown(page, '#flow .feedback[data-act="t_wrong"]', 'Not quite. Look at the picture again.');
  await waiting(page, 'input'); // asked again after the spoken question
  assert.equal(await page.locator('#flow .feedback[data-act="t_wrong"]').count(), 1);
  await screenshot(page, '03-wrong-answer');
  await page.fill('#answer', 'apple');
  await page.click('#submit');
  await shown(page, '#flow .feedback[data-act="t_right"]', 'Well done, it is an apple.');
  await waiting(page, 'next');
  assert.equal(await page.locator('#flow [data-act="t_wrong"]').count(), 0, 'the old feedback is gone once the answer is right');

  // Action 3: a choice; replaying the action asks again.
  await page.click('#btn-next');
  await waiting(page, 'input');
  assert.equal(await text(page, '#strip-text'), 'action 3 of 4');
  assert.deepEqual(await page.locator('#choices button').allTextContents(), ['yes', 'no']);
  assert.equal(await page.isHidden('#answer'), true);
  await screenshot(page, '04-choice');
  const asked = await page.getAttribute('#input', 'data-for');
  await page.keyboard.press('r');
  await page.waitForFunction((before) => document.getElementById('input').dataset.for !== before, asked, { timeout: STEP_MS });
  assert.equal(await text(page, '#strip-text'), 'action 3 of 4');
  await page.click('#choices button:text-is("yes")');
  await shown(page, '#flow .feedback', 'So do I!');
  await waiting(page, 'next');

  // Action 4 and the end.
  await page.click('#btn-next');
  await shown(page, '#stage .at-center[data-act="t_bye"]', 'Goodbye, see you soon.');
  await waiting(page, 'next');
  await page.click('#btn-next');
  await waiting(page, 'end');
  await shown(page, '#result h2', 'End of the lesson');
  assert.equal(await page.isDisabled('#btn-next'), true);
  await screenshot(page, '05-end');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a placement test that stops early shows its result; a protected copy plays as the plain one', async () => {
  const dir = tempDir();
  const locked = path.join(dir, 'placement.lesson');
  assert.equal(addons.mirelo.EncryptFile(path.join(examples, 'placement-test.xml'), locked), 1);
  const { url } = await preview(locked);
  const { page, errors } = await openPage(url);
  // Right, then two wrong answers in the first level: it cannot be passed any more.
  for (const [answer, feedback] of [['5', 'Right.'], ['0', 'Wrong.'], ['0', 'Wrong.']]) {
    await waiting(page, 'input');
    await page.fill('#answer', answer);
    await page.press('#answer', 'Enter');
    await shown(page, '#flow .feedback', feedback);
    await page.waitForSelector('body[data-waiting="next"], body[data-waiting="end"]', { timeout: STEP_MS });
    if (await page.$('body[data-waiting="next"]')) await page.click('#btn-next');
  }
  await waiting(page, 'end');
  const rows = await page.$$eval('#result tr', (trs) => Object.fromEntries(trs.map((tr) => [tr.dataset.row, tr.cells[1].textContent])));
  assert.deepEqual(rows, {
    'right-answers': '1', 'wrong-answers': '2', 'level-reached': '1 of 3', grade: '3',
    'reached-action': '3 of 9', 'stopped-early': 'yes',
  });
  assert.match(await text(page, '#lesson-name'), /placement test/);
  await screenshot(page, '06-placement-result');
  assert.deepEqual(errors, []);
  await page.close();
});

test('next action walks through every drawn action of random groups and stops at the last', async () => {
  const { url } = await preview(path.join(examples, 'random-review.xml'));
  const { page, errors } = await openPage(url);
  await waiting(page, 'next');
  const strip = () => text(page, '#strip-text');
  const seen = [];
  for (let i = 0; i < 5; i++) {
    const before = await strip();
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction((b) => document.getElementById('strip-text').textContent !== b, before, { timeout: STEP_MS });
    await waiting(page, 'next');
    seen.push((await strip()).replace(/ \(ended\)$/, ''));
    if (i === 1) {
      await page.keyboard.press('ArrowLeft');
      await shown(page, '#strip-text', 'action 2 of 6');
      await page.keyboard.press('ArrowRight');
      await shown(page, '#strip-text', 'action 3 of 6');
    }
  }
  // Two drawn words, one drawn pair of sentences, the goodbye.
  assert.deepEqual(seen, ['action 2 of 6', 'action 3 of 6', 'action 4 of 6', 'action 5 of 6', 'action 6 of 6']);
  await page.keyboard.press('ArrowRight');
  await shown(page, '#message', 'this is the last action');
  assert.match(await strip(), /^action 6 of 6/);
  assert.deepEqual(errors, []);
  await page.close();
});

test('an answer no branch takes keeps the question; a time limit that runs out gives no answer', async () => {
  const lesson = path.join(tempDir(), 'timed.xml');
  fs.writeFileSync(lesson, `<document>
<cast><txt id="q1" text="Say yes."/><txt id="t_yes" text="Thank you."/><txt id="q2" text="Quick!"/><txt id="t_slow" text="Too slow."/></cast>
<scene id="s">
  <action id="a1"><input id="q1" type="text"><switch><case value="yes"><act id="t_yes"/><endinput/></case></switch></input></action>
  <action id="a2"><input id="q2" type="text" inputtime="1500"><switch><default><endinput/></default></switch>
    <noinput><act id="t_slow"/><endinput/></noinput></input></action>
</scene>
</document>
`);
  const { url } = await preview(lesson);
  const { page, errors } = await openPage(url);
  await waiting(page, 'input');
  assert.equal(await page.isHidden('#time-limit'), true, 'no limit, no countdown');
  const asked = await page.getAttribute('#input', 'data-for');
  await page.fill('#answer', 'maybe');
  await page.press('#answer', 'Enter');
  await shown(page, '#message', 'no branch takes this answer: the question stays');
  assert.notEqual(await page.getAttribute('#input', 'data-for'), asked);
  await page.fill('#answer', 'yes');
  await page.press('#answer', 'Enter');
  await shown(page, '#flow .feedback', 'Thank you.');
  await waiting(page, 'next');
  await page.click('#btn-next');
  await waiting(page, 'input');
  assert.equal(await text(page, '#time-left'), '2 s left');
  await shown(page, '#message', 'time is up: no answer');
  await shown(page, '#flow .feedback', 'Too slow.');
  assert.deepEqual(errors, []);
  await page.close();
});

test('the map shows the lesson and the checker\'s findings at their elements', async () => {
  const dir = tempDir();
  const lesson = path.join(dir, 'flawed.xml');
  fs.writeFileSync(lesson, `<document>
<cast><txt id="t_a" text="Hello"/><txt id="q" text="Yes?"/></cast>
<scene id="s">
  <action id="a1">
    <act id="t_a"/>
    <act id="t_missing"/>
  </action>
  <action id="a2">
    <input id="q" type="choice"><switch><case value="T_a"><act id="t_a"/></case></switch></input>
  </action>
</scene>
</document>
`);
  const { url } = await preview(lesson);
  const { page } = await openPage(url);
  await page.waitForSelector('.lesson-map .m-action.current[data-id="a1"]', { timeout: STEP_MS });
  assert.deepEqual(await page.$$eval('.lesson-map .m-action', (gs) => gs.map((g) => g.dataset.id)), ['a1', 'a2']);
  const marked = await page.$$eval('.lesson-map .has-findings', (gs) => gs.map((g) => g.querySelector('title').textContent));
  assert.equal(marked.length, 2, marked.join('\n'));
  assert.match(marked[0], /^t_missing \(line 6\)\nact "t_missing" has no cast member/);
  assert.match(marked[1], /^case "T_a" .*\(line 9\)\ncase value "T_a" is neither/);
  assert.deepEqual(await page.$$eval('#findings .line', (ls) => ls.map((l) => l.textContent)), ['line 6', 'line 9']);
  await screenshot(page, '07-map-findings');
  await page.close();
});

test('only the lesson\'s own files are served, only with the token, only to this machine\'s address', async () => {
  const dir = tempDir();
  const lessonDir = path.join(dir, 'lesson');
  fs.mkdirSync(path.join(lessonDir, 'pictures'), { recursive: true });
  // Only what the cast names is served: the first lesson's picture and a link to it.
  fs.writeFileSync(path.join(lessonDir, 'first-lesson.xml'),
    fs.readFileSync(firstLesson, 'utf8').replace('<cast>', '<cast>\n<img id="p_link" src="link-in.svg"/>'));
  fs.copyFileSync(path.join(examples, 'pictures', 'apple.svg'), path.join(lessonDir, 'pictures', 'apple.svg'));
  fs.copyFileSync(path.join(examples, 'pictures', 'cat.svg'), path.join(lessonDir, 'pictures', 'cat.svg'));
  fs.writeFileSync(path.join(dir, 'secret.txt'), 'secret');
  fs.writeFileSync(path.join(lessonDir, '.hidden'), 'hidden');
  fs.symlinkSync(path.join(dir, 'secret.txt'), path.join(lessonDir, 'pictures', 'link-out.svg'));
  fs.symlinkSync(path.join(lessonDir, 'pictures', 'apple.svg'), path.join(lessonDir, 'link-in.svg'));
  const { port, token } = await preview(path.join(lessonDir, 'first-lesson.xml'));
  const host = { host: `127.0.0.1:${port}` };

  const picture = await rawGet(port, `/${token}/lesson/pictures/apple.svg`, host);
  assert.equal(picture.status, 200);
  assert.equal(picture.headers['content-type'], 'image/svg+xml');
  assert.match(picture.headers['content-security-policy'], /sandbox/);
  assert.equal((await rawGet(port, `/${token}/lesson/link-in.svg`, host)).status, 200, 'a link inside the folder is fine');
  assert.equal((await rawGet(port, `/${token}/`, { host: `localhost:${port}` })).status, 200);

  const refused = [
    ['no token', '/lesson/pictures/apple.svg', host],
    ['a wrong token', `/${token.replace(/^./, (c) => (c === 'A' ? 'B' : 'A'))}/lesson/pictures/apple.svg`, host],
    ['the token in the query only', `/lesson/pictures/apple.svg?token=${token}`, host],
    ['../', `/${token}/lesson/../../secret.txt`, host],
    ['encoded ../', `/${token}/lesson/%2e%2e/%2e%2e/secret.txt`, host],
    ['../ inside a folder', `/${token}/lesson/pictures/../../secret.txt`, host],
    ['encoded slash', `/${token}/lesson/..%2f..%2fsecret.txt`, host],
    ['an absolute path', `/${token}/lesson//etc/passwd`, host],
    ['an encoded absolute path', `/${token}/lesson/%2Fetc%2Fpasswd`, host],
    ['a symlink out of the folder', `/${token}/lesson/pictures/link-out.svg`, host],
    ['a dot file', `/${token}/lesson/.hidden`, host],
    ['a missing file', `/${token}/lesson/nothing.svg`, host],
    ['the lesson itself', `/${token}/lesson/first-lesson.xml`, host],
    ['a file the cast does not name', `/${token}/lesson/pictures/cat.svg`, host],
    ['another Host (a rebound name)', `/${token}/`, { host: `attacker.example:${port}` }],
    ['no Host', `/${token}/`, { host: null }],
  ];
  for (const [what, target, headers] of refused) {
    const r = await rawGet(port, target, headers);
    assert.ok(r.status === 403 || r.status === 404 || r.status === 400, `${what}: ${r.status}`);
    assert.doesNotMatch(r.body, /secret|hidden|root:|<svg|<document/, what);
  }
});

test('the server stops on Ctrl-C and once the page is closed, and a lesson that cannot be loaded ends it at once', async (t) => {
  await t.test('Ctrl-C', async () => {
    const server = await preview(firstLesson);
    server.child.kill('SIGINT');
    const { code, out } = await server.exited;
    assert.equal(code, 130);
    assert.match(out, /lesson-preview: stopped\n$/);
  });
  await t.test('page closed', async () => {
    const server = await preview(firstLesson, ['--close-after', '1']);
    const { page } = await openPage(server.url);
    await page.waitForSelector('#connection.online', { timeout: STEP_MS });
    await page.close();
    const { code, out } = await server.exited;
    assert.equal(code, 0);
    assert.match(out, /the page was closed: stopped\n$/);
  });
  const dir = tempDir();
  fs.writeFileSync(path.join(dir, 'not-xml.xml'), 'hello');
  fs.writeFileSync(path.join(dir, 'no-scene.xml'), '<document><cast/></document>');
  for (const [name, message] of [
    ['missing.xml', 'no such file'],
    ['not-xml.xml', 'not a lesson'],
    ['no-scene.xml', 'the lesson has no scene'],
  ]) {
    await t.test(name, () => {
      const r = spawnSync(process.execPath, [cli, path.join(dir, name)], { encoding: 'utf8', timeout: 10000 });
      assert.equal(r.status, 1);
      assert.equal(r.stdout, '');
      assert.equal(r.stderr.split('\n').length, 2, r.stderr);
      assert.ok(r.stderr.includes(message), r.stderr);
    });
  }
});
