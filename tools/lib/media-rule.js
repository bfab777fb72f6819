// Which media file a lesson may open, decided once for the player, the checker, make-sounds
// and the preview: a regular file inside the lesson's folder, links resolved. A web page is
// served a little less (no dot file, not the lesson itself). Nothing a lesson names makes
// this throw: a file that cannot be looked at is a reason like any other.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const OUTSIDE = 'is outside the lesson\'s folder';

// What the lesson's `src` gives in the folder `dir` (the lesson's; links in it are
// resolved here). Options: page (a web page is served it), lesson (the lesson's path, with
// page). Answers { file } (the real path), { missing, problem } (inside the folder, not
// there: it may be made) or { refused } (the reason in words, after the file's name; with
// `missing` too when the file is not there and its folder leads out through a link).
// `folders`, a Map given for many files looked at in one go, keeps the folders' real paths
// between them (a checker's run: the folders are taken as they were at its start).
function admitMedia(dir, src, { page = false, lesson, folders } = {}) {
  if (typeof src !== 'string' || src === '') return { refused: 'no file is named' };
  if (src.includes('\0')) return { refused: 'has a zero byte in its name' };
  if (path.isAbsolute(src) || /^[A-Za-z]:[\\/]/.test(src) || src.startsWith('\\')) {
    return { refused: 'is an absolute path: media must be inside the lesson\'s folder' };
  }
  if (page && hasDotPart(src.split(/[\\/]/))) return { refused: 'is a hidden (dot) file' };
  let realDir;
  try {
    realDir = folders && folders.has(dir) ? folders.get(dir) : fs.realpathSync(dir);
    if (folders) folders.set(dir, realDir);
  } catch (error) {
    return { refused: `cannot be looked at: the lesson's folder cannot be read (${error.code || error.message})` };
  }
  const file = path.resolve(realDir, src);
  // Outside by its name is outside, whether or not it is there.
  if (!(file.startsWith(realDir.endsWith(path.sep) ? realDir : realDir + path.sep) && file.length > realDir.length + 1) &&
    !isInside(realDir, file)) return { refused: OUTSIDE };
  // Many in one go: a name its folder's listing lacks is not there (not even as a link);
  // the rest by the system's own resolving, one call a file.
  const listed = !(folders && unlisted(file, folders));
  let real;
  let failed = null;
  if (listed) {
    try {
      real = folders ? fs.realpathSync.native(file) : fs.realpathSync(file);
    } catch (error) {
      failed = error;
    }
  }
  if (!listed || failed) {
    if (failed && failed.code !== 'ENOENT') return { refused: lookFailed(failed) };
    // In a folder that is not there, the file is not there either, not even as a link.
    const link = !listed || (folders && folderAbsent(path.dirname(file), folders)) ? null : lstatOrError(file);
    if (link && !(link instanceof Error)) return { refused: 'is a link that leads nowhere' };
    if (link instanceof Error && link.code !== 'ENOENT') return { refused: lookFailed(link) };
    // A missing file is outside when the folder it would be made in leads out (`missing`
    // stays, for make-sounds to refuse its folder by name).
    if (!madeInside(realDir, file, folders)) {
      return { refused: 'leads outside the lesson\'s folder (through a link)', missing: file };
    }
    return { missing: file, problem: 'does not exist' };
  }
  if (!isInside(realDir, real)) return { refused: 'leads outside the lesson\'s folder (through a link)' };
  if (page && hasDotPart(path.relative(realDir, real).split(path.sep))) {
    return { refused: 'leads to a hidden (dot) file (through a link)' };
  }
  const stat = lstatOrError(real);
  if (stat instanceof Error) return { refused: lookFailed(stat) };
  if (!stat || !stat.isFile()) return { refused: stat && stat.isDirectory() ? 'is a folder, not a file' : 'is not a regular file' };
  if (page && lesson !== undefined && real === realOrNull(lesson)) return { refused: 'is the lesson itself' };
  return { file: real };
}

// The admission's reason alone: null when the file may be opened.
function mediaProblem(dir, src, options) {
  const found = admitMedia(dir, src, options);
  return found.file ? null : found.refused || found.problem;
}

// Whether `file` lies inside `dir` (or is `dir` itself, when `orSame`).
function isInside(dir, file, orSame = false) {
  const inside = path.relative(dir, file);
  if (inside === '') return orSame;
  return inside !== '..' && !inside.startsWith(`..${path.sep}`) && !path.isAbsolute(inside);
}

function hasDotPart(parts) {
  return parts.some((part) => part.startsWith('.') && part !== '.' && part !== '..');
}

function lstatOrError(file) {
  try {
    return fs.lstatSync(file, { throwIfNoEntry: false }) || null;
  } catch (error) {
    return error;
  }
}

// Whether `folder` is not there (its path leads nowhere), known once for a run's folders.
const absentFolders = new WeakMap(); // folders -> Map folder -> boolean
function folderAbsent(folder, folders) {
  let known = absentFolders.get(folders);
  if (!known) {
    known = new Map();
    absentFolders.set(folders, known);
  }
  if (!known.has(folder)) {
    let absent = false;
    try {
      fs.realpathSync.native(folder);
    } catch (error) {
      absent = error.code === 'ENOENT';
    }
    known.set(folder, absent);
  }
  return known.get(folder);
}

// Whether `file` is surely not there by its folder's listing, read once for a run's
// folders: its folder is not there, or lists no such name. Where names may match
// otherwise than byte for byte (letter case, a name that is no well-formed text, a
// listing that cannot be read), nothing is known and the file is resolved.
const listings = new WeakMap(); // folders -> Map folder -> Set of names | null (not there) | undefined
const FOLDS_NAMES = process.platform === 'darwin' || process.platform === 'win32';
function unlisted(file, folders) {
  if (FOLDS_NAMES) return false;
  let known = listings.get(folders);
  if (!known) {
    known = new Map();
    listings.set(folders, known);
  }
  const folder = path.dirname(file);
  if (!known.has(folder)) known.set(folder, listingOf(folder));
  const names = known.get(folder);
  if (names === undefined || tooLong(file)) return false;
  if (names === null) return true;
  const name = path.basename(file);
  return !names.has(name) && !/[\uD800-\uDFFF]/.test(name);
}

// A name the system refuses for its length is refused, not missing.
function tooLong(file) {
  if (file.length < 80) return false;
  return Buffer.byteLength(file) >= 4096 || Buffer.byteLength(path.basename(file)) > 255;
}

function listingOf(folder) {
  let names;
  try {
    names = fs.readdirSync(folder);
  } catch (error) {
    return error.code === 'ENOENT' ? null : undefined;
  }
  // A folder listed but not searched (read without search permission) refuses every name.
  if (lstatOrError(`${folder}${path.sep}.`) instanceof Error) return undefined;
  const listed = new Set(names);
  // A folder that finds a name in other letter case than it lists (a case-folding one)
  // cannot be answered from its listing.
  for (const name of names) {
    const other = name === name.toLowerCase() ? name.toUpperCase() : name.toLowerCase();
    if (other === name) continue;
    if (!listed.has(other) && lstatOrError(path.join(folder, other)) !== null) return undefined;
    break;
  }
  return listed;
}

// Whether a missing `file` would be made inside `realDir`: its folder's nearest real
// ancestor is, known once a folder for a run's folders.
const madeIn = new WeakMap(); // folders -> Map folder -> boolean
function madeInside(realDir, file, folders) {
  if (!folders) return isInside(realDir, realAncestor(file), true);
  let known = madeIn.get(folders);
  if (!known) {
    known = new Map();
    madeIn.set(folders, known);
  }
  const key = `${realDir}\0${path.dirname(file)}`;
  let inside = known.get(key);
  if (inside === undefined) {
    inside = isInside(realDir, realAncestor(file, folders), true);
    known.set(key, inside);
  }
  return inside;
}

// The real path of the nearest folder above `file` that is there.
function realAncestor(file, folders) {
  for (let at = path.dirname(file); ; at = path.dirname(at)) {
    let real;
    if (folders && folders.has(at)) {
      real = folders.get(at);
    } else {
      real = realOrNull(at);
      if (folders) folders.set(at, real);
    }
    if (real !== null || at === path.dirname(at)) return real === null ? at : real;
  }
}

function realOrNull(file) {
  try {
    return fs.realpathSync(file);
  } catch {
    return null;
  }
}

function lookFailed(error) {
  if (error.code === 'EACCES' || error.code === 'EPERM') return 'cannot be looked at: permission denied';
  return `cannot be looked at (${error.code || error.message})`;
}

module.exports = { admitMedia, mediaProblem, isInside };
