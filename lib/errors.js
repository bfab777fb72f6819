// The package API's one error shape, shared by lib/lesson.js and lib/sound.js: every error
// carries a `code` naming the case and a message that begins with what threw it; and the
// argument checks the two share. Kept to node 6's syntax: the host loads it too.
'use strict';

// An error of `Kind` (Error unless given: TypeError, RangeError) with its code.
function apiError(code, message, Kind) {
  const error = new (Kind || Error)(message);
  error.code = code;
  return error;
}

// A path argument: a text that is not empty and holds no zero character (the add-ons'
// texts end at one, so the rest would be silently dropped; node's fs refuses them too).
function checkPath(value, name, Kind) {
  if (typeof value !== 'string' || value === '') {
    throw apiError('BAD_ARGUMENT', `${name}: path must be a non-empty string`, Kind);
  }
  if (value.indexOf('\0') >= 0) {
    throw apiError('BAD_ARGUMENT', `${name}: the path holds a zero character`, Kind);
  }
}

module.exports = { apiError: apiError, checkPath: checkPath };
