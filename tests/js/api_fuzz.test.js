// A bounded run of the JS-level fuzzer over the 29 functions of both add-ons, each seed in
// a process of its own so that a crash or an abort fails the test instead of the runner.
// The long run: node fuzz/js/api_fuzz.js --seed N --seconds 600.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const fuzzer = path.join(__dirname, '..', '..', 'fuzz', 'js', 'api_fuzz.js');

test('random calls with random arguments and callbacks neither crash nor hang', () => {
  for (const seed of [1, 2, 3, 4]) {
    const r = spawnSync(process.execPath, [fuzzer, '--seed', String(seed), '--iterations', '4000'], {
      encoding: 'utf8',
      timeout: 60000,
    });
    assert.equal(r.signal, null, `seed ${seed} ended by ${r.signal}: ${r.stderr}`);
    assert.equal(r.status, 0, `seed ${seed}: ${r.stderr}`);
  }
});
