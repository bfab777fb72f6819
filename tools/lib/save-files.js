// The tools' save files, each format described once (its fields and their checks) with the
// one reader and the one writer every user of it calls: play-lesson's --save/--resume and
// the preview's kept play. Both hold the lesson's own record (lesson.save()'s text) as
// `state`, which is the package's to check when it is restored.
'use strict';
const { readRegularFile } = require('./safe-read.js');
const { writeFileSafely } = require('./safe-write.js');

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const isText = (value) => typeof value === 'string';
const isCount = (value) => Number.isSafeInteger(value) && value >= 0;
// Fields an older writer may have left out: absent or null, or else as checked.
const optional = (check) => (value) => value === undefined || value === null || check(value);

// The steps a preview's play may be kept at.
const PREVIEW_WAITS = new Set(['next', 'sound', 'duration', 'input', 'end']);
// What a kept view may hold: nothing else of the file reaches the page.
const PREVIEW_VIEW_KEYS = ['action', 'visited', 'node', 'acts', 'input', 'sound', 'waiting', 'score', 'result'];

const isPreviewView = (view) => isObject(view) && PREVIEW_WAITS.has(view.waiting) && Array.isArray(view.visited) &&
  isObject(view.score) && Array.isArray(view.acts) &&
  view.acts.every((act) => isObject(act) && isText(act.id) && isObject(act.node)) &&
  (view.input === null || isObject(view.input)) && (view.action === null || isObject(view.action));

// Each format: the fields that name it (`head`, written by the writer and required by the
// reader), its other fields and the check of each (fields not named here are kept as they
// are), what the reader hands back and how the writer lays the record out.
const FORMATS = {
  // play-lesson --save: the lesson's path, its state and the player's own counts (which a
  // save of an early player left out).
  player: {
    head: { format: 'play-lesson-save' },
    fields: {
      lesson: isText,
      state: isText,
      player: optional((player) => isObject(player) &&
        optional((score) => isObject(score) && isCount(score.right) && isCount(score.wrong))(player.score) &&
        optional(isCount)(player.question) && optional(isText)(player.inputSeen)),
    },
    read: (record) => record,
    layout: (record) => `${JSON.stringify(record, null, 2)}\n`,
  },
  // The preview's kept play: the lesson's digest, the draw, its state, the learner's moves
  // (null once there were too many to keep) and what the page showed.
  preview: {
    head: { format: 'lesson-preview-state', version: 1 },
    fields: {
      seed: Number.isInteger,
      state: isText,
      moves: (moves) => moves === null ||
        (Array.isArray(moves) && moves.every((move) => isObject(move) && isText(move.command) && isText(move.at))),
      view: isPreviewView,
    },
    read: (record) => ({
      ...record,
      view: Object.fromEntries(PREVIEW_VIEW_KEYS.filter((key) => key in record.view).map((key) => [key, record.view[key]])),
    }),
    layout: (record) => JSON.stringify(record),
  },
};

// A save file that cannot be taken: `reason` is 'missing' (no such file), 'not-regular' (a
// FIFO, a device, a folder) or 'invalid' (unreadable, cut, or not of this format).
class SaveFileError extends Error {
  constructor(file, reason, cause) {
    super(`${file}: ${reason === 'missing' ? 'no such file' : reason === 'not-regular' ? 'not a regular file' : 'not a save of this kind'}`);
    this.file = file;
    this.reason = reason;
    if (cause) this.cause = cause;
  }
}

function formatOf(kind) {
  if (!Object.prototype.hasOwnProperty.call(FORMATS, kind)) throw new TypeError(`no save format ${kind}`);
  return FORMATS[kind];
}

// The record a save's text holds when it is one of `kind`'s; null otherwise.
function parseSave(kind, text) {
  const format = formatOf(kind);
  let record;
  try {
    record = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(record)) return null;
  for (const [field, value] of Object.entries(format.head)) {
    if (record[field] !== value) return null;
  }
  for (const [field, check] of Object.entries(format.fields)) {
    if (!check(record[field])) return null;
  }
  return format.read(record);
}

// Reads and checks the save file of `kind` ('player' or 'preview'); throws SaveFileError.
function readSaveFile(kind, file) {
  formatOf(kind);
  let text;
  try {
    // Only a regular file: a FIFO or a device there would hold the tool for good.
    text = readRegularFile(file, 'utf8');
  } catch (error) {
    const reason = error.code === 'ENOENT' ? 'missing' : error.code === 'ENOTREG' ? 'not-regular' : 'invalid';
    throw new SaveFileError(file, reason, error);
  }
  const record = parseSave(kind, text);
  if (record === null) throw new SaveFileError(file, 'invalid');
  return record;
}

// Writes the record of `kind` whole or not at all, private to the learner, never through a
// link (the tools' safe writer); its format (and version) are set here. Throws node's error.
function writeSaveFile(kind, file, fields) {
  const format = formatOf(kind);
  writeFileSafely(file, format.layout({ ...format.head, ...fields }));
}

module.exports = { PREVIEW_WAITS, SaveFileError, parseSave, readSaveFile, writeSaveFile };
