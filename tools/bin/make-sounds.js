#!/usr/bin/env node
// make-sounds: makes a lesson's missing sounds, or lists them. Its code is
// tools/commands/make-sounds.js; this launcher keeps to node 6's syntax, so that an older
// node says which node the command needs.
'use strict';
if (require('../lib/node-version.js').supported('make-sounds')) {
  require('../commands/make-sounds.js');
}
