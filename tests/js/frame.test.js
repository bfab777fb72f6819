// The add-on frame: registration and the shared argument rules.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon } = require('./helpers');

const mirelo = loadAddon('mirelo');

test('registers the thirteen functions in order', () => {
  assert.deepEqual(Object.keys(mirelo), [
    'Load', 'Clear', 'Start', 'PlayNext', 'PlayNextAction', 'PlayPreAction', 'ReplayAction',
    'SetReturnValue', 'Notify', 'GetCast', 'EncryptFile', 'DecryptFile', 'Execute',
  ]);
  for (const [name, fn] of Object.entries(mirelo)) assert.equal(fn.name, name);
});
