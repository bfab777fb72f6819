#!/usr/bin/env node
// lesson-preview: shows a lesson in a browser. Its code is
// tools/commands/lesson-preview.js; this launcher keeps to node 6's syntax, so that an
// older node says which node the command needs.
'use strict';
if (require('../lib/node-version.js').supported('lesson-preview')) {
  require('../commands/lesson-preview.js');
}
