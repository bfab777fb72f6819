// An add-on that cannot be loaded: the error names the file, what is missing (and on Debian
// the package that provides it) or why the file does not fit, and keeps the system's error
// as its cause.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { buildDir, tempDir } = require('./helpers');
const { cannotHide, spawnHidden } = require('../package/hidden-libraries');

const root = path.join(__dirname, '..', '..');

// Loads each add-on named in the child and prints its error as JSON.
const loadEach = `
  const names = process.argv.slice(1);
  for (const name of names) {
    try { require('./index.js')[name]; console.log(JSON.stringify({ name })); }
    catch (e) { console.log(JSON.stringify({ name, message: e.message, code: e.code,
                  cause: e.cause instanceof Error ? e.cause.message : null })); }
  }`;

function errorsOf(result) {
  assert.equal(result.status, 0, result.stderr);
  return result.stdout.trim().split('\n').map((line) => JSON.parse(line));
}

test('a library that cannot be found is named with its Debian package', { skip: cannotHide() || false }, () => {
  // The development build links Debian's shared libraries; brisola's reach it through libsonolux.
  const expected = {
    mirelo: ['libtinyxml.so.2.6.2', 'libtinyxml2.6.2v5'],
    brisola: ['libsndfile.so.1', 'libsndfile1'],
  };
  const result = spawnHidden(process.execPath, ['-e', loadEach, ...Object.keys(expected)], {
    cwd: root, encoding: 'utf8', env: { ...process.env, ADDON_BUILD_DIR: buildDir },
  });
  for (const error of errorsOf(result)) {
    const [library, owner] = expected[error.name];
    const file = path.join(buildDir, `${error.name}.node`);
    assert.ok(error.message.startsWith(`mirelo-brisola: cannot load the ${error.name} add-on ${file}: ` +
                                       `it needs ${library}, which cannot be found on this machine; ` +
                                       `the Debian package ${owner} provides it (`), error.message);
    assert.match(error.message, new RegExp(`apt-get install ${owner.replace(/\./g, '\\.')}\\)$`));
    assert.equal(error.cause, `${library}: cannot open shared object file: No such file or directory`);
    assert.equal(error.code, 'ERR_DLOPEN_FAILED');
  }
});

test('an add-on for another processor says so and keeps the system message', () => {
  // mirelo.node as a 32-bit file would be (the ELF class byte).
  const dir = tempDir();
  const bytes = fs.readFileSync(path.join(buildDir, 'mirelo.node'));
  bytes[4] = 1;
  fs.writeFileSync(path.join(dir, 'mirelo.node'), bytes);
  const [error] = errorsOf(spawnSync(process.execPath, ['-e', loadEach, 'mirelo'], {
    cwd: root, encoding: 'utf8', env: { ...process.env, ADDON_BUILD_DIR: dir },
  }));
  assert.equal(error.message, `mirelo-brisola: cannot load the mirelo add-on ${path.join(dir, 'mirelo.node')}: ` +
    `it is not an add-on for this system and processor (${process.platform}-${process.arch}); ` +
    `run "npm rebuild" in ${root}`);
  assert.match(error.cause, /wrong ELF class: ELFCLASS32/);
});
