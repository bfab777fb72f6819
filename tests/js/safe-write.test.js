// The tools' one writer: whole or nothing, private, never through a link, nothing left behind.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { tempDir } = require('./helpers');
const { writeFileSafely } = require('../../tools/lib/safe-write.js');

test('a link at the target is replaced, its target kept; the file is private unless a mode is given', () => {
  const dir = tempDir();
  const victim = path.join(dir, 'victim.txt');
  fs.writeFileSync(victim, 'keep me');
  const target = path.join(dir, 'save.json');
  fs.symlinkSync(victim, target);
  writeFileSafely(target, '{"a":1}');
  assert.equal(fs.readFileSync(victim, 'utf8'), 'keep me');
  const stat = fs.lstatSync(target);
  assert.ok(stat.isFile());
  assert.equal(stat.mode & 0o777, 0o600);
  assert.equal(fs.readFileSync(target, 'utf8'), '{"a":1}');
  writeFileSafely(target, Buffer.from('RIFF'), { mode: 0o644 });
  assert.equal(fs.statSync(target).mode & 0o777, 0o644);
  assert.deepEqual(fs.readdirSync(dir).sort(), ['save.json', 'victim.txt']);
});

test('a failed write leaves the target as it was and no scratch file', async (t) => {
  const cases = [
    // [what fails, the target made in dir, the data, the options, the error]
    ['the target is a folder', (dir) => fs.mkdirSync(path.join(dir, 't')), 'new', {}, /EISDIR|EEXIST|ENOTEMPTY/],
    ['the last check refuses', (dir) => fs.writeFileSync(path.join(dir, 't'), 'old'), 'new',
      { beforeRename: () => { throw new Error('moved away'); } }, /moved away/],
    ['the data cannot be written', (dir) => fs.writeFileSync(path.join(dir, 't'), 'old'), 42, {}, /data/],
  ];
  for (const [name, make, data, options, error] of cases) {
    await t.test(name, () => {
      const dir = tempDir();
      make(dir);
      const before = fs.lstatSync(path.join(dir, 't'));
      assert.throws(() => writeFileSafely(path.join(dir, 't'), data, options), error);
      assert.deepEqual(fs.readdirSync(dir), ['t']);
      const after = fs.lstatSync(path.join(dir, 't'));
      assert.equal(after.ino, before.ino);
      if (after.isFile()) assert.equal(fs.readFileSync(path.join(dir, 't'), 'utf8'), 'old');
    });
  }
});

test('a target in a folder that is not there is an error naming the target, with nothing made', () => {
  const dir = tempDir();
  const target = path.join(dir, 'no', 'save.json');
  assert.throws(() => writeFileSafely(target, 'x'), { code: 'ENOENT', path: target, message: `ENOENT: no such file or directory, open '${target}'` });
  assert.deepEqual(fs.readdirSync(dir), []);
});
