// playSound: one sound played through brisola with handlers of its own. brisola hands every
// event of every sound to one function, the latest AudioOutFileOpen's; each open here
// installs the one dispatcher of this module again, which hands each event to the sound
// whose CAuEngine the event names. Kept to node 6's syntax: the host loads it too.
'use strict';
const fs = require('fs');
const errors = require('./errors.js');

const apiError = errors.apiError;

const kEventPlayed = 4;
const kEventEnd = 5;
const kEventFailed = 6;
const kSpeedRange = [25, 400];  // percent, the library's range
const kPathUnits = 259;         // the longest path brisola passes on, in UTF-16 units
// The keep-alive timer's period. A playing sound reports every 40 ms of output; a sound
// silent for this many periods while playing has had its events taken by another
// AudioOutFileOpen's function.
const kWatchMs = 1000;
const kSilentPeriods = 5;

// The sounds whose events are awaited, by engine: playing or paused.
const sounds = new Map();

// Loaded on first use.
function brisola() {
  return require('./addons.js').load('brisola');
}

function dispatch(code, position, engine) {
  const sound = engine === undefined ? undefined : sounds.get(engine);
  if (sound !== undefined) sound(code, position);
}

function isInt32(value) {
  return typeof value === 'number' && (value | 0) === value;
}

function soundError(code, path, reason) {
  const error = apiError(code, `playSound: cannot play ${path}: ${reason}`);
  error.path = path;
  error.reason = reason;
  return error;
}

// Why a file did not open, as far as can be told from outside the library.
function openFailure(path, device) {
  const devices = brisola().waveOutGetNumDevs();
  let reason = 'not a sound file that can be decoded';
  if (device < -2 || device >= devices) {
    reason = `no output device ${device}`;
  } else if (path.length > kPathUnits) {
    reason = `the path is longer than ${kPathUnits} UTF-16 units`;
  } else {
    try {
      if (!fs.statSync(path).isFile()) reason = 'not a regular file';
    } catch (error) {
      reason = error.code === 'ENOENT' ? 'no such file' : error.message;
    }
  }
  return soundError('SOUND_OPEN_FAILED', path, reason);
}

// Arguments of the wrong kind are TypeErrors, numbers out of range RangeErrors, each with
// the code of its case.
function checkOptions(path, options) {
  errors.checkPath(path, 'playSound', TypeError);
  if (options === null || typeof options !== 'object') {
    throw apiError('BAD_OPTION', 'playSound: options must be an object', TypeError);
  }
  if (options.device !== undefined && !isInt32(options.device)) {
    throw apiError('BAD_OPTION', 'playSound: device must be a 32-bit integer', TypeError);
  }
  if (options.speed !== undefined) checkSpeed(options.speed, 'playSound', 'BAD_OPTION');
  ['onPosition', 'onEvent'].forEach((name) => {
    if (options[name] !== undefined && typeof options[name] !== 'function') {
      throw apiError('BAD_OPTION', `playSound: ${name} must be a function`, TypeError);
    }
  });
}

function checkSpeed(percent, name, code) {
  if (!isInt32(percent)) throw apiError(code, `${name}: speed must be a whole number of percent`, TypeError);
  if (percent < kSpeedRange[0] || percent > kSpeedRange[1]) {
    throw apiError(code, `${name}: speed must be ${kSpeedRange[0]} to ${kSpeedRange[1]} percent`, RangeError);
  }
}

// Plays the sound file at `path`; see docs/api.md.
function playSound(path, options) {
  if (options === undefined) options = {};
  checkOptions(path, options);
  const addon = brisola();
  const device = options.device === undefined ? -1 : options.device;
  const onPosition = options.onPosition;
  const onEvent = options.onEvent;

  let settle = null;
  const done = new Promise((resolve, reject) => { settle = { resolve, reject }; });
  let engine = addon.AudioOutFileOpen(path, device, dispatch);
  const key = engine;  // in `sounds`; engine itself becomes null once closed
  let settled = false;
  let paused = false;
  let failed = false;
  let silentPeriods = 0;
  let timer = null;

  function closeEngine() {
    if (engine !== null) addon.AudioOutClose(engine);
    engine = null;
  }

  // Stops awaiting events and lets go of the process; `error` rejects done.
  function finish(outcome, error) {
    if (settled) return;
    settled = true;
    sounds.delete(key);
    if (timer !== null) clearInterval(timer);
    if (error) settle.reject(error);
    else settle.resolve(outcome);
  }

  function handle(code, position) {
    silentPeriods = 0;
    if (code === kEventFailed) failed = true;
    try {
      if (onEvent !== undefined) onEvent(code, position);
      if (code === kEventPlayed && onPosition !== undefined) onPosition(position);
    } finally {
      if (code === kEventEnd) {
        closeEngine();
        finish('ended', failed ? soundError('SOUND_FAILED', path, 'decoding or output failed') : null);
      }
    }
  }

  function watch() {
    if (paused || ++silentPeriods < kSilentPeriods) return;
    finish(null, soundError('SOUND_EVENTS_LOST', path,
      'its events went to the function of a later brisola.AudioOutFileOpen'));
  }

  if (options.speed !== undefined) addon.AudioOutSetSpeed(engine, options.speed);
  sounds.set(key, handle);
  if (addon.AudioOutPlay(engine)) {
    timer = setInterval(watch, kWatchMs);
  } else {
    // The library opened nothing (the engine's handle is 0).
    closeEngine();
    finish(null, openFailure(path, device));
  }

  // The library's answer, false once the sound has ended or been closed.
  function call(fn, value) {
    return !settled && engine !== null && fn(engine, value);
  }

  return {
    done,
    // The sound's whole length in milliseconds as the library reports it (0 when unknown).
    duration: engine !== null ? addon.AudioOutGetWholeDuration(engine) || 0 : 0,
    pause() {
      const ok = call(addon.AudioOutPause);
      if (ok) {
        paused = true;  // a paused sound does not keep the process
        timer.unref();
      }
      return ok;
    },
    resume() {
      const resumed = call(addon.AudioOutPlay);
      if (resumed) {
        paused = false;
        silentPeriods = 0;
        timer.ref();
      }
      return resumed;
    },
    seek(ms) {
      if (!isInt32(ms)) throw apiError('BAD_ARGUMENT', 'seek: ms must be a 32-bit integer', TypeError);
      return call(addon.AudioOutSeek, ms);
    },
    setSpeed(percent) {
      checkSpeed(percent, 'setSpeed', 'BAD_ARGUMENT');
      return call(addon.AudioOutSetSpeed, percent);
    },
    close() {
      closeEngine();
      finish('closed', null);
    },
  };
}

module.exports = { playSound };
