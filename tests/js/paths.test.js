// Paths reach the file system as the UTF-8 the script gives, whatever the locale: under
// LANG=C a non-ASCII name is protected, decrypted, loaded and started, and no look-alike
// with "?" in its place is touched ("Load" alone: loader.test.js).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { buildDir, tempDir } = require('./helpers');

const lesson = `<?xml version="1.0" encoding="UTF-8"?>
<document version="1.0" type="Lesson">
  <scene id="s"><action id="a"><act id="t" duration="10"/></action></scene>
</document>
`;

// Runs the calls in a child whose locale has no character beyond ASCII.
function underLangC(dir) {
  const child = `
    const mirelo = require(${JSON.stringify(path.join(buildDir, 'mirelo.node'))});
    const path = require('node:path');
    const dir = ${JSON.stringify(dir)};
    const at = (name) => path.join(dir, name);
    process.stdout.write(JSON.stringify({
      encrypt: mirelo.EncryptFile(at('leçon 日本.xml'), at('sealed ç.xml')),
      decrypt: mirelo.DecryptFile(at('sealed ç.xml'), at('opened 日本.xml')),
      loadOpened: mirelo.Load(at('opened 日本.xml')),
      execute: mirelo.Execute(at('record ç'), 'é 日本'),
    }));
  `;
  const env = { ...process.env, LANG: 'C', LC_ALL: 'C' };
  delete env.LANGUAGE;
  return JSON.parse(execFileSync(process.execPath, ['-e', child], { env, encoding: 'utf8' }));
}

test('a non-ASCII path works under LANG=C', async () => {
  const dir = tempDir();
  fs.writeFileSync(path.join(dir, 'leçon 日本.xml'), lesson);
  // A look-alike that a conversion to the locale's codeset would read instead.
  fs.writeFileSync(path.join(dir, 'le?on ??.xml'), 'not a lesson');
  const out = path.join(dir, 'record.json');
  fs.writeFileSync(path.join(dir, 'record ç'), `#!${process.execPath}
require('fs').writeFileSync(${JSON.stringify(out)}, JSON.stringify(process.argv.slice(2)));
`);
  fs.chmodSync(path.join(dir, 'record ç'), 0o755);

  assert.deepEqual(underLangC(dir), { encrypt: 1, decrypt: 1, loadOpened: 0, execute: 0 });
  assert.equal(fs.readFileSync(path.join(dir, 'opened 日本.xml'), 'utf8'), lesson);
  assert.equal(fs.readFileSync(path.join(dir, 'le?on ??.xml'), 'utf8'), 'not a lesson');
  for (let i = 0; i < 200 && !fs.existsSync(out); ++i) {
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.deepEqual(JSON.parse(fs.readFileSync(out, 'utf8')), ['é', '日本']);
});
