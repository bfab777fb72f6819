// Reading a file that came from a lesson, a save or a folder someone else can write: only a
// regular file, opened without waiting (a FIFO or a device put in its place would hold the
// tool for good or hand it endless bytes), and checked on the opened descriptor.
'use strict';
const fs = require('node:fs');

const { O_RDONLY, O_NONBLOCK = 0 } = fs.constants;

// The file's text (or Buffer, with no encoding). A file that is not a regular one throws an
// error with the code 'ENOTREG' and `path`; node's own errors pass as they are.
function readRegularFile(file, encoding) {
  const fd = fs.openSync(file, O_RDONLY | O_NONBLOCK);
  try {
    if (!fs.fstatSync(fd).isFile()) {
      throw Object.assign(new Error(`${file}: not a regular file`), { code: 'ENOTREG', path: file });
    }
    return fs.readFileSync(fd, encoding);
  } finally {
    fs.closeSync(fd);
  }
}

module.exports = { readRegularFile };
