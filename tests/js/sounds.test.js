// The sound maker writes only inside the folder of the lesson that names the sounds.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { tempDir } = require('./helpers');

const maker = path.join(__dirname, '..', '..', 'tools', 'make-sounds.js');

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
