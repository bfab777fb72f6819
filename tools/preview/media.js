// The lesson's media files for the preview: which file a cast member's name stands for and
// whether the preview may show it, and the opened file for the server to stream. Only
// regular files inside the lesson's folder (links resolved), never a dot file or the lesson
// itself, so that nothing a lesson folder holds can block the server or hand out more.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { mediaProblem } = require('../lib/lesson-check.js');

const { O_RDONLY, O_NONBLOCK = 0, O_NOFOLLOW = 0 } = fs.constants;

// What a member's file name gives, checked now: { file } (its real path) or { refused }
// with the reason in words (the checker's, and the preview's own few more).
function checkMedia(lessonPath, name) {
  if (typeof name !== 'string' || name === '') return { refused: 'no file is named' };
  if (name.includes('\0')) return { refused: 'has a zero byte in its name' };
  // A dot file stays private also when it is named on purpose.
  if (name.split(/[\\/]/).some((part) => part.startsWith('.') && part !== '.' && part !== '..')) {
    return { refused: 'is a hidden (dot) file' };
  }
  let realDir;
  let real;
  try {
    realDir = fs.realpathSync(path.dirname(lessonPath));
    const problem = mediaProblem(realDir, name);
    if (problem) return { refused: problem };
    real = fs.realpathSync(path.resolve(realDir, name));
  } catch {
    return { refused: 'cannot be read' };
  }
  if (path.relative(realDir, real).split(path.sep).some((part) => part.startsWith('.'))) {
    return { refused: 'leads to a hidden (dot) file (through a link)' };
  }
  let lesson = null;
  try {
    lesson = fs.realpathSync(lessonPath);
  } catch {
    // the lesson went away meanwhile: nothing to compare with
  }
  if (real === lesson) return { refused: 'is the lesson itself' };
  return { file: real };
}

// Opens a checked file for reading without waiting on it: resolves to { fd, size } once the
// opened descriptor is a regular file (the same one the check saw), or to { status, reason }.
async function openMedia(lessonPath, name) {
  const checked = checkMedia(lessonPath, name);
  if (!checked.file) return { status: 404, reason: checked.refused };
  let handle;
  try {
    const before = await fs.promises.stat(checked.file);
    if (!before.isFile()) return { status: 404, reason: 'not a regular file' };
    // O_NONBLOCK: an open of a FIFO put in the file's place returns at once instead of
    // waiting for a writer; O_NOFOLLOW: a link put there is refused.
    handle = await fs.promises.open(checked.file, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    const stat = await handle.stat();
    if (!stat.isFile() || stat.ino !== before.ino || stat.dev !== before.dev) {
      await handle.close();
      return { status: 404, reason: 'not a regular file' };
    }
    return { handle, size: stat.size, file: checked.file };
  } catch {
    if (handle) await handle.close().catch(() => {});
    return { status: 404, reason: 'cannot be opened' };
  }
}

module.exports = { checkMedia, openMedia };
