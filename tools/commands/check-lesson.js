// The lesson checker: lists, with line numbers, what the engine passes over in silence,
// cannot resolve or refuses in a lesson file, as text, JSON or SARIF. Exit 0 clean, 1
// problems found, 2 a file the engine does not load at all (or one that cannot be read).
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const cli = require('../lib/cli.js');
const { isProtectedBytes } = require('../lib/protected-form.js');
const { checkLesson } = require('../lib/lesson-check.js');
const { report, FORMATS } = require('../check/check-report.js');

const usage = 'usage: check-lesson [--format text|json|sarif] LESSON.xml ...\n' +
  'Lists, as FILE:LINE: MESSAGE, what the engine skips, never reaches or cannot resolve in each lesson,\n' +
  'an XML error first, then FILE:LINE: note: MESSAGE for what the engine does unasked (no finding);\n' +
  'with --format json or sarif (SARIF 2.1.0), one document on stdout instead.\n' +
  'exit codes: 0 every file is clean, 1 something was found, 2 a file the engine does not load at all\n' +
  '(not XML, no <document> root, nested too deep, protected) or that could not be read (the worst of all files)';
const command = cli.command({
  name: 'check-lesson', usage, shortUsage: usage, addonExitCode: 2, failureExitCode: 2,
  options: { format: { type: 'string', default: 'text' } },
});

function main(argv) {
  const args = command.parse(argv);
  const { format } = args.values;
  if (!FORMATS.includes(format)) throw command.usageError(`--format is one of ${FORMATS.join(', ')}, not ${JSON.stringify(format)}`);
  if (args.help) {
    console.log(usage);
    return 0;
  }
  if (args.positionals.length === 0) throw command.usageError('no lesson named');
  let result = 0;
  const checked = [];
  for (const file of args.positionals) {
    const one = checkFile(file, format === 'text');
    checked.push(one);
    result = Math.max(result, one.exit);
  }
  if (format !== 'text') process.stdout.write(`${JSON.stringify(report(format, checked), null, 2)}\n`);
  return result;
}

// Checks one file; as text, prints what it found. Returns { file, exit, fatal, check }.
function checkFile(file, asText) {
  const fail = (message) => {
    if (asText) console.error(`check-lesson: ${file}: ${message}`);
    return { file, exit: 2, fatal: message, check: null };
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
  // The engine reads the file itself, as Load does; the text is for what it cannot know.
  const check = checkLesson(bytes.toString('utf8'), { dir: path.dirname(path.resolve(file)), file });
  if (check.fatal) return Object.assign(fail(check.fatal), { check });
  const exit = check.problems.length > 0 ? 1 : 0;
  if (asText) {
    for (const { line, message } of check.problems) console.log(`${path.normalize(file)}:${line}: ${message}`);
    for (const { line, message } of check.notes) console.log(`${path.normalize(file)}:${line}: note: ${message}`);
  }
  return { file, exit, fatal: null, check };
}

command.run(() => main(process.argv.slice(2)));
