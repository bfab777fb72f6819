// "GetCast": whole member descriptions, byte for byte, and single fields.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { loadAddon, writeTemp } = require('./helpers');

const mirelo = loadAddon('mirelo');
const fixture = path.join(__dirname, '..', 'fixtures', 'cast-lesson.xml');

test('describes a member with its keys in order and its text unescaped', () => {
  assert.equal(mirelo.Load(fixture), 0);
  assert.equal(mirelo.GetCast('greeting', ''),
    '{\n' +
    '   "file" : "",\n' +
    '   "id" : "greeting",\n' +
    '   "name" : "txt",\n' +
    '   "role" : "",\n' +
    '   "src" : "",\n' +
    '   "text" : "Grüß dich, café – “quoted” 日本"\n' +
    '}\n');
  const apple = JSON.parse(mirelo.GetCast('apple', ''));
  assert.equal(apple.text, 'an "apple" \\ slash\ttab');
  assert.deepEqual(Object.keys(apple), ['file', 'id', 'name', 'role', 'src', 'text']);
});

test('answers single fields and the empty text for what it cannot find', () => {
  assert.equal(mirelo.Load(fixture), 0);
  const cases = [
    [['hello', 'src'], 'sounds/hello.wav'],
    [['hello', 'name'], 'wav'],
    [['hello', 'role'], 'teacher'],
    [['hello', 'file'], 'hello.wav'],
    [['greeting', 'text'], 'Grüß dich, café – “quoted” 日本'],
    [['hello', 'id'], ''],
    [['hello', 'NAME'], ''],
    [['Hello', ''], ''],
    [['notamember', ''], ''],
    [['', ''], ''],
  ];
  for (const [args, expected] of cases) assert.equal(mirelo.GetCast(...args), expected, args.join());
  mirelo.Clear();
  assert.equal(mirelo.GetCast('hello', 'src'), '');
});

test('answers the number 1 or 2, not a text, when its arguments are wrong', () => {
  assert.equal(mirelo.Load(fixture), 0);
  assert.equal(mirelo.GetCast('hello'), 1);
  assert.equal(mirelo.GetCast('hello', 5), 2);
  mirelo.Clear();
});

test('a lesson without a cast describes nothing', () => {
  assert.equal(mirelo.Load(writeTemp('no-cast.xml', '<document><scene id="hello"/></document>')), 0);
  assert.equal(mirelo.GetCast('hello', ''), '');
  mirelo.Clear();
});
