// "Load" and "Clear" through the add-on, and lesson paths outside ASCII under a UTF-8
// locale and under the C locale.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { buildDir, loadAddon, tempDir, writeTemp } = require('./helpers');

const mirelo = loadAddon('mirelo');
const fixture = path.join(__dirname, '..', 'fixtures', 'cast-lesson.xml');

test('Load answers 0 for a lesson and -1 when nothing could be loaded', () => {
  assert.equal(mirelo.Load(fixture), 0);
  assert.equal(mirelo.GetCast('clip', 'name'), 'avi');

  const failures = [
    path.join(tempDir(), 'missing.xml'),
    writeTemp('empty.xml', ''),
    writeTemp('scene-root.xml', '<scene id="s"/>'),
    writeTemp('deep.xml', '<document>' + '<control>'.repeat(100000)),
    tempDir(),
    '',
  ];
  for (const file of failures) {
    assert.equal(mirelo.Load(fixture), 0);
    assert.equal(mirelo.Load(file), -1, file);
    // The previous lesson is gone as well.
    assert.equal(mirelo.GetCast('clip', 'name'), '', file);
  }
});

// Where the kernel grants every allocation, the read would go on through the whole file.
function refusesHugeAllocations() {
  try {
    return fs.readFileSync('/proc/sys/vm/overcommit_memory', 'utf8').trim() !== '1';
  } catch {
    return false;
  }
}

test('a file too large for memory answers -1 and the host goes on',
  { skip: !refusesHugeAllocations() && 'the kernel overcommits every allocation' }, () => {
    // Sparse: far larger than any memory, without taking any disk.
    const huge = writeTemp('huge.xml', '');
    fs.truncateSync(huge, 2 ** 40);
    assert.equal(mirelo.Load(fixture), 0);
    assert.equal(mirelo.Load(huge), -1);
    assert.equal(mirelo.GetCast('clip', 'name'), '');
  });

test('Clear releases the lesson and answers 0 however often it is called', () => {
  assert.equal(mirelo.Load(fixture), 0);
  assert.equal(mirelo.Clear(), 0);
  assert.equal(mirelo.GetCast('clip', 'name'), '');
  assert.equal(mirelo.Clear(), 0);
  assert.equal(mirelo.Load(fixture), 0);
  assert.equal(mirelo.Load(fixture), 0);
  assert.equal(mirelo.GetCast('clip', 'name'), 'avi');
  mirelo.Clear();
});

// Runs `Load(file)` in a node of its own with the locale set through the environment.
function loadUnderLocale(locale, file) {
  const script = `
    const m = require(${JSON.stringify(path.join(buildDir, 'mirelo.node'))});
    const r = m.Load(process.argv[1]);
    process.stdout.write(JSON.stringify({ r, text: m.GetCast('greeting', 'role') }));`;
  const env = { ...process.env, LANG: locale, LC_ALL: locale };
  delete env.LC_CTYPE;
  const run = spawnSync(process.execPath, ['-e', script, file], { env, encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

test('a path outside ASCII reaches the file system unchanged under a UTF-8 locale', () => {
  const dir = tempDir();
  const lesson = path.join(dir, 'leçon-日本.xml');
  fs.writeFileSync(lesson, '<document><cast><txt id="greeting" role="utf8"/></cast></document>');
  assert.deepEqual(loadUnderLocale('C.UTF-8', lesson), { r: 0, text: 'utf8' });
});

test('under the C locale too a path outside ASCII reaches the file system unchanged', () => {
  const dir = tempDir();
  const lesson = path.join(dir, 'leçon-日本.xml');
  fs.writeFileSync(lesson, '<document><cast><txt id="greeting" role="real"/></cast></document>');
  // A file named as a conversion to the locale's codeset would spell it is not the one
  // opened.
  fs.writeFileSync(path.join(dir, 'le?on-??.xml'),
    '<document><cast><txt id="greeting" role="question marks"/></cast></document>');
  assert.deepEqual(loadUnderLocale('C', lesson), { r: 0, text: 'real' });
});
