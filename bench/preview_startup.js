#!/usr/bin/env node
// Start-up of lesson-preview: from starting the command to its printed address, on the
// sample lessons, beside a bare node start measured in the same run (what any command
// pays). Goal: the address within a second. Best of seven runs of each.
//
//   node bench/preview_startup.js     (after a build)
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

const root = path.join(__dirname, '..');
const cli = path.join(root, 'tools', 'bin', 'lesson-preview.js');
const GOAL_MS = 1000;
const RUNS = 7;

// Milliseconds from spawning the command to the first output line that matches `ready`.
function timeTo(args, ready) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    let took = null;
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (took === null && ready.test(out)) {
        took = Number(process.hrtime.bigint() - start) / 1e6;
        child.kill('SIGTERM');
      }
    });
    child.on('exit', () => (took === null ? reject(new Error(`no address printed: ${out}`)) : resolve(took)));
  });
}

async function best(args, ready) {
  let least = Infinity;
  for (let i = 0; i < RUNS; i++) least = Math.min(least, await timeTo(args, ready));
  return least;
}

async function main() {
  const state = fs.mkdtempSync(path.join(os.tmpdir(), 'preview-bench-'));
  try {
    const bare = await best(['-e', 'console.log("up")'], /up/);
    console.log(`node itself              ${bare.toFixed(0).padStart(5)} ms`);
    let missed = false;
    for (const name of ['first-lesson.xml', 'random-review.xml', 'placement-test.xml']) {
      const args = [cli, path.join(root, 'examples', name), '--fresh', '--state', path.join(state, name)];
      const ms = await best(args, /on http:\/\/127\.0\.0\.1:\d+\//);
      const met = ms < GOAL_MS;
      missed = missed || !met;
      console.log(`${name.padEnd(24)} ${ms.toFixed(0).padStart(5)} ms to the address (goal: under ${GOAL_MS} ms) ${met ? 'met' : 'MISSED'}`);
    }
    process.exitCode = missed ? 1 : 0;
  } finally {
    fs.rmSync(state, { recursive: true, force: true });
  }
}

main();
