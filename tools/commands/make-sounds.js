// Makes the sound files of lessons: every "wav" cast member's text is spoken by espeak-ng
// and turned by sox into a 16 kHz mono 16-bit file at the member's "src", next to the
// lesson. A file newer than its lesson is kept (--force makes them all again). --list
// prints the sounds a lesson needs as CSV, for a speaker to record them.
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { parseArgs } = require('node:util');
const { readLesson, castOf } = require('../lib/lesson-reader.js');
const { mediaProblem } = require('../lib/lesson-check.js');

const usage = 'usage: make-sounds [--force] [LESSON.xml ...]   (default: the sample lessons)\n' +
  '       make-sounds --list LESSON.xml                  (the sounds it needs, as CSV)\n' +
  'exit codes: 0 every sound is there, 1 a sound was not made (each is named), 2 wrong arguments or a file that is no lesson';

// A sound that could not be placed safely; the run goes on with the next one.
class SoundError extends Error {}
// A lesson that cannot be read or that the engine would not load.
class LessonError extends Error {}

// The "wav" members of a lesson's cast, as the engine finds them: [{ id, src, text, role, line }].
// Throws a LessonError when the engine would not load the lesson.
function wavMembers(file) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (error) {
    throw new LessonError(`${file}: ${error.code === 'ENOENT' ? 'no such file' : error.message}`);
  }
  const lesson = readLesson(text, file);
  if (lesson.refused) throw new LessonError(`${file}: not a lesson: ${lesson.refused.message}`);
  return [...castOf(lesson).members.values()].filter((m) => m.name === 'wav').map((m) => ({
    id: m.attributes.id || '', src: m.attributes.src || m.attributes.file || '', text: m.attributes.text || '',
    role: m.attributes.role || '', line: m.line,
  }));
}

// Whether `file` lies inside `dir` (or is `dir` itself, when `orSame`).
function isInside(dir, file, orSame = false) {
  const inside = path.relative(dir, file);
  if (inside === '') return orSame;
  return inside !== '..' && !inside.startsWith(`..${path.sep}`) && !path.isAbsolute(inside);
}

// Makes the folders of `src` under the lesson's folder one level at a time, checking each
// (links resolved) before the next is made in it; returns the last one's real path.
function makeFolders(realLessonDir, src) {
  let folder = realLessonDir;
  const parts = path.normalize(src).split(path.sep).slice(0, -1).filter((p) => p !== '' && p !== '.');
  for (const part of parts) {
    const next = path.join(folder, part);
    try {
      fs.mkdirSync(next);
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
    }
    const real = fs.realpathSync(next);
    if (!isInside(realLessonDir, real, true) || !fs.statSync(real).isDirectory()) {
      throw new SoundError(`its folder leads outside the lesson's folder (through ${path.relative(realLessonDir, next)}, ` +
        'a symbolic link?)');
    }
    folder = real;
  }
  return folder;
}

// Speaks `text` into the file `src` of the lesson's folder. The sound is made in our own
// private folder; it reaches the lesson's folder as a new file under a name nobody can
// foresee (created exclusively, so never through a link planted there), then is renamed
// into place, which replaces a link at the sound's name instead of writing through it.
function speak(text, src, realLessonDir, scratch) {
  const raw = path.join(scratch, 'speech.wav');
  const made = path.join(scratch, 'sound.wav');
  execFileSync('espeak-ng', ['-v', 'en', '-s', '160', '-w', raw, '--', text], { stdio: 'pipe' });
  execFileSync('sox', [raw, '-r', '16000', '-c', '1', '-b', '16', made, 'norm', '-1'], { stdio: 'pipe' });
  const folder = makeFolders(realLessonDir, src);
  const name = path.basename(src);
  const placing = path.join(folder, `.${name}.${crypto.randomBytes(12).toString('hex')}.tmp`);
  fs.copyFileSync(made, placing, fs.constants.COPYFILE_EXCL);
  try {
    // The folder may have been swapped for a link since it was checked.
    if (!isInside(realLessonDir, fs.realpathSync(folder), true)) {
      throw new SoundError(`the folder of ${src} now leads outside the lesson's folder`);
    }
    fs.renameSync(placing, path.join(folder, name));
  } finally {
    fs.rmSync(placing, { force: true });
  }
}

// Makes the sounds of one lesson; returns [made, problems].
function makeLessonSounds(lesson, force, scratch) {
  const problems = [];
  let made = 0;
  const members = wavMembers(lesson);
  const lessonDir = path.dirname(path.resolve(lesson));
  const realLessonDir = fs.realpathSync(lessonDir);
  const lessonTime = fs.statSync(lesson).mtimeMs;
  for (const member of members) {
    const where = `${lesson}:${member.line}: sound ${JSON.stringify(member.id)}`;
    if (!member.src || !member.text) continue;
    // A lesson names where its sounds go; it must not make us write anywhere else.
    if (path.isAbsolute(member.src) || /^[A-Za-z]:[\\/]/.test(member.src) ||
      !isInside(realLessonDir, path.resolve(realLessonDir, member.src))) {
      problems.push(`${where}: ${JSON.stringify(member.src)} is outside the lesson's folder: not written`);
      continue;
    }
    const kept = fs.lstatSync(path.resolve(realLessonDir, member.src), { throwIfNoEntry: false });
    if (!force && kept && kept.isFile() && kept.mtimeMs >= lessonTime) continue;
    try {
      speak(member.text, member.src, realLessonDir, scratch);
      made += 1;
    } catch (error) {
      if (error.code === 'ENOENT' && error.syscall && error.syscall.startsWith('spawn')) {
        throw new Error(`${error.path} not found (run tools/scripts/bootstrap.sh)`, { cause: error });
      }
      problems.push(`${where}: ${JSON.stringify(member.src)}: ${error.message.split('\n')[0]}: not written`);
    }
  }
  return [made, problems];
}

// A CSV field: quoted when it holds a comma, a quotation mark or a line break.
function csv(value) {
  const text = String(value);
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

function list(lesson) {
  const members = wavMembers(lesson);
  const realLessonDir = fs.realpathSync(path.dirname(path.resolve(lesson)));
  const rows = [['id', 'file', 'text', 'role', 'exists']];
  for (const m of members) rows.push([m.id, m.src, m.text, m.role, m.src && !mediaProblem(realLessonDir, m.src) ? 'yes' : 'no']);
  process.stdout.write(rows.map((r) => `${r.map(csv).join(',')}\r\n`).join(''));
}

function main() {
  let args;
  try {
    args = parseArgs({
      options: { force: { type: 'boolean' }, list: { type: 'boolean' }, help: { type: 'boolean', short: 'h' } },
      allowPositionals: true,
    });
  } catch (error) {
    console.error(`make-sounds: ${error.message}\n${usage}`);
    return 2;
  }
  if (args.values.help) {
    console.log(usage);
    return 0;
  }
  let lessons = args.positionals;
  if (args.values.list) {
    if (lessons.length !== 1) {
      console.error(`make-sounds: --list takes one lesson\n${usage}`);
      return 2;
    }
    try {
      list(lessons[0]);
    } catch (error) {
      console.error(`make-sounds: ${error.message}`);
      return 2;
    }
    return 0;
  }
  if (lessons.length === 0) {
    const examples = path.join(__dirname, '..', '..', 'examples');
    lessons = fs.readdirSync(examples).filter((name) => name.endsWith('.xml')).sort()
      .map((name) => path.join(examples, name));
  }
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'make-sounds-'));
  let made = 0;
  const problems = [];
  try {
    for (const lesson of lessons) {
      const [n, found] = makeLessonSounds(lesson, Boolean(args.values.force), scratch);
      made += n;
      problems.push(...found);
    }
  } catch (error) {
    console.error(`make-sounds: ${error.message}`);
    return error instanceof LessonError ? 2 : 1;
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  if (made > 0) console.log(`make-sounds: made ${made} sound file${made === 1 ? '' : 's'}`);
  for (const problem of problems) console.error(`make-sounds: ${problem}`);
  return problems.length > 0 ? 1 : 0;
}

process.exitCode = main();
