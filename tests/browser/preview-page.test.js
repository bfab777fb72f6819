// The preview page as people meet it: a lost connection is plain and heals by itself,
// axe-core finds nothing serious at any step of the sample lessons, the page fits windows
// from 640 px up, and pictures and sounds that cannot be shown say so where they are.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { root, previewSuite, openPage, waiting, shown, lessonFolder, screenshot, STEP_MS } = require('./helpers');

const examples = path.join(root, 'examples');
const firstLesson = path.join(examples, 'first-lesson.xml');
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const suite = previewSuite('preview-page-');
const { tempDir, preview } = suite;


const CONTROLS = '#controls button, #input input, #input button';
const enabledControls = (page) => page.$$eval(CONTROLS, (els) => els.filter((e) => !e.disabled && !e.closest('[hidden]')).map((e) => e.id || e.textContent));

test('a lost connection shows a banner and turns every control off; the page comes back by itself', async () => {
  const server = await preview(firstLesson);
  const { page, errors } = await openPage(suite.browser, server.url);
  await waiting(page, 'input').catch(() => {});
  await waiting(page, 'next');
  assert.equal(await page.isHidden('#banner'), true);
  assert.ok((await enabledControls(page)).length > 0);

  // A frozen server: the stream goes silent.
  server.child.kill('SIGSTOP');
  await page.waitForSelector('#banner:not([hidden])', { timeout: STEP_MS });
  assert.match(await page.textContent('#banner'), /Connection to the preview lost/);
  assert.deepEqual(await enabledControls(page), []);
  assert.equal(await page.textContent('#connection'), 'disconnected');
  // Keys do nothing either.
  await page.keyboard.press('n');
  assert.deepEqual(await axeViolations(page), [], 'with the banner');
  await screenshot(page, '10-connection-lost');

  // Back: the page reconnects and shows the lesson where the server has it.
  server.child.kill('SIGCONT');
  await page.waitForSelector('#banner', { state: 'hidden', timeout: 20000 });
  assert.equal(await page.textContent('#connection'), 'live');
  assert.equal(await page.textContent('#strip-text'), 'action 1 of 4 (ended)');
  assert.equal(await page.isEnabled('#btn-next'), true);
  await page.click('#btn-next');
  await shown(page, '#strip-text', 'action 2 of 4');

  // Stopped for good and started again: a new address, which the page says.
  server.child.kill('SIGTERM');
  await server.exited;
  await page.waitForSelector('#banner:not([hidden])', { timeout: STEP_MS });
  const again = await preview(firstLesson, ['--port', String(server.port)]);
  await page.waitForFunction(() => /started again with a new address/.test(document.getElementById('banner').textContent),
    null, { timeout: 20000 });
  assert.deepEqual(await enabledControls(page), []);
  again.child.kill('SIGTERM');
  await again.exited;
  assert.deepEqual(errors, []);
  await page.close();
});

// axe-core over the whole page; answers the serious and critical violations.
async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const results = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  return results.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

// Plays a lesson by its buttons, answering from a list (a choice takes the first button),
// and checks axe-core at every state where the lesson waits and while it moves on.
async function playChecked(page, answers, label) {
  const seen = [];
  const check = async (where) => {
    const found = await axeViolations(page);
    assert.deepEqual(found, [], `${label}, ${where}`);
    seen.push(where);
  };
  for (let step = 0; step < 80; step++) {
    const state = await page.waitForFunction(() => {
      const w = document.body.dataset.waiting;
      return ['next', 'input', 'end', 'sound', 'duration'].includes(w) && w;
    }, null, { timeout: STEP_MS }).then((h) => h.jsonValue());
    await check(`${state} at ${await page.textContent('#strip-text')}`);
    if (state === 'end') return seen;
    if (state === 'input') {
      const asked = await page.getAttribute('#input', 'data-for');
      if (await page.isVisible('#choices button')) {
        await page.click('#choices button >> nth=0');
      } else {
        await page.fill('#answer', answers.length > 0 ? answers.shift() : 'x');
        await page.press('#answer', 'Enter');
      }
      await page.waitForFunction((a) => document.getElementById('input').dataset.for !== a ||
        document.body.dataset.waiting !== 'input', asked, { timeout: STEP_MS });
    } else if (state === 'next') {
      const strip = await page.textContent('#strip-text');
      await page.click('#btn-next');
      await page.waitForFunction((before) => document.body.dataset.waiting !== 'next' ||
        document.getElementById('strip-text').textContent !== before, strip, { timeout: STEP_MS });
    } else {
      await page.waitForFunction((s) => document.body.dataset.waiting !== s, state, { timeout: STEP_MS });
    }
  }
  throw new Error(`${label}: no end after 80 steps`);
}

test('axe-core finds no serious or critical violation at any step of the sample lessons', async (t) => {
  for (const [name, answers] of [
    ['first-lesson.xml', ['pear', 'apple']],
    ['random-review.xml', []],
    ['placement-test.xml', ['5', '0', '0']],
  ]) {
    await t.test(name, async () => {
      const { url } = await preview(path.join(examples, name));
      const { page, errors } = await openPage(suite.browser, url);
      const seen = await playChecked(page, answers, name);
      assert.ok(seen.length >= 3, seen.join('\n'));
      // The result, the map and the findings after a restart, and a narrow window.
      await page.setViewportSize({ width: 640, height: 900 });
      assert.deepEqual(await axeViolations(page), [], `${name}, end at 640 px`);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});

test('what a screen reader meets: live regions, the labelled answer field, progress bars, findings by keyboard', async () => {
  const dir = tempDir();
  const lesson = lessonFolder(dir, `<document>
<cast><txt id="q" text="What is two and two?"/><txt id="t_ok" text="Right!"/><txt id="t_no" text="No."/>
<txt id="t_a" text="Hello"/></cast>
<scene id="s">
  <action id="a1"><act id="t_a"/>
    <act id="t_missing"/>
    <input id="q" type="text" inputtime="60000"><switch><case value="4"><act id="t_ok"/><endinput/></case>
    <default><act id="t_no"/><rewind/></default></switch></input></action>
</scene>
</document>
`);
  const { url } = await preview(lesson);
  const { page } = await openPage(suite.browser, url);
  await waiting(page, 'input');
  for (const region of ['#stage', '#flow', '#question', '#message', '#result']) {
    assert.ok(await page.$eval(region, (e) => e.getAttribute('aria-live') === 'polite' || e.getAttribute('role') === 'status'), region);
  }
  // The field's accessible name is the question.
  await page.getByRole('textbox', { name: 'What is two and two?' }).waitFor({ timeout: STEP_MS });
  const timeBar = page.getByRole('progressbar', { name: 'time left to answer' });
  assert.equal(await timeBar.getAttribute('aria-valuemax'), '60');
  assert.ok(Number(await timeBar.getAttribute('aria-valuenow')) > 50);
  assert.match(await timeBar.getAttribute('aria-valuetext'), /^\d+ s left$/);

  // A wrong answer: the feedback comes into the live flow, and the texts already there stay
  // the same elements (so they are not read out again).
  const hello = await page.$('#flow [data-act="t_a"]');
  await page.fill('#answer', '5');
  await page.press('#answer', 'Enter');
  await shown(page, '#flow .feedback', 'No.');
  assert.equal(await hello.evaluate((e) => e.isConnected), true);

  // The findings are buttons in the tab order; focusing one outlines its element in the map.
  await page.focus('#btn-restart');
  let reached = false;
  for (let i = 0; i < 20 && !reached; i++) {
    await page.keyboard.press('Tab');
    reached = await page.evaluate(() => document.activeElement.classList.contains('finding'));
  }
  assert.ok(reached, 'a finding is reached with Tab');
  assert.match(await page.evaluate(() => document.activeElement.textContent), /line 6 act "t_missing" has no cast member/);
  assert.equal(await page.locator('.lesson-map .flash').count(), 1);
  await page.close();
});

test('a sound bar is a progress bar with its values', async () => {
  const { url } = await preview(firstLesson);
  const { page } = await openPage(suite.browser, url);
  const bar = page.locator('[data-act="s_hello"] [role="progressbar"]');
  await page.waitForSelector('[data-act="s_hello"].playing', { timeout: STEP_MS });
  await waiting(page, 'next');
  assert.equal(await bar.getAttribute('aria-label'), 'sound Hello! Welcome to your first lesson.');
  const max = Number(await bar.getAttribute('aria-valuemax'));
  assert.ok(max > 500, `duration ${max}`);
  assert.equal(Number(await bar.getAttribute('aria-valuenow')), max);
  await page.close();
});

const noHorizontalScroll = (page) => page.evaluate(() => document.documentElement.scrollWidth <= document.documentElement.clientWidth);

test('the page fits the window: the stage scales, nothing scrolls sideways, a narrow window puts the panel below', async (t) => {
  for (const width of [640, 1024, 1400]) {
    await t.test(`${width} px`, async () => {
      const { url } = await preview(path.join(examples, 'first-lesson.xml'));
      const { page } = await openPage(suite.browser, url, { width, height: 900 });
      await waiting(page, 'next');
      assert.equal(await noHorizontalScroll(page), true, 'greeting');
      await page.click('#btn-next');
      await waiting(page, 'input');
      assert.equal(await noHorizontalScroll(page), true, 'picture question');
      // The picture keeps the lesson's proportions: 200 of the stage's 800 pixels, square.
      const box = await page.evaluate(() => {
        const s = document.getElementById('stage-box').getBoundingClientRect();
        const r = document.querySelector('[data-act="p_apple"] img').getBoundingClientRect();
        return { stage: s.width, stageHeight: s.height, left: r.left - s.left, width: r.width, height: r.height };
      });
      const k = (box.stage - 2) / 800; // the box's border
      assert.ok(Math.abs(box.width / k - 200) < 1.5 && Math.abs(box.height - box.width) < 1, JSON.stringify(box));
      assert.ok(Math.abs(box.left / k - 40) < 2, JSON.stringify(box));
      assert.ok(Math.abs(box.stageHeight / box.stage - 480 / 800) < 0.01, JSON.stringify(box));
      await screenshot(page, `11-fit-${width}-question`);
      const side = await page.evaluate(() => {
        const p = document.getElementById('player').getBoundingClientRect();
        const s = document.getElementById('side').getBoundingClientRect();
        return { below: s.top >= p.bottom, beside: s.left >= p.right };
      });
      assert.deepEqual(side, width < 900 ? { below: true, beside: false } : { below: false, beside: true });

      // A question without placed acts: no stage at all above it.
      await page.fill('#answer', 'apple');
      await page.press('#answer', 'Enter');
      await waiting(page, 'next');
      await page.click('#btn-next');
      await waiting(page, 'input');
      assert.equal(await page.isHidden('#stage-box'), true);
      const formTop = await page.$eval('#input', (e) => e.getBoundingClientRect().top - document.getElementById('player').getBoundingClientRect().top);
      assert.ok(formTop < 40, `the question is at the top of the player (${formTop} px down)`);
      assert.equal(await noHorizontalScroll(page), true, 'choice');
      await screenshot(page, `12-fit-${width}-choice`);
      await page.close();
    });
  }
});

test('a picture or sound that cannot be shown says which and why, where it would have been', async () => {
  const dir = tempDir();
  const outside = path.join(tempDir(), 'outside.svg');
  fs.copyFileSync(path.join(examples, 'pictures', 'apple.svg'), outside);
  const lesson = lessonFolder(dir, `<document>
<cast>
  <img id="p_missing" src="pictures/pear.svg"/>
  <img id="p_out" src="out.svg"/>
  <img id="p_broken" src="broken.svg"/>
  <wav id="s_missing" src="sounds/none.wav" text="First sound"/>
  <wav id="s_abs" src="/etc/hostname" text="Second sound"/>
  <wav id="s_dir" src="sounds" text="Third sound"/>
  <img id="p_dot" src="dot.svg"/>
</cast>
<scene id="s">
  <action id="a1">
    <act id="p_missing" x="20" y="20" width="200" height="150"/>
    <act id="p_out" x="260" y="20" width="200" height="150"/>
    <act id="p_broken" x="500" y="20" width="200" height="150"/>
    <act id="p_dot" x="20" y="200" width="200" height="150"/>
    <act id="s_missing" block="true"/>
    <act id="s_abs" block="true"/>
    <act id="s_dir"/>
  </action>
</scene>
</document>
`);
  fs.symlinkSync(outside, path.join(dir, 'out.svg'));
  fs.writeFileSync(path.join(dir, 'broken.svg'), 'not a picture');
  fs.copyFileSync(path.join(examples, 'pictures', 'apple.svg'), path.join(dir, '.dot.svg'));
  fs.symlinkSync('.dot.svg', path.join(dir, 'dot.svg'));
  fs.mkdirSync(path.join(dir, 'sounds'));
  const { url } = await preview(lesson);
  const { page, errors } = await openPage(suite.browser, url);
  await waiting(page, 'next');
  await page.waitForSelector('[data-act="p_broken"] .placeholder', { timeout: STEP_MS });
  const placeholders = await page.$$eval('#stage .placeholder', (ps) => ps.map((p) => p.textContent));
  assert.deepEqual(placeholders, [
    'picture not availablepictures/pear.svgdoes not exist',
    'picture not availableout.svgleads outside the lesson\'s folder (through a link)',
    'picture not availablebroken.svgcannot be shown',
    'picture not availabledot.svgleads to a hidden (dot) file (through a link)',
  ]);
  // Every refused sound keeps its own reason, and none looks played.
  const sounds = await page.$$eval('#flow .kind-wav', (boxes) => boxes.map((b) => ({
    problem: b.querySelector('.problem').textContent,
    bar: Boolean(b.querySelector('[role="progressbar"]:not([hidden])')),
    time: b.querySelector('.time') ? b.querySelector('.time').textContent : '',
  })));
  assert.deepEqual(sounds, [
    { problem: 'sound not played: sounds/none.wav: does not exist', bar: false, time: '' },
    { problem: 'sound not played: /etc/hostname: is an absolute path: media must be inside the lesson\'s folder', bar: false, time: '' },
    { problem: 'sound not played: sounds: is a folder, not a file', bar: false, time: '' },
  ]);
  assert.equal(await page.locator('text=✓').count(), 0);
  // The author's panel names each at its line.
  const findings = await page.$$eval('#findings .finding', (fs_) => fs_.map((f) => f.textContent));
  for (const [line, what] of [[3, 'img "p_missing": its file "pictures/pear.svg" does not exist'],
    [4, 'img "p_out": its file "out.svg" leads outside'], [6, 'wav "s_missing": its file "sounds/none.wav" does not exist'],
    [7, 'wav "s_abs": its file "/etc/hostname" is an absolute path'], [8, 'wav "s_dir": its file "sounds" is a folder'],
    [9, 'img "p_dot": its file "dot.svg" leads to a hidden (dot) file (through a link): the preview does not show it']]) {
    assert.ok(findings.some((f) => f.startsWith(`line ${line} ${what}`)), `${line} ${what}\n${findings.join('\n')}`);
  }
  assert.deepEqual(await axeViolations(page), []);
  await screenshot(page, '13-media-problems');
  assert.deepEqual(errors, []);
  await page.close();
});
