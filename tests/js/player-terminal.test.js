// The lesson player in a terminal, through a pseudo-terminal made by script(1): keys
// typed before a prompt or left over from a timed-out one are thrown away, line editing
// works, and Ctrl-C / Ctrl-D end cleanly.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { buildDir, tempDir } = require('./helpers');

const root = path.join(__dirname, '..', '..');
const player = path.join(root, 'tools', 'bin', 'play-lesson.js');
const lesson = path.join(root, 'examples', 'first-lesson.xml');

test.before(() => {
  const made = spawnSync(process.execPath, [path.join(root, 'tools', 'bin', 'make-sounds.js')], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
});

const quote = (text) => `'${text.replace(/'/g, "'\\''")}'`;

// Runs the player on a pseudo-terminal. Each step waits for a text to appear (after the
// previous step's text), then, after `delay` ms, types its keys one at a time, as a person
// does (readline reads a chunk of several keys as pasted text). Resolves to the exit code
// and everything the terminal showed.
function inTerminal(args, steps) {
  const command = [process.execPath, player, ...args].map(quote).join(' ');
  const child = spawn('script', ['-qefc', command, '/dev/null'], {
    stdio: ['pipe', 'pipe', 'pipe'],
    env: { ...process.env, ADDON_BUILD_DIR: buildDir, TERM: 'xterm' },
  });
  let screen = '';
  let next = 0;
  let from = 0;
  child.stdout.on('data', (chunk) => {
    screen += chunk;
    while (next < steps.length) {
      const { waitFor, keys, delay = 100 } = steps[next];
      const at = screen.indexOf(waitFor, from);
      if (at < 0) break;
      from = at + waitFor.length;
      next += 1;
      const list = typeof keys === 'string' ? [keys] : keys;
      list.forEach((key, i) => setTimeout(() => child.stdin.write(key), delay + 40 * i));
    }
  });
  const killer = setTimeout(() => child.kill(), 60000);
  return new Promise((resolve) => child.on('close', (status) => {
    clearTimeout(killer);
    child.stdin.destroy();
    resolve({ status, screen, next });
  }));
}

test('keys typed while a sound plays do not answer the next question', async () => {
  const r = await inTerminal([lesson], [
    { waitFor: '[sound: Which fruit is this?]', keys: 'apple\r' },
    { waitFor: 'Question 1 of 2', keys: 'pear\r', delay: 300 },
    { waitFor: 'Question 1 of 2', keys: 'apple\r', delay: 300 },
    { waitFor: 'Question 2 of 2', keys: 'yes\r', delay: 300 },
  ]);
  assert.equal(r.status, 0, r.screen);
  // "pear" was the first answer the engine got, so the question came back once.
  assert.match(r.screen, /Not quite\. Look at the picture again\.[^]*Well done, it is an apple\.[^]*So do I!/);
  assert.equal(r.screen.match(/Not quite/g).length, 1, r.screen);
});

test('a half-typed answer is thrown away when the time runs out', async () => {
  const r = await inTerminal([lesson, '--mute', '--timeout', '1.5'], [
    { waitFor: 'Question 1 of 2', keys: 'app' },
    { waitFor: '(no answer: time is up)', keys: '' },
    { waitFor: 'Question 2 of 2', keys: 'yes\r', delay: 300 },
  ]);
  assert.equal(r.status, 0, r.screen);
  assert.match(r.screen, /\[1 s\] > /, 'the time left is shown');
  assert.match(r.screen, /Nothing typed\? It is an apple\.[^]*So do I!/);
});

test('line editing: arrow keys and Backspace change the answer, not its text', async () => {
  const left = '\x1b[D';
  const transcript = path.join(tempDir(), 'run.txt');
  const r = await inTerminal([lesson, '--mute', '--transcript', transcript], [
    // "aple", three steps left, "p": apple. Then, asked again after "中文" and two
    // Backspaces (one each), "pear"; "yes!", Backspace: yes.
    { waitFor: 'Question 1 of 2', keys: ['中文', '\x7f', '\x7f', 'pear', '\r'] },
    { waitFor: 'Question 1 of 2', keys: ['aple', left, left, left, 'p', '\r'] },
    { waitFor: 'Question 2 of 2', keys: ['yes!', '\x7f', '\r'] },
  ]);
  assert.equal(r.status, 0, r.screen);
  assert.match(r.screen, /Not quite\.[^]*Well done, it is an apple\.[^]*So do I!/);
  const answers = fs.readFileSync(transcript, 'utf8').split('\n').filter((l) => l.startsWith('> '));
  assert.deepEqual(answers, ['> pear', '> apple', '> yes']);
});

test('Ctrl-C and Ctrl-D', async (t) => {
  const cases = [
    ['Ctrl-C at a question: exit 130 on a fresh line', [{ waitFor: 'Question 1 of 2', keys: '\x03' }], 130,
      /\r?\n$/],
    ['Ctrl-C while a sound plays', [{ waitFor: '[sound: Hello!', keys: '\x03' }], 130, /\r?\n$/],
    ['Ctrl-D: no answer to this question and the ones after', [{ waitFor: 'Question 1 of 2', keys: '\x04' }], 0,
      /Nothing typed\?[^]*Question 2 of 2[^]*> \(no answer\)[^]*End of the lesson\.\r?\n$/],
  ];
  for (const [name, steps, status, tail] of cases) {
    await t.test(name, async () => {
      const r = await inTerminal([lesson], steps);
      assert.equal(r.status, status, r.screen);
      assert.equal(r.next, steps.length);
      assert.match(r.screen, tail);
    });
  }
});

test('Ctrl-C with --save in a terminal: the state is written, and --resume asks the same question again', async () => {
  const saved = path.join(tempDir(), 'stopped.json');
  const stopped = await inTerminal([lesson, '--save', saved], [
    { waitFor: 'Question 1 of 2', keys: 'pear\r', delay: 300 },
    { waitFor: 'Question 1 of 2', keys: '\x03', delay: 300 },
  ]);
  assert.equal(stopped.status, 130, stopped.screen);
  assert.ok(fs.existsSync(saved), stopped.screen);
  const resumed = await inTerminal(['--resume', saved, '--mute'], [
    { waitFor: 'Question 1 of 2', keys: 'plum\r', delay: 300 },
    { waitFor: 'Question 2 of 2', keys: 'yes\r', delay: 300 },
  ]);
  assert.equal(resumed.status, 0, resumed.screen);
  // The first wrong answer was kept: the second uses up the two tries.
  assert.match(resumed.screen, /going on where the lesson was stopped[^]*Which fruit is this\?[^]*It is an apple\. You will know it next time\.[^]*End of the lesson\./);
});
