// The docs keep up with the code: the API reference names every exported function, the
// examples of the README and docs/ run as written and type-check, and every script and
// command they name exists.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const ts = require('typescript');
const { buildDir, loadAddon, tempDir } = require('./helpers');
const { docExamples, docPages, exampleFolder, exampleName } = require('./doc-examples');

const root = path.join(__dirname, '..', '..');

test('docs/api.md describes every function of both add-ons', () => {
  const api = fs.readFileSync(path.join(root, 'docs', 'api.md'), 'utf8');
  const names = ['mirelo', 'brisola'].flatMap((name) => Object.keys(loadAddon(name)));
  assert.equal(names.length, 29);
  for (const name of names) assert.match(api, new RegExp(`\\| \`${name}\\(`), name);
});

// Examples that claim node 6.17.1 run there in tests/host48/examples.test.js.
test('the examples of the README and docs/ run in node 20', async (t) => {
  const made = spawnSync(process.execPath, [path.join(root, 'tools', 'bin', 'make-sounds.js')], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  const examples = docExamples().filter((e) => e.hosts.includes('node20'));
  assert.ok(examples.some((e) => e.page === 'README.md'), 'the README shows no example');
  for (const example of examples) {
    await t.test(exampleName(example), () => {
      const code = example.lang === 'ts' ? ts.transpileModule(example.code, {
        compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2020 },
      }).outputText : example.code;
      const folder = exampleFolder();
      const r = spawnSync(process.execPath, ['-e', code], {
        cwd: folder.cwd, encoding: 'utf8', timeout: 30000,
        env: { ...process.env, ...folder.env, ADDON_BUILD_DIR: buildDir },
      });
      assert.equal(r.status, 0, r.stderr);
      assert.equal(r.stderr, '');
    });
  }
});

test('the examples of the README and docs/ type-check (tsc --strict)', () => {
  // One program for the js blocks and one for the ts blocks, each block a module of its own;
  // the package's typings stand behind require('mirelo-brisola') and ./index.js. A js
  // block has no annotations to give, so only there an implicit any is allowed.
  const dir = tempDir();
  const typings = path.join(root, 'index');
  fs.writeFileSync(path.join(dir, 'index.d.ts'), `export * from ${JSON.stringify(typings)};\n`);
  const names = new Map();
  const files = { js: [], ts: [] };
  for (const [i, example] of docExamples().entries()) {
    if (example.fragment) continue;
    const file = path.join(dir, `example-${i}.${example.lang}`);
    fs.writeFileSync(file, example.code + (example.lang === 'ts' ? 'export {};\n' : 'module.exports = {};\n'));
    names.set(file, example);
    files[example.lang].push(file);
  }
  const problems = [];
  for (const lang of ['js', 'ts']) {
    if (files[lang].length === 0) continue;
    const program = ts.createProgram(files[lang], {
      strict: true, noImplicitAny: lang === 'ts', noEmit: true, allowJs: true, checkJs: true,
      skipLibCheck: true, module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2020,
      moduleResolution: ts.ModuleResolutionKind.Node10, types: ['node'],
      typeRoots: [path.join(root, 'node_modules', '@types')],
      baseUrl: dir, paths: { 'mirelo-brisola': [`${typings}.d.ts`], 'mirelo-brisola/*': [path.join(root, '*')] },
    });
    for (const d of ts.getPreEmitDiagnostics(program)) {
      const message = ts.flattenDiagnosticMessageText(d.messageText, '\n');
      const example = d.file && names.get(d.file.fileName);
      if (!example) {
        problems.push(message);
        continue;
      }
      const { line } = d.file.getLineAndCharacterOfPosition(d.start);
      problems.push(`${example.page}:${example.line + line + 1}: ${message}`);
    }
  }
  assert.deepEqual(problems, []);
});

test('every script and command the README and docs/ name exists', () => {
  const pkg = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  const bins = Object.keys(pkg.bin || {});
  const toolNames = new Set(fs.readdirSync(path.join(root, 'tools', 'bin')).map((f) => f.replace(/\.js$/, '')));
  const problems = [];
  for (const page of docPages()) {
    const text = fs.readFileSync(path.join(root, page), 'utf8');
    for (const m of text.matchAll(/\bnpm (?:run(?:-script)? ([a-z][\w.-]*(?::[\w.-]+)*)|(start|test)\b)/g)) {
      const script = m[1] || m[2];
      if (!(script in pkg.scripts)) problems.push(`${page}: npm run ${script} is no script of package.json`);
    }
    for (const m of text.matchAll(/\bnpx ([a-z][\w-]*)/g)) {
      if (!bins.includes(m[1]) && !fs.existsSync(path.join(root, 'node_modules', '.bin', m[1]))) {
        problems.push(`${page}: npx ${m[1]} is no bin entry of the package or of its npm packages`);
      }
    }
    // Commands of the shell blocks: the first word of each command of a line.
    for (const block of text.matchAll(/^```(?:sh|bash)\n([^]*?)^```$/gm)) {
      for (const line of block[1].split('\n')) {
        for (const command of line.replace(/#.*/, '').split(/&&|\|\||[|;]/)) {
          const word = command.trim().split(/\s+/)[0];
          if (toolNames.has(word) && !bins.includes(word)) problems.push(`${page}: ${word} is no bin entry`);
        }
      }
    }
  }
  const tools = fs.readFileSync(path.join(root, 'docs', 'tools.md'), 'utf8');
  const table = tools.slice(tools.indexOf('| command |')).split('\n\n')[0];
  const listed = [...table.matchAll(/^\| `([\w-]+)` \|/gm)].map((m) => m[1]);
  assert.deepEqual(problems, []);
  assert.deepEqual(listed.sort(), bins.sort(), 'docs/tools.md lists the bin entries of package.json');
});
