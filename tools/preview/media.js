// The lesson's media files for the preview: which file a cast member's name stands for and
// whether the preview may show it (the tools' one rule, as a web page is served: never a
// dot file or the lesson itself), and the opened file for the server to stream, checked on
// what was opened so that nothing swapped in on the way hands out more.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { admitMedia } = require('../lib/media-rule.js');

const { O_RDONLY, O_NONBLOCK = 0, O_NOFOLLOW = 0 } = fs.constants;

// What a member's file name gives, checked now: { file } (its real path) or { refused }
// with the reason in words.
function checkMedia(lessonPath, name) {
  const found = admitMedia(path.dirname(lessonPath), name, { page: true, lesson: lessonPath });
  return found.file ? { file: found.file } : { refused: found.refused || found.problem };
}

// Opens a checked file for reading without waiting on it: resolves to { handle, size, file }
// once the opened descriptor is a regular file that is, after the open, the very file at
// the checked real path inside the folder, or to { status, reason }.
async function openMedia(lessonPath, name) {
  const checked = checkMedia(lessonPath, name);
  if (!checked.file) return { status: 404, reason: checked.refused };
  let handle;
  try {
    // O_NONBLOCK: an open of a FIFO put in the file's place returns at once instead of
    // waiting for a writer; O_NOFOLLOW: a link put there is refused.
    handle = await fs.promises.open(checked.file, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    const opened = await handle.stat();
    // A folder on the way may have been swapped for a link between the check and the
    // open: the file opened must still be the one the rule admits now, by its identity.
    const again = checkMedia(lessonPath, name);
    const there = again.file === checked.file ? fs.lstatSync(again.file, { throwIfNoEntry: false }) : null;
    if (!opened.isFile() || !there || there.ino !== opened.ino || there.dev !== opened.dev) {
      await handle.close();
      return { status: 404, reason: 'changed while it was opened' };
    }
    return { handle, size: opened.size, file: checked.file };
  } catch {
    if (handle) await handle.close().catch(() => {});
    return { status: 404, reason: 'cannot be opened' };
  }
}

module.exports = { checkMedia, openMedia };
