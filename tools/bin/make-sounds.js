#!/usr/bin/env node
// Makes the sound files of lessons: every "wav" cast member's text is spoken by espeak-ng
// and turned by sox into a 16 kHz mono 16-bit file at the member's "src", next to the
// lesson. A file newer than its lesson is kept (--force makes them all again).
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { parseArgs } = require('node:util');
const { readLesson, castOf } = require('../lib/lesson-walker.js');

const usage = 'usage: make-sounds.js [--force] [LESSON.xml ...]   (default: examples/*.xml; npm run sounds -- LESSON.xml)';

// The "wav" members of a lesson's cast: [{ src, text }].
function wavMembers(file) {
  const { members } = castOf(readLesson(fs.readFileSync(file, 'utf8')));
  return [...members.values()].filter((m) => m.name === 'wav' && m.attributes.src && m.attributes.text)
    .map((m) => ({ src: m.attributes.src, text: m.attributes.text }));
}

// Speaks `text` into `out`. The folder is made (and checked) inside the lesson's folder
// with every link resolved, and the file goes in by a rename within that folder, so a
// link in the way, to a folder or at the file itself, never sends the sound elsewhere.
function speak(text, out, lessonDir, scratch) {
  const raw = path.join(scratch, 'speech.wav');
  execFileSync('espeak-ng', ['-v', 'en', '-s', '160', '-w', raw, '--', text], { stdio: 'pipe' });
  fs.mkdirSync(path.dirname(out), { recursive: true });
  const folder = fs.realpathSync(path.dirname(out));
  if (!isInside(fs.realpathSync(lessonDir), folder, true)) {
    throw new Error(`${out}: its folder leads outside the lesson's folder (a symbolic link?): not written`);
  }
  const made = path.join(folder, `.${path.basename(out)}.${process.pid}.tmp.wav`);
  try {
    execFileSync('sox', [raw, '-r', '16000', '-c', '1', '-b', '16', made, 'norm', '-1'], { stdio: 'pipe' });
    fs.renameSync(made, path.join(folder, path.basename(out)));
  } finally {
    fs.rmSync(made, { force: true });
  }
}

// Whether `file` lies inside `dir` (or is `dir` itself, when `orSame`).
function isInside(dir, file, orSame = false) {
  const inside = path.relative(dir, file);
  if (inside === '') return orSame;
  return inside !== '..' && !inside.startsWith(`..${path.sep}`) && !path.isAbsolute(inside);
}

function main() {
  let args;
  try {
    args = parseArgs({ options: { force: { type: 'boolean' }, help: { type: 'boolean' } }, allowPositionals: true });
  } catch (error) {
    console.error(`make-sounds: ${error.message}\n${usage}`);
    return 2;
  }
  if (args.values.help) {
    console.log(usage);
    return 0;
  }
  let lessons = args.positionals;
  if (lessons.length === 0) {
    const examples = path.join(__dirname, '..', '..', 'examples');
    lessons = fs.readdirSync(examples).filter((name) => name.endsWith('.xml')).sort()
      .map((name) => path.join(examples, name));
  }
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'make-sounds-'));
  let made = 0;
  try {
    for (const lesson of lessons) {
      const lessonTime = fs.statSync(lesson).mtimeMs;
      for (const { src, text } of wavMembers(lesson)) {
        const lessonDir = path.dirname(path.resolve(lesson));
        const out = path.resolve(lessonDir, src);
        // A lesson names where its sounds go; it must not make us write anywhere else.
        if (!isInside(lessonDir, out)) throw new Error(`${lesson}: "${src}" is outside the lesson's folder: not written`);
        const kept = fs.lstatSync(out, { throwIfNoEntry: false });
        if (!args.values.force && kept && kept.isFile() && kept.mtimeMs >= lessonTime) continue;
        speak(text, out, lessonDir, scratch);
        made += 1;
      }
    }
  } catch (error) {
    const detail = error.code === 'ENOENT' ? `${error.path || 'a tool'} not found (run tools/scripts/bootstrap.sh)` : error.message;
    console.error(`make-sounds: ${detail}`);
    return 1;
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  if (made > 0) console.log(`make-sounds: made ${made} sound file${made === 1 ? '' : 's'}`);
  return 0;
}

process.exitCode = main();
