// lesson-protect: a lesson protected and decrypted again is the same file, the player
// plays the protected form, and every refusal is one line with exit 1 (2 for arguments)
// that leaves the destination as it was.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { buildDir, tempDir, writeTemp } = require('./helpers');

const root = path.join(__dirname, '..', '..');
const tool = path.join(root, 'tools', 'bin', 'lesson-protect.js');
const lesson = path.join(root, 'examples', 'first-lesson.xml');

function protect(...args) {
  const r = spawnSync(process.execPath, [tool, ...args], {
    encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ADDON_BUILD_DIR: buildDir },
  });
  return { status: r.status, out: r.stdout, err: r.stderr };
}

test('encrypt, then decrypt, gives the lesson back; the player reads the protected form', () => {
  const dir = tempDir();
  const les = path.join(dir, 'first-lesson.les');
  const xml = path.join(dir, 'back.xml');
  assert.deepEqual(protect('encrypt', lesson, les), { status: 0, out: '', err: '' });
  assert.deepEqual(fs.readFileSync(les).subarray(0, 2), Buffer.from('HS'));
  assert.deepEqual(protect('decrypt', les, xml), { status: 0, out: '', err: '' });
  assert.deepEqual(fs.readFileSync(xml), fs.readFileSync(lesson));
  // In place as well.
  assert.equal(protect('encrypt', xml, xml).status, 0);
  assert.equal(protect('decrypt', xml, xml).status, 0);
  assert.deepEqual(fs.readFileSync(xml), fs.readFileSync(lesson));
  const played = spawnSync(process.execPath, [path.join(root, 'tools', 'bin', 'play-lesson.js'), les, '--mute', '--answers', 'apple,yes'],
    { encoding: 'utf8', env: { ...process.env, ADDON_BUILD_DIR: buildDir } });
  assert.equal(played.status, 0, played.stderr);
  assert.match(played.stdout, /Well done, it is an apple\.[^]*End of the lesson\./);
});

test('refusals: one line, and the destination is left as it was', async (t) => {
  const dir = tempDir();
  const les = path.join(dir, 'l.les');
  assert.equal(protect('encrypt', lesson, les).status, 0);
  const fifo = path.join(dir, 'pipe');
  assert.equal(spawnSync('mkfifo', [fifo]).status, 0);
  const damaged = writeTemp('bad.les', Buffer.concat([Buffer.from([0x48, 0x53, 1, 2]), Buffer.alloc(400, 7)]));
  const link = path.join(dir, 'link.xml');
  fs.symlinkSync(path.join(dir, 'elsewhere.xml'), link);
  const cases = [
    ['no command', [], 2, /^lesson-protect: no command: encrypt or decrypt\nusage: lesson-protect /],
    ['an unknown command', ['scramble', lesson, 'x'], 2, /unknown command "scramble"/],
    ['a missing destination', ['encrypt', lesson], 2, /encrypt needs a source and a destination/],
    ['an unknown option', ['--fast', 'encrypt', lesson, 'x'], 2, /^lesson-protect: Unknown option '--fast'\n/],
    ['a missing source', ['encrypt', path.join(dir, 'none.xml'), 'DEST'], 1, /none\.xml: no such file\n$/],
    ['a FIFO as the source', ['encrypt', fifo, 'DEST'], 1, /pipe: not a regular file\n$/],
    ['a folder as the destination', ['encrypt', lesson, dir], 1, /exists and is not a regular file: not replaced\n$/],
    ['a symbolic link as the destination', ['decrypt', les, link], 1, /link\.xml: a symbolic link: not replaced\n$/],
    ['encrypting a protected lesson', ['encrypt', les, 'DEST'], 1, /l\.les: already protected\n$/],
    ['decrypting a plain lesson', ['decrypt', lesson, 'DEST'], 1, /first-lesson\.xml: not a protected lesson\n$/],
    ['decrypting a damaged file', ['decrypt', damaged, 'DEST'], 1, /does not decrypt .*: .* not written\n$/],
  ];
  for (const [name, args, status, message] of cases) {
    await t.test(name, () => {
      const dest = path.join(tempDir(), 'dest');
      fs.writeFileSync(dest, 'kept');
      const r = protect(...args.map((a) => (a === 'DEST' ? dest : a)));
      assert.equal(r.status, status, r.err);
      assert.match(r.err, message);
      if (status === 1) assert.equal(r.err.split('\n').length, 2, r.err);
      assert.equal(fs.readFileSync(dest, 'utf8'), 'kept');
    });
  }
});
