// Which media file a lesson may open: one table of cases run through every tool that
// decides it (the player, the checker and check-lesson, make-sounds --list, the preview's
// check, open and start), so that none of them answers otherwise or dies of a case.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { tempDir } = require('./helpers');
const { checkLesson } = require('../../tools/lib/lesson-check.js');
const { admitMedia } = require('../../tools/lib/media-rule.js');
const { checkMedia, openMedia } = require('../../tools/preview/media.js');
const { LessonSession } = require('../../tools/preview/session.js');

const bin = (name) => path.join(__dirname, '..', '..', 'tools', 'bin', `${name}.js`);
const ABSOLUTE = 'is an absolute path: media must be inside the lesson\'s folder';
const OUTSIDE = 'is outside the lesson\'s folder';
const LINKED_OUT = 'leads outside the lesson\'s folder (through a link)';
const NOT_REGULAR = 'is not a regular file';

// A lesson folder holding one of each kind of name, with a folder outside it.
function fixture() {
  const outside = tempDir();
  fs.writeFileSync(path.join(outside, 'far.wav'), 'RIFF');
  const dir = path.join(tempDir(), 'lesson');
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, 'ok.wav'), 'RIFF');
  fs.writeFileSync(path.join(dir, '.hidden.wav'), 'RIFF');
  fs.mkdirSync(path.join(dir, 'sounds'));
  fs.symlinkSync('ok.wav', path.join(dir, 'in-link.wav'));
  fs.symlinkSync(path.join(outside, 'far.wav'), path.join(dir, 'out-link.wav'));
  fs.symlinkSync(outside, path.join(dir, 'linked'));
  fs.symlinkSync('gone.wav', path.join(dir, 'dangling.wav'));
  fs.symlinkSync('loop-b', path.join(dir, 'loop-a'));
  fs.symlinkSync('loop-a', path.join(dir, 'loop-b'));
  assert.equal(spawnSync('mkfifo', [path.join(dir, 'pipe.wav')]).status, 0);
  // A device inside the folder can be made by root only (as in CI); a link to one anywhere.
  const device = spawnSync('mknod', [path.join(dir, 'dev.wav'), 'c', '1', '3']).status === 0;
  fs.symlinkSync('/dev/zero', path.join(dir, 'zero.wav'));
  return { dir, outside, lesson: path.join(dir, 'l.xml'), device };
}

// [src, what the player, the checker and make-sounds --list are told (null: admitted;
//  'missing'), what the preview is told when it differs, what making the sounds does when
//  it differs from the rule's answer: 'made' (a link at the sound's own name is replaced,
//  never followed), or its message]
function cases({ outside, device }) {
  return [
    ['ok.wav', null],
    ['in-link.wav', null],
    ['.hidden.wav', null, 'is a hidden (dot) file'],
    ['sounds/../.hidden.wav', null, 'is a hidden (dot) file'],
    ['l.xml', null, 'is the lesson itself', 'is the lesson itself: not replaced'],
    [path.join(outside, 'far.wav'), ABSOLUTE],
    ['C:\\x.wav', ABSOLUTE],
    ['C:/x.wav', ABSOLUTE],
    ['\\x.wav', ABSOLUTE],
    ['../no-such.wav', OUTSIDE],
    [`../${path.basename(outside)}/far.wav`, OUTSIDE],
    ['sounds/../../x.wav', OUTSIDE],
    ['out-link.wav', LINKED_OUT, LINKED_OUT, 'made'],
    ['linked/far.wav', LINKED_OUT],
    ['linked/no-such.wav', LINKED_OUT, LINKED_OUT, 'its folder leads outside the lesson\'s folder (through linked, a symbolic link?): not written'],
    ['zero.wav', LINKED_OUT, LINKED_OUT, 'made'],
    ['dangling.wav', 'is a link that leads nowhere', 'is a link that leads nowhere', 'made'],
    ['pipe.wav', NOT_REGULAR],
    ...(device ? [['dev.wav', NOT_REGULAR]] : []),
    ['sounds', 'is a folder, not a file'],
    ['none.wav', 'missing'],
    ['sounds/none.wav', 'missing'],
    ['OK.wav', 'missing'],
    ['nowhere/none.wav', 'missing'],
    [`${'x'.repeat(300)}.wav`, 'cannot be looked at (ENAMETOOLONG)'],
    ['loop-a/x.wav', 'cannot be looked at (ELOOP)'],
    ['ok.wav/x.wav', 'cannot be looked at (ENOTDIR)'],
  ];
}

test('every tool admits and refuses the same media, and none dies of one', async (t) => {
  const where = fixture();
  const { dir, lesson } = where;
  const table = cases(where);
  const escape = (text) => text.replace(/&/g, '&amp;').replace(/"/g, '&quot;');
  const text = `<document><cast>\n${table.map(([src], i) => `<wav id="m${i}" src="${escape(src)}" text="t"/>`).join('\n')}\n</cast>\n` +
    `<scene id="s"><action id="a">${table.map((_, i) => `<act id="m${i}"/>`).join('')}</action></scene></document>`;
  fs.writeFileSync(lesson, text);

  const { problems } = checkLesson(text, { dir });
  const csv = spawnSync(process.execPath, [bin('make-sounds'), '--list', lesson], { encoding: 'utf8' });
  assert.equal(csv.status, 0, csv.stderr);
  const exists = new Map(csv.stdout.trim().split('\r\n').slice(1).map((row) => [row.split(',')[0], row.split(',').at(-1)]));
  const checked = spawnSync(process.execPath, [bin('check-lesson'), lesson], { encoding: 'utf8' });
  assert.equal(checked.status, 1, checked.stderr);
  assert.equal(checked.stderr, '');

  for (const [i, [src, told, page = told]] of table.entries()) {
    await t.test(src, async () => {
      const id = `m${i}`;
      const problem = told === 'missing' ? 'does not exist' : told;
      // The player
      const sound = admitMedia(dir, src);
      if (told === null) assert.ok(sound.file && fs.statSync(sound.file).isFile(), JSON.stringify(sound));
      else if (told === 'missing') assert.deepEqual(sound, { missing: path.resolve(fs.realpathSync(dir), src), problem });
      else assert.equal(sound.refused, told);
      // The checker, in the library and on the command line
      const found = problems.filter((p) => p.message.startsWith(`wav "${id}": `)).map((p) => p.message);
      const message = `wav "${id}": its file ${JSON.stringify(src)} ${problem}`;
      assert.deepEqual(found, problem === null ? [] : [message]);
      assert.equal(checked.stdout.includes(`: ${message}\n`), problem !== null);
      // make-sounds --list
      assert.equal(exists.get(id), told === null ? 'yes' : 'no');
      // The preview: its check, and what it opens
      const shown = checkMedia(lesson, src);
      assert.equal(shown.refused, page === 'missing' ? 'does not exist' : page === null ? undefined : page);
      const opened = await openMedia(lesson, src);
      assert.equal(Boolean(opened.handle), page === null);
      if (opened.handle) await opened.handle.close();
    });
  }

  // The preview starts on the lesson and tells each refused file at its member's line.
  const session = new LessonSession(lesson, { watch: false });
  session.close();
  const lines = new Set(session.map.findings.map((finding) => finding.line));
  table.forEach(([, told, page = told], i) => assert.equal(lines.has(i + 2), page !== null, table[i][0]));

  // Making the sounds: only what is missing is made (or a link at its name replaced), no
  // other file is replaced, and nothing is written outside the folder.
  const made = spawnSync(process.execPath, [bin('make-sounds'), lesson], { encoding: 'utf8' });
  assert.equal(made.status, 1, made.stderr);
  const told = new Map(made.stderr.trim().split('\n').map((line) => {
    const parts = /^make-sounds: .*l\.xml:\d+: sound "(m\d+)": "(?:[^"\\]|\\.)*":? (.*)$/.exec(line);
    assert.ok(parts, line);
    return [parts[1], parts[2]];
  }));
  const notOurs = 'is not a sound make-sounds makes (a .wav file holding a WAV sound): not replaced';
  table.forEach(([src, rule, , maker], i) => {
    const expected = maker || (rule === null ? notOurs : rule === 'missing' ? 'made' : `${rule}: not written`);
    assert.equal(told.get(`m${i}`), expected === 'made' ? undefined : expected, src);
    if (expected === 'made') assert.ok(fs.lstatSync(path.resolve(dir, src)).size > 1000, `${src}: ${made.stdout}${made.stderr}`);
  });
  assert.equal(fs.readFileSync(lesson, 'utf8'), text);
  assert.deepEqual(fs.readdirSync(where.outside), ['far.wav']);
  assert.equal(fs.readFileSync(path.join(where.outside, 'far.wav'), 'utf8'), 'RIFF');
});

test('an opened media file swapped on the way for one outside the folder is not served', async () => {
  const outside = tempDir();
  fs.writeFileSync(path.join(outside, 'p.svg'), 'secret');
  const dir = path.join(tempDir(), 'lesson');
  fs.mkdirSync(path.join(dir, 'pics'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'pics', 'p.svg'), '<svg/>');
  const lesson = path.join(dir, 'l.xml');
  fs.writeFileSync(lesson, '<document/>');
  // The folder is swapped for a link to the outside just after the check (at the first look
  // at the file by its path), and back once it is opened.
  const { open, stat } = fs.promises;
  let swapped = false;
  const swap = () => {
    if (swapped) return;
    swapped = true;
    fs.renameSync(path.join(dir, 'pics'), path.join(dir, 'kept'));
    fs.symlinkSync(outside, path.join(dir, 'pics'));
  };
  fs.promises.stat = async (...args) => {
    swap();
    return stat(...args);
  };
  fs.promises.open = async (...args) => {
    swap();
    try {
      return await open(...args);
    } finally {
      fs.unlinkSync(path.join(dir, 'pics'));
      fs.renameSync(path.join(dir, 'kept'), path.join(dir, 'pics'));
    }
  };
  let opened;
  try {
    opened = await openMedia(lesson, 'pics/p.svg');
  } finally {
    Object.assign(fs.promises, { open, stat });
  }
  assert.equal(opened.handle, undefined);
  assert.equal(opened.status, 404);
  const fine = await openMedia(lesson, 'pics/p.svg');
  assert.equal((await fine.handle.readFile('utf8')), '<svg/>');
  await fine.handle.close();
});

// Runs a tool as a user who may not enter a folder: ourselves with the folder closed, or,
// for root (who may enter any), "nobody" when this checkout is open to it; null if neither.
function asStranger() {
  if (process.getuid() !== 0) return (args) => spawnSync(process.execPath, args, { encoding: 'utf8', timeout: 30000 });
  const drop = ['--reuid=65534', '--regid=65534', '--clear-groups', process.execPath];
  const probe = spawnSync('setpriv', [...drop, '-e', `require(${JSON.stringify(bin('check-lesson'))})`], { encoding: 'utf8' });
  if (probe.error || !/usage: check-lesson/.test(probe.stderr)) return null;
  return (args) => spawnSync('setpriv', [...drop, ...args], { encoding: 'utf8', timeout: 30000 });
}

test('a sound in a folder the user may not enter is a finding in every tool, never a crash', (t) => {
  const run = asStranger();
  if (!run) {
    t.skip('no user to run the tools as who may not enter a folder');
    return;
  }
  const dir = tempDir();
  fs.chmodSync(dir, 0o755);
  fs.mkdirSync(path.join(dir, 'closed'));
  fs.writeFileSync(path.join(dir, 'closed', 'x.wav'), 'RIFF');
  fs.chmodSync(path.join(dir, 'closed'), process.getuid() === 0 ? 0o700 : 0);
  t.after(() => fs.chmodSync(path.join(dir, 'closed'), 0o700));
  const lesson = path.join(dir, 'l.xml');
  fs.writeFileSync(lesson, '<document><cast>\n<wav id="s" src="closed/x.wav" text="hi"/>\n</cast>\n' +
    '<scene id="sc"><action id="a"><act id="s"/></action></scene></document>');
  fs.chmodSync(lesson, 0o644);
  const why = 'cannot be looked at: permission denied';
  const checked = run([bin('check-lesson'), lesson]);
  assert.equal(checked.stdout, `${lesson}:2: wav "s": its file "closed/x.wav" ${why}\n`, checked.stderr);
  assert.equal(checked.status, 1);
  const listed = run([bin('make-sounds'), '--list', lesson]);
  assert.equal(listed.stdout, 'id,file,text,role,exists\r\ns,closed/x.wav,hi,,no\r\n', listed.stderr);
  const made = run([bin('make-sounds'), lesson]);
  assert.equal(made.status, 1, made.stderr);
  assert.match(made.stderr, new RegExp(`sound "s": "closed/x.wav" ${why}: not written\n$`));
  const played = run([bin('play-lesson'), lesson, '--trace']);
  assert.equal(played.status, 0, played.stderr);
  assert.match(played.stdout, new RegExp(`sound not played: closed/x.wav: ${why}`));
  const previewed = run([bin('lesson-preview'), lesson, '--open-within', '0.5']);
  assert.equal(previewed.status, 0, previewed.stderr);
  assert.match(previewed.stdout, /no page opened the preview within 0\.5 s: stopped/);
});
