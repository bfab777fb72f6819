// The language server's reading and checking thread: it keeps each document's last
// analysis, so that a change is read again only where it lies, and answers plain data: the
// findings, the cast members when the cast changed, and on request the outline or a
// member's place. A document's analysis that fails is a finding, never the thread's end.
// Started by tools/commands/lesson-language-server.js, with nothing of the protocol loaded.
'use strict';
const { parentPort } = require('node:worker_threads');
const language = require('./lesson-language.js');
require('../lib/lesson-reader.js').releaseMemoryAfterReading(true);

const analyses = new Map(); // uri -> { serial, version, analysis }
const read = (message) => {
  const { uri, serial, version, text, dir } = message;
  const kept = analyses.get(uri);
  const before = kept && kept.serial === serial ? kept.analysis : null;
  analyses.delete(uri);
  const limit = language.limitProblem(text);
  if (limit) return { diagnostics: [limit], members: new Map(), limited: true };
  try {
    const cast = before ? language.castText(before) : null;
    const analysis = language.analyse(text, dir, before);
    analyses.set(uri, { serial, version, analysis });
    const members = cast !== null && cast === language.castText(analysis) ? null : language.membersOf(analysis);
    return { diagnostics: language.diagnostics(analysis), members, limited: false };
  } catch (error) {
    return { diagnostics: [language.failure(error)], members: new Map(), limited: false };
  }
};
parentPort.on('message', (message) => {
  const { kind, uri } = message;
  if (kind === 'close') {
    analyses.delete(uri);
  } else if (kind === 'analyse') {
    // Said first, so that if this reading stops the thread, the server knows whose it was.
    parentPort.postMessage({ kind: 'reading', uri, serial: message.serial, version: message.version });
    const answer = read(message);
    parentPort.postMessage({ kind, uri, serial: message.serial, version: message.version, ...answer });
  } else {
    const kept = analyses.get(uri);
    let result = null;
    try {
      // The version names the text: a question comes after the reading of its text, so
      // the text itself need not cross again (a copy of the whole document each time).
      if (kept && kept.serial === message.serial && kept.version === message.version) {
        const { analysis } = kept;
        result = kind === 'symbols' ? language.symbols(analysis)
          : language.definition(language.castOfAnalysis(analysis), analysis.text, message.offset);
      }
    } catch (error) {
      result = null;
      parentPort.postMessage({ kind: 'log', text: `the ${kind} of ${uri} failed: ${error.message}` });
    }
    parentPort.postMessage({ kind: 'answer', ticket: message.ticket, result });
  }
});
