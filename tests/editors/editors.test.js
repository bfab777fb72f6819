// The lesson language server driven by two real editors' LSP clients, Neovim's own (0.7)
// and Emacs eglot, each headless on a copy of lesson.xml: findings, an edit, a completion
// taken into the buffer, hover, definition, the outline and shutdown, as the editor saw
// them (neovim.lua and eglot.el write what they saw; this judges it).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { tempDir } = require('../js/helpers');

const root = path.join(__dirname, '..', '..');
const server = path.join(root, 'tools', 'bin', 'lesson-language-server.js');
const fixture = fs.readFileSync(path.join(__dirname, 'lesson.xml'), 'utf8');
const nextLine = fixture.split('\n').find((l) => l.includes('<atc')).replace('<atc', '<act');

// Runs the editor on a copy of the lesson and answers what it saw.
function drive(command, args) {
  const dir = tempDir();
  const lesson = path.join(dir, 'lesson.xml');
  const result = path.join(dir, 'result.json');
  fs.writeFileSync(lesson, fixture);
  const run = spawnSync(command, args, {
    env: { ...process.env, LESSON_SERVER: server, LESSON_FILE: lesson, LESSON_RESULT: result, HOME: dir },
    encoding: 'utf8', timeout: 90000, stdio: ['ignore', 'pipe', 'pipe'],
  });
  assert.equal(run.error, undefined, `${command}: ${run.error}`);
  assert.ok(fs.existsSync(result), `${command} wrote nothing (exit ${run.status}): ${run.stderr}`);
  const seen = JSON.parse(fs.readFileSync(result, 'utf8'));
  assert.equal(seen.failed, undefined, `${command}: ${seen.failed} ${JSON.stringify(seen)}`);
  // The lesson on disk is never written by the session.
  assert.equal(fs.readFileSync(lesson, 'utf8'), fixture);
  return seen;
}

const editors = [
  ['Neovim', 'nvim', ['--headless', '--clean', '-c', `luafile ${path.join(__dirname, 'neovim.lua')}`],
    [{ name: 'scene main', children: ['action a_hello'] }]],
  ['Emacs eglot', 'emacs', ['-Q', '--batch', '-l', path.join(__dirname, 'eglot.el')],
    ['Module/scene main', 'Function/scene main/action a_hello']],
];

for (const [name, command, args, outline] of editors) {
  test(`${name}: findings, an edit, completion into the buffer, hover, definition, outline, shutdown`, { timeout: 120000 }, () => {
    const seen = drive(command, args);
    // One finding, where the editor itself finds the unknown element (past characters
    // that take two UTF-16 units).
    assert.equal(seen.opened.length, 1, JSON.stringify(seen.opened));
    assert.match(seen.opened[0].message, /<atc> is not an element the engine knows/);
    assert.deepEqual([seen.opened[0].line, seen.opened[0].col], seen.atc);
    assert.deepEqual(seen.edited, []);
    // The id completed on its own line; the line after it is left whole.
    assert.deepEqual(seen.after_completion, ['      <act id="t_apple', nextLine]);
    assert.match(seen.hover, /^\*\*<act>\*\*: Shows the cast member with its `id`\./);
    assert.equal(seen.definition, 3);
    assert.deepEqual(seen.symbols, outline);
    assert.equal(seen.stopped, true);
  });
}
