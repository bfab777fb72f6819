// The node the lesson tools need. Each command's launcher in tools/bin asks first, in
// node 6's syntax: an older node would stop on the command's own code with a bare
// SyntaxError that says nothing of the version.
'use strict';

var kNeededMajor = 20;

// True when this node can run the tools; otherwise says so in one line, sets exit code 1
// and answers false.
function supported(command) {
  var major = Number(process.versions.node.split('.')[0]);
  if (major >= kNeededMajor) return true;
  process.stderr.write(command + ': needs node ' + kNeededMajor + ' or later (this is node ' +
                       process.versions.node + ')\n');
  process.exitCode = 1;
  return false;
}

module.exports = { supported: supported, kNeededMajor: kNeededMajor };
