// Runs one JS suite in node 6.17.1, the application's host, against the interface-48
// add-ons. Written for node 6 as it is: the suites arrive already lowered to what node 6
// parses (host48.test.js does that with TypeScript), and this file supplies the part of
// node:test and node:assert/strict they use, plus the few later library calls they make.
// Each finished test is one JSON line, {name, status, error?}, on fd $HOST48_REPORT_FD.
'use strict';
var assert = require('assert');
var fs = require('fs');
var Module = require('module');
var path = require('path');

var compiled = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));  // file -> lowered code
var suite = path.resolve(process.argv[3]);

// ---- Library calls the suites use that node 6 lacks --------------------------------------

function define(object, name, value) {
  if (!(name in object)) Object.defineProperty(object, name, {value: value, writable: true, configurable: true});
}
define(Object, 'entries', function (o) { return Object.keys(o).map(function (k) { return [k, o[k]]; }); });
define(Object, 'values', function (o) { return Object.keys(o).map(function (k) { return o[k]; }); });
define(Array.prototype, 'flatMap', function (fn, self) {
  return [].concat.apply([], this.map(fn, self));
});
define(fs, 'copyFileSync', function (from, to) { fs.writeFileSync(to, fs.readFileSync(from)); });
define(fs, 'rmSync', function rmSync(target, options) {
  var st;
  try { st = fs.lstatSync(target); } catch (e) { if (options && options.force) return; throw e; }
  if (st.isDirectory()) {
    fs.readdirSync(target).forEach(function (entry) { rmSync(path.join(target, entry), options); });
    fs.rmdirSync(target);
  } else {
    fs.unlinkSync(target);
  }
});
var mkdirSync = fs.mkdirSync;
fs.mkdirSync = function (dir, options) {
  if (!options || typeof options !== 'object' || !options.recursive) return mkdirSync.apply(fs, arguments);
  dir = path.resolve(dir);
  if (fs.existsSync(dir)) return;
  fs.mkdirSync(path.dirname(dir), options);
  mkdirSync.call(fs, dir, options.mode);
};

// ---- node:assert/strict ---------------------------------------------------------------------

function matches(error, expected) {
  if (expected === undefined) return true;
  if (expected instanceof RegExp) return expected.test(String(error));
  if (typeof expected === 'function') {
    return expected.prototype !== undefined && error instanceof expected ? true : expected(error) === true;
  }
  if (error === expected) return true;
  return Object.keys(expected).every(function (k) { return error != null && error[k] === expected[k]; });
}

var strict = {
  ok: assert.ok,
  equal: assert.strictEqual,
  notEqual: assert.notStrictEqual,
  strictEqual: assert.strictEqual,
  notStrictEqual: assert.notStrictEqual,
  deepEqual: assert.deepStrictEqual,
  deepStrictEqual: assert.deepStrictEqual,
  notDeepEqual: assert.notDeepStrictEqual,
  fail: function (message) { throw new assert.AssertionError({message: message || 'Failed'}); },
  match: function (text, re, message) {
    if (!re.test(text)) assert.fail(text, re, message || JSON.stringify(text) + ' does not match ' + re, 'match');
  },
  throws: function (fn, expected, message) {
    try {
      fn();
    } catch (error) {
      if (!matches(error, expected)) throw error;
      return;
    }
    assert.fail(undefined, expected, message || 'Missing expected exception', 'throws');
  },
};

// ---- node:test ------------------------------------------------------------------------------

var current = null;  // the test whose body runs
var failures = 0;
// The runner names the descriptor; run by hand, the lines go to stdout.
var reportFd = Number(process.env.HOST48_REPORT_FD) || 1;

function report(name, status, error) {
  var line = {name: name, status: status};
  if (error !== undefined) line.error = error && error.stack ? error.stack : String(error);
  fs.writeSync(reportFd, JSON.stringify(line) + '\n');
  if (status === 'fail') ++failures;
}

function args(name, options, fn) {
  if (typeof options === 'function') return {name: name, options: {}, fn: options};
  return {name: name, options: options || {}, fn: fn};
}

// Runs one test to its end: its body, then the subtests it started. A promise of whether
// it passed; a test whose subtest failed fails too.
function run(parentName, entry) {
  var name = parentName ? parentName + ' > ' + entry.name : entry.name;
  if (entry.options.skip) {
    report(name, 'skip');
    return Promise.resolve(true);
  }
  var context = {
    name: entry.name,
    skipped: false,
    pending: [],
    skip: function () { context.skipped = true; },
    diagnostic: function () {},
    test: function (n, o, f) {
      var p = run(name, args(n, o, f));
      context.pending.push(p);
      return p;
    },
  };
  var outer = current;
  return new Promise(function (resolve) {
    current = context;
    resolve(entry.fn(context));
  }).then(function () {
    return Promise.all(context.pending);
  }).then(function (passed) {
    current = outer;
    if (passed.indexOf(false) >= 0) {
      report(name, 'fail', 'a subtest failed');
      return false;
    }
    report(name, context.skipped ? 'skip' : 'pass');
    return true;
  }, function (error) {
    current = outer;
    report(name, 'fail', error);
    return false;
  });
}

var queue = [];
function test(name, options, fn) {
  queue.push(args(name, options, fn));
}
test.test = test;
test.skip = function (name, options, fn) {
  var entry = args(name, options, fn);
  entry.options.skip = true;
  queue.push(entry);
};

process.on('uncaughtException', function (error) {
  report(current ? current.name : path.basename(suite), 'fail', error);
});
process.on('unhandledRejection', function (error) {
  report(current ? current.name : path.basename(suite), 'fail', error);
});
process.on('exit', function (code) {
  if (failures > 0 && code === 0) process.exitCode = 1;
});

// ---- Loading the suite ----------------------------------------------------------------------

var shims = {'node:test': test, 'node:assert/strict': strict, 'assert/strict': strict};
var resolve = Module._resolveFilename;
Module._resolveFilename = function (request, parent, isMain) {
  if (Object.prototype.hasOwnProperty.call(shims, request)) return 'host48-shim:' + request;
  if (request.indexOf('node:') === 0) request = request.slice(5);
  return resolve.call(this, request, parent, isMain);
};
Object.keys(shims).forEach(function (request) {
  var shim = new Module('host48-shim:' + request);
  shim.exports = shims[request];
  shim.loaded = true;
  Module._cache['host48-shim:' + request] = shim;
});
var loadJs = Module._extensions['.js'];
Module._extensions['.js'] = function (module, filename) {
  if (Object.prototype.hasOwnProperty.call(compiled, filename)) return module._compile(compiled[filename], filename);
  return loadJs(module, filename);
};

require(suite);
queue.reduce(function (done, entry) {
  return done.then(function () { return run('', entry); });
}, Promise.resolve());
