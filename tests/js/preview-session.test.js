// The preview's lesson session in this process: which sounds of a lesson it opens.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { keepFirstWait, tempDir } = require('./helpers.js');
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

const LESSON = '<document><cast><txt id="t" text="Hi"/></cast><scene id="s"><action id="a"><act id="t"/></action></scene></document>';

test('a FIFO or a device at the kept play is passed over at the start, never waited on', () => {
  const dir = tempDir();
  const lesson = path.join(dir, 'l.xml');
  fs.writeFileSync(lesson, LESSON);
  const fifo = path.join(dir, '.l.xml.preview-state');
  assert.equal(spawnSync('mkfifo', [fifo]).status, 0);
  // In a child, so that a wait would end in its time limit and not hold this suite.
  const script = `const { LessonSession } = require(${JSON.stringify(require.resolve('../../tools/preview/session.js'))});
for (const statePath of [undefined, '/dev/zero']) {
  const s = new LessonSession(${JSON.stringify(lesson)}, { watch: false, statePath });
  console.log(s.savedProblem);
  s.close();
}`;
  const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 20000 });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, `${fifo} is not a play this preview kept: it starts afresh\n` +
    '/dev/zero is not a play this preview kept: it starts afresh\n');
});

test('the kept play is written through no link planted beside it, and leaves nothing else', async () => {
  const dir = tempDir();
  const lesson = path.join(dir, 'l.xml');
  fs.writeFileSync(lesson, LESSON);
  const victim = path.join(tempDir(), 'victim.txt');
  fs.writeFileSync(victim, 'keep me');
  const statePath = path.join(dir, '.l.xml.preview-state');
  // The names a writer using its process id, or the kept play's own name, would write through.
  fs.symlinkSync(victim, `${statePath}.${process.pid}.tmp`);
  fs.symlinkSync(victim, statePath);
  const session = new LessonSession(lesson, { watch: false });
  await keepFirstWait(session);
  assert.equal(fs.readFileSync(victim, 'utf8'), 'keep me');
  assert.ok(fs.lstatSync(statePath).isFile());
  assert.equal(fs.statSync(statePath).mode & 0o777, 0o600);
  assert.equal(JSON.parse(fs.readFileSync(statePath, 'utf8')).format, 'lesson-preview-state');
  assert.deepEqual(fs.readdirSync(dir).sort(), ['.l.xml.preview-state', `.l.xml.preview-state.${process.pid}.tmp`, 'l.xml']);
});

test('a preview no page opens stops after --open-within and says so', () => {
  const lesson = path.join(tempDir(), 'l.xml');
  fs.writeFileSync(lesson, LESSON);
  const cli = path.join(__dirname, '..', '..', 'tools', 'bin', 'lesson-preview.js');
  const r = spawnSync(process.execPath, [cli, lesson, '--open-within', '0.5'], { encoding: 'utf8', timeout: 30000 });
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout, /\nlesson-preview: no page opened the preview within 0\.5 s: stopped\n$/);
  const help = spawnSync(process.execPath, [cli, '--help'], { encoding: 'utf8' });
  assert.match(help.stdout, /--open-within S .*\n.*default 600; 0: wait for ever/);
  const bad = spawnSync(process.execPath, [cli, lesson, '--open-within', 'x'], { encoding: 'utf8' });
  assert.equal(bad.status, 2);
});

test('a page that came before --open-within keeps the preview; a wait too long for a timer is not none', async () => {
  const { EventEmitter } = require('node:events');
  const http = require('node:http');
  const { startServer } = require('../../tools/preview/server.js');
  const session = Object.assign(new EventEmitter(), {
    lessonPath: path.join(tempDir(), 'none.xml'), map: { scene: null, findings: [] }, arrive() {},
    isMedia: () => false, snapshot: () => ({ info: null, waiting: 'ready', acts: [], visited: [] }), command: () => true,
  });
  let unopened = 0;
  let idle = 0;
  const server = await startServer({
    session, openWithinMs: 300, onUnopened: () => { unopened += 1; }, closeAfterMs: 2 ** 32, onIdle: () => { idle += 1; },
  });
  try {
    const stream = await new Promise((resolve, reject) => {
      http.get(`${server.url}events`, (res) => {
        assert.equal(res.statusCode, 200);
        resolve(res);
      }).on('error', reject);
    });
    stream.destroy(); // the page went: the server waits its closeAfterMs
    await new Promise((resolve) => setTimeout(resolve, 600));
    assert.equal(unopened, 0);
    assert.equal(idle, 0);
  } finally {
    await server.close();
  }
});
