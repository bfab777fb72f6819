// The sound maker writes only inside the folder of the lesson that names the sounds.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { tempDir } = require('./helpers');

const maker = path.join(__dirname, '..', '..', 'tools', 'bin', 'make-sounds.js');

test('a sound named outside the lesson\'s folder is refused, and nothing is written there', async (t) => {
  const outside = tempDir();
  for (const src of ['../escaped.wav', path.join(outside, 'absolute.wav'), 'sounds/../../up.wav']) {
    await t.test(src, () => {
      const dir = path.join(tempDir(), 'lesson');
      fs.mkdirSync(dir);
      const lesson = path.join(dir, 'l.xml');
      fs.writeFileSync(lesson, `<document><cast><wav id="s" src="${src}" text="hello"/></cast></document>`);
      const r = spawnSync(process.execPath, [maker, lesson], { encoding: 'utf8' });
      assert.equal(r.status, 1, r.stdout + r.stderr);
      assert.match(r.stderr, /is (outside the lesson's folder|an absolute path: media must be inside the lesson's folder): not written/);
      assert.equal(fs.existsSync(path.resolve(dir, src)), false);
    });
  }
});

test('a symbolic link in the lesson\'s folder never sends a sound outside it', async (t) => {
  const cases = [
    // [what the link is, how it is made, the sound's src, the message]
    ['a linked folder', (dir, outside) => fs.symlinkSync(outside, path.join(dir, 'sounds')), 'sounds/s.wav',
      /its folder leads outside the lesson's folder/],
    ['a link at the file itself', (dir, outside) => fs.symlinkSync(path.join(outside, 's.wav'), path.join(dir, 's.wav')), 's.wav', null],
  ];
  for (const [name, makeLink, src, message] of cases) {
    await t.test(name, () => {
      const outside = tempDir();
      const dir = path.join(tempDir(), 'lesson');
      fs.mkdirSync(dir);
      makeLink(dir, outside);
      const lesson = path.join(dir, 'l.xml');
      fs.writeFileSync(lesson, `<document><cast><wav id="s" src="${src}" text="hello"/></cast></document>`);
      const r = spawnSync(process.execPath, [maker, lesson], { encoding: 'utf8' });
      assert.deepEqual(fs.readdirSync(outside), [], 'nothing written outside');
      if (message) {
        assert.equal(r.status, 1, r.stdout + r.stderr);
        assert.match(r.stderr, message);
      } else {
        // The link is replaced by the sound, inside the folder.
        assert.equal(r.status, 0, r.stderr);
        assert.ok(fs.lstatSync(path.join(dir, src)).isFile());
      }
    });
  }
});

test('in a shared folder: links planted at every predictable name and folders linked out never send a sound outside', () => {
  const outside = tempDir();
  const victim = path.join(outside, 'victim.txt');
  fs.writeFileSync(victim, 'keep me');
  fs.mkdirSync(path.join(outside, 'elsewhere'));
  const dir = path.join(tempDir(), 'lesson');
  fs.mkdirSync(dir);
  // The names a maker that writes next to the sound under its process id would use.
  const pidMax = Number(fs.readFileSync('/proc/sys/kernel/pid_max', 'utf8'));
  for (let pid = 1; pid <= Math.min(pidMax, 1 << 16); pid++) fs.symlinkSync(victim, path.join(dir, `.c.wav.${pid}.tmp.wav`));
  fs.symlinkSync(path.join(outside, 'elsewhere'), path.join(dir, 'snd'));
  fs.mkdirSync(path.join(dir, 'in'));
  fs.symlinkSync(outside, path.join(dir, 'in', 'up'));
  const lesson = path.join(dir, 'l.xml');
  fs.writeFileSync(lesson, '<document><cast>\n<wav id="c" src="c.wav" text="hello"/>\n' +
    '<wav id="deep" src="snd/new/deeper/d.wav" text="hello"/>\n<wav id="up" src="in/up/u.wav" text="hello"/>\n' +
    '<wav id="fine" src="in/sub/f.wav" text="hello"/>\n</cast></document>');
  const r = spawnSync(process.execPath, [maker, lesson], { encoding: 'utf8' });
  assert.equal(r.status, 1, r.stdout + r.stderr);
  assert.equal(fs.readFileSync(victim, 'utf8'), 'keep me');
  assert.deepEqual(fs.readdirSync(outside).sort(), ['elsewhere', 'victim.txt']);
  assert.deepEqual(fs.readdirSync(path.join(outside, 'elsewhere')), []);
  assert.ok(fs.lstatSync(path.join(dir, 'c.wav')).isFile());
  assert.ok(fs.lstatSync(path.join(dir, 'in', 'sub', 'f.wav')).isFile());
  assert.match(r.stdout, /^make-sounds: made 2 sound files$/m);
  const lines = r.stderr.trim().split('\n');
  assert.equal(lines.length, 2, r.stderr);
  assert.match(lines[0], /l\.xml:3: sound "deep": "snd\/new\/deeper\/d\.wav": its folder leads outside the lesson's folder \(through snd, .*\): not written$/);
  assert.match(lines[1], /l\.xml:4: sound "up": "in\/up\/u\.wav": its folder leads outside the lesson's folder \(through in\/up, .*\): not written$/);
  // Nothing is left behind in the lesson's folder but the sounds, their folders and the planted links.
  assert.deepEqual(fs.readdirSync(dir).filter((n) => !/^\.c\.wav\.\d+\.tmp\.wav$/.test(n)).sort(), ['c.wav', 'in', 'l.xml', 'snd']);
});

test('--list: the sounds a lesson needs, as CSV, and whether each is there', () => {
  const dir = tempDir();
  fs.writeFileSync(path.join(dir, 'here.wav'), 'RIFF');
  const lesson = path.join(dir, 'l.xml');
  fs.writeFileSync(lesson, '<document><cast><txt id="t" text="not a sound"/>' +
    '<wav id="here" src="here.wav" text="Hello, you" role="teacher"/>' +
    '<wav id="gone" file="gone.wav" text=\'Say "yes"\'/><wav id="here" src="other.wav"/><wav id="outside" src="../x.wav"/>' +
    '</cast></document>');
  const r = spawnSync(process.execPath, [maker, '--list', lesson], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, 'id,file,text,role,exists\r\nhere,here.wav,"Hello, you",teacher,yes\r\n' +
    'gone,gone.wav,"Say ""yes""",,no\r\noutside,../x.wav,,,no\r\n');
  assert.deepEqual(fs.readdirSync(dir).sort(), ['here.wav', 'l.xml']);
});

test('only a sound make-sounds makes is ever replaced: never the lesson or another file, with or without --force', async (t) => {
  for (const force of [[], ['--force']]) {
    await t.test(force.join('') || 'without --force', () => {
      const dir = tempDir();
      const past = new Date(Date.now() - 3600 * 1000);
      const files = {
        'notes.txt': 'my notes', 'other.xml': '<document/>', 'fake.wav': 'not a sound',
        'old.wav': Buffer.concat([Buffer.from('RIFF\0\0\0\0WAVE'), Buffer.alloc(32)]),
      };
      for (const [name, bytes] of Object.entries(files)) {
        fs.writeFileSync(path.join(dir, name), bytes);
        fs.utimesSync(path.join(dir, name), past, past);
      }
      const lesson = path.join(dir, 'l.xml');
      const text = '<document><cast>\n<wav id="notes" src="notes.txt" text="hello"/>\n<wav id="other" src="other.xml" text="hello"/>\n' +
        '<wav id="self" src="l.xml" text="hello"/>\n<wav id="fake" src="fake.wav" text="hello"/>\n' +
        '<wav id="old" src="old.wav" text="hello"/>\n<wav id="new" src="new.wav" text="hello"/>\n</cast></document>';
      fs.writeFileSync(lesson, text);
      const r = spawnSync(process.execPath, [maker, ...force, lesson], { encoding: 'utf8' });
      assert.equal(r.status, 1, r.stdout + r.stderr);
      assert.match(r.stdout, /^make-sounds: made 2 sound files$/m);
      assert.deepEqual(r.stderr.trim().split('\n').map((line) => line.replace(/^.*l\.xml:/, '')), [
        '2: sound "notes": "notes.txt" is not a sound make-sounds makes (a .wav file holding a WAV sound): not replaced',
        '3: sound "other": "other.xml" is not a sound make-sounds makes (a .wav file holding a WAV sound): not replaced',
        '4: sound "self": "l.xml" is the lesson itself: not replaced',
        '5: sound "fake": "fake.wav" is not a sound make-sounds makes (a .wav file holding a WAV sound): not replaced',
      ]);
      for (const name of ['notes.txt', 'other.xml', 'fake.wav']) assert.deepEqual(fs.readFileSync(path.join(dir, name)), Buffer.from(files[name]));
      assert.equal(fs.readFileSync(lesson, 'utf8'), text);
      for (const name of ['old.wav', 'new.wav']) {
        assert.ok(fs.statSync(path.join(dir, name)).size > 1000, name);
        assert.equal(fs.statSync(path.join(dir, name)).mode & 0o777, 0o644);
      }
      assert.deepEqual(fs.readdirSync(dir).sort(), ['fake.wav', 'l.xml', 'new.wav', 'notes.txt', 'old.wav', 'other.xml']);
    });
  }
});

test('--list: a cell a spreadsheet would take for a formula starts with a quote', () => {
  const lesson = path.join(tempDir(), 'l.xml');
  fs.writeFileSync(lesson, '<document><cast><wav id="=HYPERLINK(&quot;x&quot;)" src="+a.wav" text="-1" role="@me"/>' +
    '<wav id="&#9;tab" src="&#13;cr.wav" text="a=b" role="x-y"/></cast></document>');
  const r = spawnSync(process.execPath, [maker, '--list', lesson], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, 'id,file,text,role,exists\r\n"\'=HYPERLINK(""x"")",\'+a.wav,\'-1,\'@me,no\r\n' +
    '\'\ttab,"\'\rcr.wav",a=b,x-y,no\r\n');
});

test('without espeak-ng, make-sounds names the packages to install', () => {
  const lesson = path.join(tempDir(), 'l.xml');
  fs.writeFileSync(lesson, '<document><cast><wav id="s" src="s.wav" text="hello"/></cast></document>');
  const r = spawnSync(process.execPath, [maker, lesson], { encoding: 'utf8', env: { ...process.env, PATH: tempDir() } });
  assert.equal(r.status, 1);
  assert.equal(r.stderr, 'make-sounds: espeak-ng not found: install it with "apt-get install espeak-ng sox"\n');
});

test('a lesson that is a FIFO is one line and exit 2, never a wait', () => {
  const fifo = path.join(tempDir(), 'l.xml');
  assert.equal(spawnSync('mkfifo', [fifo]).status, 0);
  for (const args of [[fifo], ['--list', fifo]]) {
    const r = spawnSync(process.execPath, [maker, ...args], { encoding: 'utf8', timeout: 20000 });
    assert.equal(r.status, 2, args.join(' '));
    assert.equal(r.stderr, `make-sounds: ${fifo}: not a regular file\n`);
  }
});
