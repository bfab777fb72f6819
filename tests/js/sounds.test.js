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
      assert.match(r.stderr, /is outside the lesson's folder: not written/);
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
