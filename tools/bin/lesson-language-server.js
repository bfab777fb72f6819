#!/usr/bin/env node
// lesson-language-server: the lesson checker and completion for editors, over LSP. Its
// code is tools/commands/lesson-language-server.js; this launcher keeps to node 6's
// syntax, so that an older node says which node the command needs.
'use strict';
if (require('../lib/node-version.js').supported('lesson-language-server')) {
  require('../commands/lesson-language-server.js');
}
