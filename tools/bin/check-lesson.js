#!/usr/bin/env node
// check-lesson: finds what breaks a lesson. Its code is tools/commands/check-lesson.js;
// this launcher keeps to node 6's syntax, so that an older node says which node the
// command needs.
'use strict';
if (require('../lib/node-version.js').supported('check-lesson')) {
  require('../commands/check-lesson.js');
}
