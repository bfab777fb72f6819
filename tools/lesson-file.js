// Loads a lesson file, plain or protected, into mirelo for the player and the preview: a
// protected one through a private temporary copy that is removed at once.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { isProtectedFile } = require('./protected-form.js');

// Why a lesson did not load; the message names no file, the caller does.
class LessonFileError extends Error {}

// Returns the lesson's plain text (for what reads the XML itself) once mirelo holds it.
function loadLessonFile(mirelo, lessonPath, scratchPrefix) {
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
    const text = fs.readFileSync(loadPath, 'utf8');
    if (mirelo.Load(loadPath) !== 0) throw new LessonFileError('not a lesson (not XML with a <document> root)');
    return text;
  } finally {
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  }
}

module.exports = { LessonFileError, loadLessonFile };
