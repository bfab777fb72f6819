// The lesson tools need node 20: started by node 6.17.1 (as an app's scripts may start
// them), each command says so in one line and exits 1, instead of a bare SyntaxError.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');

test('every command started by node 6.17.1 says in one line that it needs node 20', () => {
  const home = execFileSync('bash', [path.join(root, 'tools', 'scripts', 'node6.sh')], { encoding: 'utf8' }).trim();
  const bin = require(path.join(root, 'package.json')).bin;
  for (const [name, file] of Object.entries(bin)) {
    assert.ok(fs.existsSync(path.join(root, file)), file);
    const r = spawnSync(path.join(home, 'bin', 'node'), [path.join(root, file), '--help'], { encoding: 'utf8', timeout: 30000 });
    assert.equal(r.status, 1, `${name}: ${r.stderr}`);
    assert.equal(r.stdout, '', name);
    assert.equal(r.stderr, `${name}: needs node 20 or later (this is node 6.17.1)\n`, name);
  }
});
