// The add-on frame: registration and the argument rules all thirteen functions share.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon, tempDir } = require('./helpers');

const mirelo = loadAddon('mirelo');
const fixture = path.join(__dirname, '..', 'fixtures', 'cast-lesson.xml');

test('registers the seventeen functions in order', () => {
  assert.deepEqual(Object.keys(mirelo), [
    'Load', 'Clear', 'Start', 'PlayNext', 'PlayNextAction', 'PlayPreAction', 'ReplayAction',
    'SetReturnValue', 'Notify', 'GetCast', 'EncryptFile', 'DecryptFile', 'Execute',
    'SaveState', 'RestoreState', 'SetRandomSeed', 'ReadLesson',
  ]);
  for (const [name, fn] of Object.entries(mirelo)) {
    assert.equal(typeof fn, 'function');
    assert.equal(fn.name, name);
  }
});

// Functions that take two strings: the count is tested first, then each argument in turn.
const twoStrings = ['Notify', 'GetCast', 'EncryptFile', 'DecryptFile'];
const cases = [
  ...twoStrings.flatMap((name) => [
    [name, [], 1],
    [name, ['a'], 1],
    [name, [1], 1],
    [name, [1, 'a'], 2],
    [name, ['a', 1], 2],
    [name, [undefined, undefined], 2],
    [name, [null, 'a', 'extra'], 2],
    [name, [new String('a'), 'a'], 2],
    [name, ['a', {}], 2],
  ]),
  ['Load', [], 1],
  ['Load', [5], 2],
  ['Load', [null], 2],
  ['Load', [Buffer.from('x')], 2],
  ['Clear', [], 0],
  ['Clear', [1, 'x', {}], 0],
  ['SetReturnValue', [], 0],
  ['SetReturnValue', ['anything', 2, null], 0],
  ['Execute', [], 1],
  ['Execute', ['/bin/true'], 1],
];

test('answers 1 for too few arguments and 2 for a non-string', () => {
  for (const [name, args, expected] of cases) {
    assert.equal(mirelo[name](...args), expected, `${name}(${args.map(String).join(', ')})`);
  }
});

test('a rejected call leaves the loaded lesson and the files alone', () => {
  assert.equal(mirelo.Load(fixture), 0);
  const dir = tempDir();
  const target = path.join(dir, 'out.bin');
  for (const [name, args] of cases) {
    if (name === 'Clear') continue;
    mirelo[name](...args.map((a) => (a === 'a' ? target : a)));
  }
  assert.equal(mirelo.GetCast('hello', 'name'), 'wav');
  assert.equal(fs.existsSync(target), false);
  assert.equal(mirelo.EncryptFile(target), 1);
  assert.equal(fs.existsSync(target), false);
  mirelo.Clear();
});

test('the play functions test no arguments', () => {
  mirelo.Clear();
  for (const name of ['Start', 'PlayNextAction', 'PlayPreAction', 'ReplayAction']) {
    for (const args of [[], [42], ['text', 1]]) {
      const result = mirelo[name](...args);
      assert.equal(typeof result, 'number', name);
      assert.ok(result !== 1 && result !== 2, `${name} answered ${result}`);
    }
  }
});

test('argument texts end at their first zero character', () => {
  assert.equal(mirelo.Load(`${fixture}\0ignored`), 0);
  assert.equal(mirelo.GetCast('hello\0x', 'src\0x'), 'sounds/hello.wav');
  assert.equal(mirelo.Notify('GetRecommendLevel\0x', ''), 1);
  assert.equal(mirelo.Notify('\0GetRecommendLevel', ''), 0);
  mirelo.Clear();
});
