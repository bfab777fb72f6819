#!/usr/bin/env node
// mirelo-brisola-build: builds the two add-ons from source for a node, when no prebuilt one
// fits it. Its code is tools/commands/mirelo-brisola-build.js; this launcher keeps to node
// 6's syntax, so that an older node says which node the command needs.
'use strict';
if (require('../lib/node-version.js').supported('mirelo-brisola-build')) {
  require('../commands/mirelo-brisola-build.js');
}
