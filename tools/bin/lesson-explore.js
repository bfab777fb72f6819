#!/usr/bin/env node
// lesson-explore: plays every path of a lesson and reports what no path reaches. Its code
// is tools/commands/lesson-explore.js; this launcher keeps to node 6's syntax, so that an
// older node says which node the command needs.
'use strict';
if (require('../lib/node-version.js').supported('lesson-explore')) {
  require('../commands/lesson-explore.js');
}
