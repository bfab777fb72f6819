#!/usr/bin/env node
// play-lesson: plays a lesson in the terminal. Its code is tools/commands/play-lesson.js;
// this launcher keeps to node 6's syntax, so that an older node says which node the
// command needs.
'use strict';
if (require('../lib/node-version.js').supported('play-lesson')) {
  require('../commands/play-lesson.js');
}
