// "EncryptFile" and "DecryptFile" through the add-on: argument rules and round trips.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon, tempDir } = require('./helpers');

const mirelo = loadAddon('mirelo');

const lesson = `<?xml version="1.0" encoding="UTF-8"?>
<!-- A short lesson, longer than 256 bytes so that "DecryptFile" reads its first bytes. -->
<document version="1.0" type="Lesson">
  <cast><txt id="t_hi" text="Hello again."/></cast>
  <scene id="s"><action id="a"><act id="t_hi" duration="2000"/></action></scene>
</document>
`;

test('both functions answer 1 for too few arguments and 2 for a non-string', () => {
  const dir = tempDir();
  const source = path.join(dir, 'lesson.xml');
  fs.writeFileSync(source, lesson);
  const target = path.join(dir, 'out');
  const cases = [
    { args: [], result: 1 },
    { args: [source], result: 1 },
    { args: [42], result: 1 },
    { args: [42, target], result: 2 },
    { args: [source, 42], result: 2 },
    { args: [null, undefined], result: 2 },
    { args: [new String(source), target], result: 2 },
  ];
  for (const name of ['EncryptFile', 'DecryptFile']) {
    for (const { args, result } of cases) {
      assert.equal(mirelo[name](...args), result, `${name}(${args.map(String).join(', ')})`);
      assert.equal(fs.existsSync(target), false, `${name} wrote nothing`);
    }
    assert.equal(mirelo[name]('', target), -1);
    assert.equal(mirelo[name](source, ''), -1);
  }
  assert.equal(fs.readFileSync(source, 'utf8'), lesson);
});

test('an encrypted lesson decrypts to a file that loads', () => {
  const dir = tempDir();
  const source = path.join(dir, 'lesson.xml');
  const sealed = path.join(dir, 'lesson.hs');
  const opened = path.join(dir, 'opened.xml');
  fs.writeFileSync(source, lesson);

  assert.equal(mirelo.EncryptFile(source, sealed, 'extra arguments are ignored'), 1);
  const file = fs.readFileSync(sealed);
  assert.equal(file.length, Buffer.byteLength(lesson) + 524);
  assert.deepEqual([...file.subarray(0, 4)], [0x48, 0x53, 1, 2]);
  assert.equal(mirelo.Load(sealed), -1, 'the loader reads plain XML only');

  assert.equal(mirelo.DecryptFile(sealed, opened), 1);
  assert.equal(fs.readFileSync(opened, 'utf8'), lesson);
  assert.equal(mirelo.Load(opened), 0);
  mirelo.Clear();
});

test('encrypting onto itself and back restores the file; plain files are refused', () => {
  const dir = tempDir();
  const file = path.join(dir, 'lesson.xml');
  fs.writeFileSync(file, lesson);
  assert.equal(mirelo.EncryptFile(file, file), 1);
  assert.notEqual(fs.readFileSync(file, 'utf8'), lesson);
  assert.equal(mirelo.DecryptFile(file, file), 1);
  assert.equal(fs.readFileSync(file, 'utf8'), lesson);
  // Decrypting a plain file (over 256 bytes) fails and leaves the destination alone.
  assert.ok(Buffer.byteLength(lesson) > 256);
  const other = path.join(dir, 'other');
  fs.writeFileSync(other, 'keep me');
  assert.equal(mirelo.DecryptFile(file, other), 0);
  assert.equal(fs.readFileSync(other, 'utf8'), 'keep me');
  assert.equal(mirelo.EncryptFile(path.join(dir, 'missing'), other), 0);
  assert.deepEqual(fs.readdirSync(dir).sort(), ['lesson.xml', 'other']);
});
