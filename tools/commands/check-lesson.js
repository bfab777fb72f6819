// The lesson checker: lists, with line numbers, what the engine passes over in silence,
// cannot resolve or refuses in a lesson file. Exit 0 clean, 1 problems found, 2 a file the
// engine does not load at all (or one that cannot be read).
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const cli = require('../lib/cli.js');
const { isProtectedBytes } = require('../lib/protected-form.js');
const { checkLesson } = require('../lib/lesson-check.js');

const usage = 'usage: check-lesson LESSON.xml ...\n' +
  'Lists, as FILE:LINE: MESSAGE, what the engine skips, never reaches or cannot resolve in each lesson,\n' +
  'an XML error first.\n' +
  'exit codes: 0 every file is clean, 1 something was found, 2 a file the engine does not load at all\n' +
  '(not XML, no <document> root, nested too deep, protected) or that could not be read (the worst of all files)';
const command = cli.command({ name: 'check-lesson', usage, shortUsage: usage, addonExitCode: 2, failureExitCode: 2 });

function main(argv) {
  const args = command.parse(argv);
  if (args.help) {
    console.log(usage);
    return 0;
  }
  if (args.positionals.length === 0) throw command.usageError('no lesson named');
  let result = 0;
  for (const file of args.positionals) result = Math.max(result, checkFile(file));
  return result;
}

// Checks one file and prints what it found; returns its exit code.
function checkFile(file) {
  const fail = (message) => {
    console.error(`check-lesson: ${file}: ${message}`);
    return 2;
  };
  let bytes;
  try {
    const stat = fs.statSync(file);
    if (stat.isDirectory()) return fail('a folder, not a lesson file');
    if (!stat.isFile()) return fail('not a regular file');
    bytes = fs.readFileSync(file);
  } catch (error) {
    const reasons = { ENOENT: 'no such file', EACCES: 'not readable (permission denied)', EISDIR: 'a folder, not a lesson file' };
    return fail(reasons[error.code] || `cannot be read (${error.code || error.message})`);
  }
  if (isProtectedBytes(bytes)) {
    return fail('a protected lesson: decrypt it first (lesson-protect decrypt)');
  }
  const { problems, fatal } = checkLesson(bytes.toString('utf8'), { dir: path.dirname(path.resolve(file)) });
  if (fatal) return fail(fatal);
  for (const { line, message } of problems) console.log(`${path.normalize(file)}:${line}: ${message}`);
  return problems.length > 0 ? 1 : 0;
}

command.run(() => main(process.argv.slice(2)));
