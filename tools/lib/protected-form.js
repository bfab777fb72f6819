// Recognises the protected lesson form by its first four bytes: "HS", format version 1,
// header mode 0 to 2.
'use strict';
const fs = require('node:fs');

function isProtectedBytes(bytes) {
  return bytes.length >= 4 && bytes[0] === 0x48 && bytes[1] === 0x53 && bytes[2] === 1 && bytes[3] <= 2;
}

function isProtectedFile(file) {
  const head = Buffer.alloc(4);
  const fd = fs.openSync(file, 'r');
  try {
    return isProtectedBytes(head.subarray(0, fs.readSync(fd, head, 0, 4, 0)));
  } finally {
    fs.closeSync(fd);
  }
}

module.exports = { isProtectedBytes, isProtectedFile };
