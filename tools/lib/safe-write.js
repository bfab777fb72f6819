// The one way the tools write a file: a private scratch file beside the target, created
// exclusively under a name nobody can foresee (so never through a link or a file planted
// there), written and flushed to the disk, then renamed over the target, which replaces a
// link at the target's name instead of writing through it. A failure leaves the target as
// it was and no scratch file behind.
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const { O_WRONLY, O_CREAT, O_EXCL, O_NOFOLLOW = 0 } = fs.constants;

// The scratch file's name for `target`: hidden, random, and short enough for any file system.
function scratchName(target) {
  const base = path.basename(target).slice(0, 100);
  return path.join(path.dirname(target), `.${base}.${crypto.randomBytes(12).toString('hex')}.tmp`);
}

// Writes `data` (a string or a Buffer) to `target` whole or not at all. Options: `mode`
// (0o600 unless said: what the tools write is the learner's), `beforeRename(scratch)`, a
// last check that may throw to leave the target alone. Throws node's error on failure.
function writeFileSafely(target, data, options = {}) {
  const mode = options.mode === undefined ? 0o600 : options.mode;
  const scratch = scratchName(path.resolve(target));
  let fd = null;
  let placed = false;
  try {
    fd = fs.openSync(scratch, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0o600);
    fs.writeFileSync(fd, data);
    if (mode !== 0o600) fs.fchmodSync(fd, mode);
    fs.fsyncSync(fd);
    fs.closeSync(fd);
    fd = null;
    if (options.beforeRename) options.beforeRename(scratch);
    fs.renameSync(scratch, target);
    placed = true;
  } catch (error) {
    // The error names the file the caller asked for, not our scratch name.
    if (typeof error.message === 'string') error.message = error.message.split(scratch).join(target);
    if (error.path === scratch) error.path = target;
    throw error;
  } finally {
    if (fd !== null) {
      try {
        fs.closeSync(fd);
      } catch {
        // the write's own error is the one to tell
      }
    }
    if (!placed) fs.rmSync(scratch, { force: true });
  }
  syncFolder(path.dirname(path.resolve(target)));
}

// Flushes the rename itself where the system allows opening a folder (not on Windows).
function syncFolder(dir) {
  let fd;
  try {
    fd = fs.openSync(dir, 'r');
    fs.fsyncSync(fd);
  } catch {
    // a folder that cannot be flushed still holds the renamed file
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

module.exports = { writeFileSafely };
