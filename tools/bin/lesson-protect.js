#!/usr/bin/env node
// lesson-protect: protects a lesson and turns it back. Its code is
// tools/commands/lesson-protect.js; this launcher keeps to node 6's syntax, so that an
// older node says which node the command needs.
'use strict';
if (require('../lib/node-version.js').supported('lesson-protect')) {
  require('../commands/lesson-protect.js');
}
