// The examples of the README and docs/ that claim node 6.17.1 (`<!-- example: node6 ... -->`,
// see tests/js/doc-examples.js), run in node 6.17.1 against the interface-48 build as an
// application there would run them: as written, without lowering.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { docExamples, exampleFolder, exampleName, root } = require('../js/doc-examples');

const buildDir = path.resolve(process.env.HOST48_BUILD_DIR || path.join(root, 'build-host48', 'Release'));
const missing = ['mirelo.node', 'brisola.node'].filter((f) => !fs.existsSync(path.join(buildDir, f)));

test('the examples that claim node 6.17.1 run there', { skip: missing.length > 0 &&
  `${missing.join(', ')} not built in ${buildDir} (cmake --preset host48 && cmake --build --preset host48)` },
async (t) => {
  const examples = docExamples().filter((e) => e.hosts.includes('node6'));
  assert.ok(examples.some((e) => e.page === 'README.md'), 'the README claims no example for node 6.17.1');
  const home = execFileSync('bash', [path.join(root, 'tools', 'scripts', 'node6.sh')], { encoding: 'utf8' }).trim();
  const made = spawnSync(process.execPath, [path.join(root, 'tools', 'bin', 'make-sounds.js')], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  for (const example of examples) {
    await t.test(exampleName(example), () => {
      assert.equal(example.lang, 'js', 'node 6.17.1 runs js blocks only');
      const folder = exampleFolder();
      const r = spawnSync(path.join(home, 'bin', 'node'), ['-e', example.code], {
        cwd: folder.cwd, encoding: 'utf8', timeout: 30000,
        env: { ...process.env, ...folder.env, ADDON_BUILD_DIR: buildDir },
      });
      assert.equal(r.status, 0, r.stderr);
      assert.equal(r.stderr, '');
    });
  }
});
