// tools/scripts/check-shared.js: tools/lib holds only what two or more commands use, and a
// command's own folder nothing another command uses; here on the tools and on small trees.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { tempDir } = require('./helpers');

const script = path.join(__dirname, '..', '..', 'tools', 'scripts', 'check-shared.js');

function check(dir) {
  const run = spawnSync(process.execPath, dir ? [script, dir] : [script], { encoding: 'utf8' });
  return [run.status, run.stdout + run.stderr];
}

test('every file of tools/lib serves two commands or more', () => {
  const [status, output] = check();
  assert.equal(status, 0, output);
  assert.match(output, /^every file of tools\/lib serves two commands or more \(\d+ files\)/);
});

test('a file in the wrong place is named with the commands that use it', () => {
  // Two commands, each a launcher and its code, as the tools are laid out.
  const commands = {
    'bin/a.js': "require('../commands/a.js');",
    'bin/b.js': "require('../commands/b.js');",
  };
  const cases = [
    ['shared directly, through another tools/lib file, lazily and as JSON', {
      'commands/a.js': "require('../lib/x.js');\nrequire('../own/only-a.js');\nfunction later() {\n  return require('../lib/y');\n}\nlater();",
      'commands/b.js': "require('../lib/y.js');",
      'lib/y.js': "require('./x.js');",
      'lib/x.js': "module.exports = require('./data.json');",
      'lib/data.json': '{}',
      'own/only-a.js': '',
    }, [0, 'every file of tools/lib serves two commands or more (3 files)\n']],
    ['one command, none, and a comment that is no use', {
      'commands/a.js': "require('../lib/one.js');\n// require('../lib/none.js')",
      'commands/b.js': "require('path');",
      'lib/one.js': '',
      'lib/none.js': '',
    }, [1, 'tools/lib/none.js is in tools/lib but no command uses it\n'
        + 'tools/lib/one.js is in tools/lib but only a uses it\n']],
    ["a command's own file that the other command uses too", {
      'commands/a.js': "require('../own/model.js');",
      'commands/b.js': "require('../own/model');",
      'own/model.js': '',
    }, [1, 'tools/own/model.js is used by a, b: it belongs in tools/lib\n']],
  ];
  for (const [what, files, expected] of cases) {
    const dir = tempDir();
    for (const [name, text] of Object.entries({ ...commands, ...files })) {
      const file = path.join(dir, 'tools', name);
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, text);
    }
    assert.deepEqual(check(dir), expected, what);
  }
});
