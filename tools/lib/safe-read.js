// Reading a file that came from a lesson, a save or a folder someone else can write: only a
// regular file, opened without waiting (a FIFO or a device put in its place would hold the
// tool for good or hand it endless bytes), and checked on the opened descriptor.
'use strict';
const fs = require('node:fs');

const { O_RDONLY, O_NONBLOCK = 0 } = fs.constants;

// Runs read(fd) on the file opened without waiting, once it is known to be a regular file;
// `flags` are opened with it (O_NOFOLLOW for a name where a link may be planted). A file
// that is not one throws an error with the code 'ENOTREG', `path` and `stat` (what it is);
// node's own errors pass as they are.
function withRegularFile(file, read, flags = 0) {
  const fd = fs.openSync(file, O_RDONLY | O_NONBLOCK | flags);
  try {
    const stat = fs.fstatSync(fd);
    if (!stat.isFile()) {
      throw Object.assign(new Error(`${file}: not a regular file`), { code: 'ENOTREG', path: file, stat });
    }
    return read(fd);
  } finally {
    fs.closeSync(fd);
  }
}

// The file's text (or Buffer, with no encoding).
function readRegularFile(file, encoding, flags) {
  return withRegularFile(file, (fd) => fs.readFileSync(fd, encoding), flags);
}

// The first `count` bytes of the file (fewer when it is shorter), as a Buffer.
function readRegularStart(file, count) {
  return withRegularFile(file, (fd) => {
    const head = Buffer.alloc(count);
    return head.subarray(0, fs.readSync(fd, head, 0, count, 0));
  });
}

module.exports = { readRegularFile, readRegularStart };
