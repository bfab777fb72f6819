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
    // node 6's loader errors have no code.
    assert.equal(error.code, process.versions.modules === '48' ? undefined : 'ERR_DLOPEN_FAILED');
  }
});

test('a file that is no add-on for this machine says what it is, and a missing libsonolux where', () => {
  const here = `${process.platform}-${process.arch}`;
  // An older node than the tools' is named for the build command to build for.
  const node = Number(process.versions.node.split('.')[0]) < 20 ? ` --node ${process.execPath}` : '';
  const rebuild = `; build the add-ons for this node with "npx --no-install mirelo-brisola-build${node}" in the app's folder`;
  const cases = [
    // [case, a change to the built add-on's bytes (or the file's text), add-on, what the message
    //  says after the file, the system's message]
    ['32-bit', (b) => { b[4] = 1; }, 'mirelo',
      `it is not an add-on for this system and processor (${here}; it was made for x64, 32-bit)${rebuild}`,
      /wrong ELF class: ELFCLASS32/],
    ['arm64', (b) => { b.writeUInt16LE(183, 18); }, 'mirelo',
      `it is not an add-on for this system and processor (${here}; it was made for arm64, 64-bit)${rebuild}`,
      /cannot open shared object file/],
    ['text', 'not an add-on', 'mirelo',
      `it is not an add-on for this system and processor (${here})${rebuild}`, /file too short|invalid ELF header/],
    ['brisola alone', null, 'brisola', (dir) => `it needs libsonolux.so in its own folder, ${dir}${rebuild}`,
      /libsonolux\.so: cannot open shared object file/],
  ];
  for (const [what, change, name, message, cause] of cases) {
    const dir = tempDir();
    const file = path.join(dir, `${name}.node`);
    if (typeof change === 'string') {
      fs.writeFileSync(file, change);
    } else {
      const bytes = fs.readFileSync(path.join(buildDir, `${name}.node`));
      if (change) change(bytes);
      fs.writeFileSync(file, bytes);
    }
    const [error] = errorsOf(spawnSync(process.execPath, ['-e', loadEach, name], {
      cwd: root, encoding: 'utf8', env: { ...process.env, ADDON_BUILD_DIR: dir },
    }));
    const why = typeof message === 'function' ? message(dir) : message;
    assert.equal(error.message, `mirelo-brisola: cannot load the ${name} add-on ${file}: ${why}`, what);
    assert.match(error.cause, cause, what);
  }
});
