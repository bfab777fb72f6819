// The command line every lesson tool shares: options read one way (node's parseArgs, strict),
// a usage error as one line "NAME: what is wrong" (then the command's short usage) with exit
// 2, --help printing the usage, and an add-on that will not load said in one line with the
// command's own exit code instead of a stack.
'use strict';
const { parseArgs } = require('node:util');

// Wrong options or arguments: exit 2.
class UsageError extends Error {}

// A failure the command explains in one line, with its exit code.
class CommandError extends Error {
  constructor(message, exitCode = 1) {
    super(message);
    this.exitCode = exitCode;
  }
}

// parseArgs ends its messages with a hint that quotes the option back (unbalanced when the
// option holds a quote); the option named is enough.
function optionMessage(message) {
  return message.replace(/\. To specify a positional.*$/s, '').replace(/\n[^]*$/, '');
}

// The one line to say of an add-on that is missing or will not load, or null when `error`
// is no such failure. The loader's messages start with the package's name, which the
// command's own name replaces.
function addonProblem(error) {
  if (error === null || typeof error !== 'object' || typeof error.message !== 'string') return null;
  const first = error.message.split('\n')[0];
  if (error.code === 'ADDON_NOT_BUILT') return first;
  const broken = /^mirelo-brisola: (cannot load the \w+ add-on .*)$/.exec(first);
  return broken ? broken[1] : null;
}

class Command {
  // name: the command's name, the prefix of every error line; usage: what --help prints;
  // shortUsage: the lines printed after a usage error ('' for none; default the usage's
  // first line); options: parseArgs's options (--help and -h are added); addonExitCode: the
  // exit code when an add-on is missing or will not load; failureExitCode: the exit code
  // of an error nobody foresaw (printed with its stack).
  constructor({ name, usage, shortUsage, options = {}, addonExitCode = 1, failureExitCode = 1 }) {
    this.name = name;
    this.usage = usage;
    this.shortUsage = shortUsage === undefined ? usage.split('\n')[0] : shortUsage;
    this.options = { ...options, help: { type: 'boolean', short: 'h' } };
    this.addonExitCode = addonExitCode;
    this.failureExitCode = failureExitCode;
  }

  // { values, positionals, help } of the arguments; a UsageError for an unknown option, a
  // missing value or a value given to a flag. "--" ends the options: what follows is
  // positional even when it starts with "-".
  parse(argv) {
    let parsed;
    try {
      parsed = parseArgs({ args: argv, options: this.options, allowPositionals: true, strict: true });
    } catch (error) {
      throw new UsageError(optionMessage(error.message));
    }
    return { values: parsed.values, positionals: parsed.positionals, help: Boolean(parsed.values.help) };
  }

  usageError(message) {
    return new UsageError(message);
  }

  error(message, exitCode) {
    return new CommandError(message, exitCode);
  }

  // Prints `error` as this command does and answers the exit code.
  report(error) {
    if (error instanceof UsageError) {
      process.stderr.write(`${this.name}: ${error.message}\n${this.shortUsage === '' ? '' : `${this.shortUsage}\n`}`);
      return 2;
    }
    if (error instanceof CommandError) {
      process.stderr.write(`${this.name}: ${error.message}\n`);
      return error.exitCode;
    }
    const addon = addonProblem(error);
    if (addon !== null) {
      process.stderr.write(`${this.name}: ${addon}\n`);
      return this.addonExitCode;
    }
    process.stderr.write(`${this.name}: ${error && error.stack ? error.stack : String(error)}\n`);
    return this.failureExitCode;
  }

  // Runs main() (its exit code, or a promise of it; undefined leaves the exit code as main
  // set it) and sets the process's exit code; what it throws is reported as above.
  run(main) {
    const done = (code) => {
      if (code !== undefined) process.exitCode = code;
    };
    let result;
    try {
      result = main();
    } catch (error) {
      done(this.report(error));
      return;
    }
    if (result && typeof result.then === 'function') result.then(done, (error) => done(this.report(error)));
    else done(result);
  }
}

const command = (spec) => new Command(spec);

module.exports = { command, CommandError, addonProblem };
