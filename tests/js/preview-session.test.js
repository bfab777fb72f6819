// The preview's lesson session in this process: which sounds of a lesson it opens.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { tempDir } = require('./helpers.js');
const { LessonSession } = require('../../tools/preview/session.js');

test('the preview refuses sounds outside the lesson folder and files that are not regular', async () => {
  const outside = tempDir();
  const dir = tempDir();
  fs.writeFileSync(path.join(outside, 'far.wav'), '');
  assert.equal(spawnSync('mkfifo', [path.join(dir, 'pipe.wav')]).status, 0);
  const members = [
    ['abs', path.join(outside, 'far.wav')], ['up', `../${path.basename(outside)}/far.wav`], ['fifo', 'pipe.wav'],
    ['gone', 'gone.wav'],
  ];
  const lesson = path.join(dir, 'sounds.xml');
  fs.writeFileSync(lesson, `<document><cast>${members.map(([id, src]) => `<wav id="${id}" src="${src}" text="${id}"/>`).join('')}</cast>
<scene id="s"><action id="a">${members.map(([id]) => `<act id="${id}"/>`).join('')}</action></scene></document>`);
  const session = new LessonSession(lesson, { watch: false });
  const errors = new Map();
  try {
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('the action never ended')), 10000);
      session.on('view', (view) => {
        if (view.sound) errors.set(view.sound.act, view.sound.error);
        if (view.waiting === 'next' || view.waiting === 'end' || view.waiting === 'error') {
          clearTimeout(timer);
          resolve();
        }
      });
      session.arrive(); // the lesson starts with its first page
    });
  } finally {
    session.close();
  }
  assert.deepEqual(Object.fromEntries(errors), {
    abs: 'is an absolute path: media must be inside the lesson\'s folder',
    up: 'is outside the lesson\'s folder',
    fifo: 'is not a regular file',
    gone: 'does not exist',
  });
});
