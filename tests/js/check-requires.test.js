// tools/scripts/check-requires.js: no file of the package entry and lib/ requires one that
// requires it, lazy requires and imports counted; here on the package and on small trees.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { tempDir } = require('./helpers');

const script = path.join(__dirname, '..', '..', 'tools', 'scripts', 'check-requires.js');

function check(dir) {
  const run = spawnSync(process.execPath, dir ? [script, dir] : [script], { encoding: 'utf8' });
  return [run.status, run.stdout + run.stderr];
}

test('the package entry and lib/ hold no require circle', () => {
  const [status, output] = check();
  assert.equal(status, 0, output);
  assert.match(output, /^no require circle between \d+ files of the package API\n$/);
});

test('a circle is found, lazy or through import, and named with the lines that close it', () => {
  const cases = [
    ['a lazy require back to the entry', {
      'index.js': "module.exports = { get a() { return require('./lib/a.js'); } };",
      'lib/a.js': "'use strict';\nfunction entry() {\n  return require('../index.js');\n}\nmodule.exports = entry;",
      'lib/b.js': "require('./a');",
    }, [1, 'require circle between index.js, lib/a.js:\n  index.js:1 requires ./lib/a.js\n  lib/a.js:3 requires ../index.js\n']],
    ['imports between modules', {
      'index.mjs': "import { b } from './lib/b.mjs';\nexport { b };",
      'lib/b.mjs': "export const b = 1;\nexport const later = () => import('../index.mjs');",
    }, [1, 'require circle between index.mjs, lib/b.mjs:\n  index.mjs:1 requires ./lib/b.mjs\n  lib/b.mjs:2 requires ../index.mjs\n']],
    ['one way, a comment, another package', {
      'index.js': "const a = require('./lib/a.js');\n// require('./index.js') once\nrequire('fs');",
      'lib/a.js': "// require('../index.js')\nmodule.exports = require('path');",
    }, [0, 'no require circle between 2 files of the package API\n']],
  ];
  for (const [what, files, expected] of cases) {
    const dir = tempDir();
    fs.mkdirSync(path.join(dir, 'lib'));
    for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), text);
    assert.deepEqual(check(dir), expected, what);
  }
});
