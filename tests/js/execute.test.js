// "Execute": programs start without a shell, with their parameters split by the Windows
// rules; a missing file answers 1; nothing is left behind as a zombie.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { buildDir, loadAddon, tempDir, workers } = require('./helpers');

const mirelo = loadAddon('mirelo');

// An executable that writes its arguments as JSON next to itself. The file appears whole
// (renamed into place), so a test that sees it can read it.
function recorder(dir, name = 'record') {
  const file = path.join(dir, name);
  const out = path.join(dir, `${name}.json`);
  fs.writeFileSync(file, `#!${process.execPath}
const fs = require('fs');
fs.writeFileSync(${JSON.stringify(`${out}.part`)}, JSON.stringify(process.argv.slice(2)));
fs.renameSync(${JSON.stringify(`${out}.part`)}, ${JSON.stringify(out)});
`);
  fs.chmodSync(file, 0o755);
  return { file, out };
}

async function waitFor(check, what) {
  for (let i = 0; i < 200; ++i) {
    if (check()) return;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.fail(`timed out waiting for ${what}`);
}

// Children of this process that have ended but were not reaped.
function zombies() {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;
    }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (fields[0] === 'Z' && Number(fields[1]) === process.pid) found.push(Number(entry));
  }
  return found;
}

test('parameters arrive split by the Windows rules, with no shell reading them', async () => {
  const dir = tempDir();
  const { file, out } = recorder(dir);
  const parameters = 'plain "two words" a\\"b C:\\dir\\ "C:\\x y\\\\" $(touch PWNED) ; | && ' +
    '`touch PWNED2` \'single quoted\' * > redirected $HOME "" "caf\u00e9"';
  const before = process.cwd();
  process.chdir(dir);
  try {
    assert.equal(mirelo.Execute(file, parameters), 0);
    await waitFor(() => fs.existsSync(out), 'the recorder');
  } finally {
    process.chdir(before);
  }
  assert.deepEqual(JSON.parse(fs.readFileSync(out, 'utf8')), [
    'plain', 'two words', 'a"b', 'C:\\dir\\', 'C:\\x y\\', '$(touch', 'PWNED)', ';', '|', '&&',
    '`touch', 'PWNED2`', "'single", "quoted'", '*', '>', 'redirected', '$HOME', '', 'café',
  ]);
  for (const name of ['PWNED', 'PWNED)', 'PWNED2', 'redirected']) {
    assert.equal(fs.existsSync(path.join(dir, name)), false, name);
  }
});

test('a missing file answers 1 and starts nothing', () => {
  const dir = tempDir();
  assert.equal(mirelo.Execute(path.join(dir, 'missing'), ''), 1);
  assert.equal(mirelo.Execute('', ''), 1);
});

test('any values are read as their text', async () => {
  const dir = tempDir();
  const { out } = recorder(dir, '123');
  const before = process.cwd();
  process.chdir(dir);
  try {
    assert.equal(mirelo.Execute(123, 456), 0);
    await waitFor(() => fs.existsSync(out), 'the recorder');
  } finally {
    process.chdir(before);
  }
  assert.deepEqual(JSON.parse(fs.readFileSync(out, 'utf8')), ['456']);
});

test('the file and the parameters end at their first zero character', async () => {
  const dir = tempDir();
  const { file, out } = recorder(dir);
  assert.equal(mirelo.Execute(`${file}\0-ignored`, 'one two\0three'), 0);
  await waitFor(() => fs.existsSync(out), 'the recorder');
  assert.deepEqual(JSON.parse(fs.readFileSync(out, 'utf8')), ['one', 'two']);
});

test('started programs are reaped when they end', async () => {
  const dir = tempDir();
  const runs = [];
  for (let i = 0; i < 5; ++i) {
    const { file, out } = recorder(dir, `r${i}`);
    assert.equal(mirelo.Execute(file, `${i}`), 0);
    runs.push(out);
  }
  await waitFor(() => runs.every((out) => fs.existsSync(out)), 'the recorders');
  await waitFor(() => zombies().length === 0, 'the ended programs to be reaped');
});

const noWorkers = { skip: !workers && 'no workers' };

test('a worker that started a program ends and the process goes on', noWorkers, () => {
  // The program outlives the worker, whose end unloads its add-ons; what waits for the
  // program is mirelo's code.
  const worker = () => {
    const { workerData } = require('node:worker_threads');
    const mirelo = require(workerData.addon);
    if (mirelo.Execute('/bin/sleep', '0.3') !== 0) throw new Error('Execute failed');
  };
  const script = `
    const { Worker } = require('node:worker_threads');
    const w = new Worker(${JSON.stringify(`(${worker})()`)}, {
      eval: true,
      workerData: { addon: ${JSON.stringify(path.join(buildDir, 'mirelo.node'))} },
    });
    w.on('error', (err) => { console.error(err); process.exitCode = 1; });
    w.on('exit', () => setTimeout(() => console.log('alive'), 700));`;
  const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 10000 });
  assert.equal(r.signal, null, r.stderr);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout.trim(), 'alive');
});
