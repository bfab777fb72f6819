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
