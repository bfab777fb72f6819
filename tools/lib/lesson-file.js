// Lesson files for the player and the preview: a lesson, plain or protected, loaded into
// mirelo or opened as a lesson object (a protected one through a private temporary copy
// that is removed at once).
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { isProtectedFile } = require('./protected-form.js');
const { diagnose } = require('./lesson-check.js');
const { readRegularFile } = require('./safe-read.js');

// Why a lesson did not load; the message names no file, the caller does.
class LessonFileError extends Error {}

// Returns the lesson's plain text (for what reads the XML itself) once mirelo holds it.
function loadLessonFile(mirelo, lessonPath, scratchPrefix) {
  return withPlainLesson(mirelo, lessonPath, scratchPrefix, (loadPath, text, wasProtected) => {
    if (mirelo.Load(loadPath) !== 0) throw new LessonFileError(whyRefused(text, wasProtected));
  }).text;
}

// The lesson opened with openLesson (options: its state, seed, scoreActs) and its plain
// text. Errors of the lesson's state keep their codes.
function openLessonFile(lessonPath, scratchPrefix, options) {
  const { mirelo, openLesson } = require('../../index.js');
  const opened = withPlainLesson(mirelo, lessonPath, scratchPrefix, (loadPath, text, wasProtected) => {
    try {
      return openLesson(loadPath, options);
    } catch (error) {
      if (error.code === 'LOAD_FAILED') throw new LessonFileError(whyRefused(text, wasProtected));
      throw error;
    }
  });
  return { lesson: opened.result, text: opened.text };
}

// Why the engine refused a file it read: nested too deeply, not XML, no <document> root,
// or, for a file in the protected form, not one protected by this engine's key.
function whyRefused(text, wasProtected) {
  const { refused, code } = diagnose(text);
  if (wasProtected && code === 'not-xml') {
    return 'not a protected lesson of this engine: decrypted with its key, it is not XML';
  }
  if (code === 'too-deep') return `not a lesson the engine loads: ${refused}`;
  if (refused) return `not a lesson: ${refused}`;
  return 'not a lesson (not XML with a <document> root)';
}

// Runs load(plain path, its text, whether it was protected) on the lesson, or on a decrypted copy of a protected one.
function withPlainLesson(mirelo, lessonPath, scratchPrefix, load) {
  let stat;
  try {
    stat = fs.statSync(lessonPath);
  } catch {
    throw new LessonFileError('no such file');
  }
  if (!stat.isFile()) throw new LessonFileError('not a file');
  let loadPath = lessonPath;
  let scratch = null;
  try {
    if (isProtectedFile(lessonPath)) {
      scratch = fs.mkdtempSync(path.join(os.tmpdir(), scratchPrefix));
      loadPath = path.join(scratch, 'lesson.xml');
      if (mirelo.DecryptFile(lessonPath, loadPath) !== 1) {
        throw new LessonFileError('a protected lesson that cannot be decrypted');
      }
    }
    // Only a regular file: one swapped for a FIFO since it was looked at would hold the tool.
    let text;
    try {
      text = readRegularFile(loadPath, 'utf8');
    } catch (error) {
      if (error.code === 'ENOTREG') throw new LessonFileError('not a file');
      throw error;
    }
    return { text, result: load(loadPath, text, scratch !== null) };
  } finally {
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  }
}

module.exports = { LessonFileError, loadLessonFile, openLessonFile };
