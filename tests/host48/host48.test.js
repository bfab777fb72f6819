// The add-on suites of tests/js once more, in node 6.17.1 (the application's host) against
// the interface-48 build (cmake --preset host48). Each suite runs in a node 6 child; this
// runner lowers the suites' syntax for node 6 with TypeScript and reports every test the
// child ran as a subtest here.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const ts = require('typescript');

const root = path.join(__dirname, '..', '..');
const buildDir = path.resolve(process.env.HOST48_BUILD_DIR || path.join(root, 'build-host48', 'Release'));
const allSuites = ['frame', 'loader', 'cast', 'playback', 'input', 'cipher', 'execute', 'brisola', 'state', 'sound', 'lesson', 'load-errors'];
// HOST48_SUITES=brisola,frame runs those alone.
const suites = process.env.HOST48_SUITES ? process.env.HOST48_SUITES.split(',') : allSuites;

// The files the children load, lowered once: the package entry, the helpers, the suites.
function lower() {
  const files = ['index.js', 'tests/js/helpers.js', 'tests/package/hidden-libraries.js',
    ...suites.map((s) => `tests/js/${s}.test.js`)];
  const compiled = {};
  for (const file of files) {
    const full = path.join(root, file);
    compiled[full] = ts.transpileModule(fs.readFileSync(full, 'utf8'), {
      fileName: full,
      compilerOptions: { target: ts.ScriptTarget.ES2015, module: ts.ModuleKind.CommonJS, allowJs: true },
    }).outputText;
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'host48-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  const out = path.join(dir, 'compiled.json');
  fs.writeFileSync(out, JSON.stringify(compiled));
  return out;
}

// Runs one suite in node 6; resolves with its reported tests, exit status and output.
function runSuite(node6, compiled, suite) {
  return new Promise((resolve) => {
    const child = spawn(node6, [path.join(__dirname, 'host.js'), compiled,
      path.join(root, 'tests', 'js', `${suite}.test.js`)], {
      cwd: root,
      env: { ...process.env, ADDON_BUILD_DIR: buildDir, HOST48_REPORT_FD: '3' },
      stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
    });
    const output = { stdout: '', stderr: '', reports: '' };
    child.stdout.on('data', (d) => { output.stdout += d; });
    child.stderr.on('data', (d) => { output.stderr += d; });
    child.stdio[3].on('data', (d) => { output.reports += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), 120000);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      const results = output.reports.split('\n').filter(Boolean).map((line) => JSON.parse(line));
      resolve({ code, signal, results, stdout: output.stdout, stderr: output.stderr });
    });
  });
}

const missing = ['mirelo.node', 'brisola.node'].filter((f) => !fs.existsSync(path.join(buildDir, f)));

test('the add-on suites in node 6.17.1', { skip: missing.length > 0 &&
  `${missing.join(', ')} not built in ${buildDir} (cmake --preset host48 && cmake --build --preset host48)` },
async (t) => {
  const home = execFileSync('bash', [path.join(root, 'tools', 'scripts', 'node6.sh')], { encoding: 'utf8' }).trim();
  const node6 = path.join(home, 'bin', 'node');
  assert.equal(execFileSync(node6, ['-p', 'process.versions.modules'], { encoding: 'utf8' }).trim(), '48');
  const compiled = lower();
  for (const suite of suites) {
    await t.test(suite, async (st) => {
      const r = await runSuite(node6, compiled, suite);
      for (const result of r.results) {
        await st.test(result.name, (rt) => {
          if (result.status === 'skip') return rt.skip();
          if (result.status === 'fail') assert.fail(result.error);
        });
      }
      assert.ok(r.results.length > 0, `no test ran\n${r.stderr}`);
      assert.equal(r.signal, null, r.stderr);
      assert.equal(r.code, 0, `${r.stdout}\n${r.stderr}`);
    });
  }
});

// The suites reach the add-ons through the package entry with the `node:` prefix mapped
// away; an application on node 6 loads the entry as it is.
test('the package entry loads both add-ons in node 6.17.1', {
  skip: missing.length > 0 && 'the interface-48 add-ons are not built',
}, () => {
  const home = execFileSync('bash', [path.join(root, 'tools', 'scripts', 'node6.sh')], { encoding: 'utf8' }).trim();
  const script = "const e = require('./index.js'); console.log(Object.keys(e.mirelo).length, Object.keys(e.brisola).length)";
  const out = execFileSync(path.join(home, 'bin', 'node'), ['-e', script], {
    cwd: root, env: { ...process.env, ADDON_BUILD_DIR: buildDir }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'],
  });
  assert.equal(out.trim(), '17 12');
});
