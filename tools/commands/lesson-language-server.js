// The lesson language server: the checker's findings as the author types, completion of
// elements, attributes and cast ids, hovers from the lesson format's own tables, the cast
// member an id names, and an outline, for any editor that speaks the Language Server
// Protocol. Started by the editor as `lesson-language-server --stdio`.
'use strict';
const path = require('node:path');
const { fileURLToPath } = require('node:url');
const { Worker } = require('node:worker_threads');
const {
  createConnection, TextDocuments, TextDocumentSyncKind, DiagnosticSeverity, CompletionItemKind, SymbolKind,
  MarkupKind, ProposedFeatures, StreamMessageWriter, DidChangeWatchedFilesNotification,
} = require('vscode-languageserver/node');
const { TextDocument } = require('vscode-languageserver-textdocument');
const language = require('../language-server/lesson-language.js');
const cli = require('../lib/cli.js');
const { FrameReader, sessionGate } = require('../language-server/lsp-frames.js');

const USAGE = 'usage: lesson-language-server --stdio\n' +
  'The lesson language server, for editors that speak the Language Server Protocol over standard input and output.';

// A change is read once the requests that came with it are answered; while the thread
// reads, later changes wait and only the newest is read next.
const SETTLE_MS = 0;
// The reading thread's heap (LESSON_LANGUAGE_SERVER_HEAP_MB sets another); past it the
// thread alone stops, and starts again.
const THREAD_HEAP_MB = Number(process.env.LESSON_LANGUAGE_SERVER_HEAP_MB) > 0 ? Number(process.env.LESSON_LANGUAGE_SERVER_HEAP_MB) : 4096;
const MAX_RESTARTS = 5;

// Editors start a server with its transport and, as the protocol's clients do, their own
// process id (--clientProcessId=N), which the connection reads itself.
const command = cli.command({
  name: 'lesson-language-server',
  usage: USAGE,
  shortUsage: USAGE,
  options: { stdio: { type: 'boolean' }, clientProcessId: { type: 'string' } },
});

function main(argv) {
  const args = command.parse(argv);
  if (args.help) {
    console.log(USAGE);
    return;
  }
  if (args.positionals.length > 0) throw command.usageError(`unexpected argument "${args.positionals[0]}"`);
  if (!args.values.stdio) throw command.usageError('start it with --stdio');
  let connection = null;
  // What the server passes over or recovers from goes to standard error and, once the
  // client listens, to its log.
  const log = (text) => {
    process.stderr.write(`lesson-language-server: ${text}\n`);
    if (connection) connection.console.warn(text);
  };
  const writer = new StreamMessageWriter(process.stdout);
  const frames = new FrameReader(process.stdin, log);
  const gate = sessionGate((id, code, message) => writer.write({ jsonrpc: '2.0', id, error: { code, message } }), log);
  const reader = {
    onError: frames.onError, onClose: frames.onClose, onPartialMessage: frames.onPartialMessage,
    listen: (callback) => frames.listen((message) => {
      if (gate(message)) callback(message);
    }),
    dispose: () => frames.dispose(),
  };
  let shutDown = false;
  connection = createConnection(ProposedFeatures.all, reader, writer);
  process.stdin.on('end', () => process.exit(shutDown ? 0 : 1));
  connection.onShutdown(() => {
    shutDown = true;
  });
  const documents = new TextDocuments(TextDocument);

  // Per open document: `serial` tells one opening from the next (a reply about an earlier
  // opening is dropped), `asked` the version the thread is reading, `again` that it must
  // read once more when done (a file it looks at changed), `known` the last analysis's
  // version, cast members and whether the document is past the server's limits, `failed`
  // the version whose reading stopped the thread.
  const states = new Map(); // uri -> { serial, asked, again, known, failed }
  const timers = new Map(); // uri -> timer
  const tickets = new Map(); // ticket -> resolve, for the thread's answers
  let nextTicket = 0;
  let nextSerial = 0;
  let worker = null;
  let restarts = 0; // the thread's stops since it last answered
  let reading = null; // { uri, serial, version } the thread said it reads, until its answer

  const folderOf = (uri) => {
    try {
      return uri.startsWith('file:') ? path.dirname(fileURLToPath(uri)) : null;
    } catch {
      return null;
    }
  };
  const post = (message) => {
    if (worker) worker.postMessage(message);
  };
  const send = (document, state) => {
    state.asked = document.version;
    state.again = false;
    post({ kind: 'analyse', uri: document.uri, serial: state.serial, version: document.version, text: document.getText(), dir: folderOf(document.uri) });
  };
  const ask = (document, again = false) => {
    const state = states.get(document.uri);
    if (!state || state.failed === document.version) return;
    if (state.asked !== null) {
      // The newest version follows when this one is done.
      if (again) state.again = true;
      return;
    }
    send(document, state);
  };
  const schedule = (document) => {
    clearTimeout(timers.get(document.uri));
    timers.set(document.uri, setTimeout(() => {
      timers.delete(document.uri);
      const now = documents.get(document.uri);
      if (now) ask(now);
    }, SETTLE_MS));
  };
  // Asks the thread about the document's text as it is (the thread reads it first if need
  // be): null when the text changed meanwhile.
  const query = (document, message) => new Promise((resolve) => {
    const state = states.get(document.uri);
    if (!state || state.failed === document.version || (state.known && state.known.limited && state.known.version === document.version)) {
      resolve(null);
      return;
    }
    const ticket = nextTicket++;
    tickets.set(ticket, resolve);
    clearTimeout(timers.get(document.uri));
    timers.delete(document.uri);
    if (state.asked === null ? !(state.known && state.known.version === document.version) : state.asked !== document.version) {
      // The newest text goes to the thread after the one it is reading.
      send(document, state);
    }
    post({ ...message, uri: document.uri, serial: state.serial, version: document.version, ticket });
  });
  const range = (document, from, to) => ({ start: document.positionAt(from), end: document.positionAt(to) });
  const publish = (document, version, diagnostics) => connection.sendDiagnostics({
    uri: document.uri, version,
    diagnostics: diagnostics.map((d) => ({
      range: range(document, d.start, d.end), message: d.message, source: 'check-lesson',
      severity: d.severity === 'error' ? DiagnosticSeverity.Error : DiagnosticSeverity.Warning,
    })),
  });

  const answered = (message) => {
    restarts = 0;
    if (message.kind === 'reading') {
      reading = message;
      return;
    }
    reading = null;
    if (message.kind === 'log') {
      log(message.text);
      return;
    }
    if (message.kind === 'answer') {
      const resolve = tickets.get(message.ticket);
      tickets.delete(message.ticket);
      if (resolve) resolve(message.result);
      return;
    }
    const { uri, serial, version, diagnostics, members, limited } = message;
    const state = states.get(uri);
    const document = documents.get(uri);
    if (!state || !document || state.serial !== serial) return; // of a document closed since
    if (state.asked === version) state.asked = null;
    const last = state.known;
    state.known = { version, members: members || (last ? last.members : new Map()), limited };
    if (version !== document.version || state.again) {
      ask(document);
      if (version !== document.version) return; // findings of a text the editor no longer has
    }
    publish(document, version, diagnostics);
  };
  // The thread stopped (an error it did not catch, memory, a reply that could not cross):
  // what it was reading gets a finding and is not read again until it changes (when the
  // thread did not say what it was reading, every document it had to read), pending
  // questions get no answer, and a new thread reads every other open document.
  const stopped = (reason) => {
    log(`the reading thread stopped (${reason}); it starts again`);
    const old = worker;
    worker = null;
    old.removeAllListeners();
    old.on('error', () => {});
    old.terminate().catch(() => {});
    for (const resolve of tickets.values()) resolve(null);
    tickets.clear();
    // A thread that stops again and again before it answers anything is not started again.
    restarts += 1;
    if (restarts > MAX_RESTARTS) {
      log(`the reading thread stopped ${MAX_RESTARTS} times in a row: no more findings in this session`);
      return;
    }
    start();
    const culprit = reading;
    reading = null;
    for (const [uri, state] of states) {
      const document = documents.get(uri);
      state.known = null;
      if (!document) continue;
      const guilty = culprit ? culprit.uri === uri && culprit.serial === state.serial && culprit.version === state.asked : true;
      if (state.asked !== null && guilty) {
        state.failed = state.asked;
        state.asked = null;
        if (state.failed === document.version) {
          publish(document, document.version, [language.failure(new Error(reason))]);
          continue;
        }
      }
      state.asked = null;
      ask(document);
    }
  };
  const start = () => {
    worker = new Worker(path.join(__dirname, '..', 'language-server', 'analyser.js'), { resourceLimits: { maxOldGenerationSizeMb: THREAD_HEAP_MB } });
    worker.unref();
    const own = worker;
    worker.on('message', answered);
    worker.on('error', (error) => {
      if (worker === own) stopped(error && error.message ? error.message : String(error));
    });
    worker.on('messageerror', (error) => {
      if (worker === own) stopped(`a reply could not cross to the server: ${error && error.message}`);
    });
    worker.on('exit', (code) => {
      if (worker === own) stopped(`it exited with code ${code}`);
    });
  };
  // Reading and checking run on a thread of their own: answers never wait for them.
  start();

  // Files on disk: media findings follow them, from the client's watch of the workspace
  // (asked for where the client lets the server register it) and at each save.
  let watchFiles = false;
  connection.onInitialize((params) => {
    const workspace = (params.capabilities && params.capabilities.workspace) || {};
    watchFiles = Boolean(workspace.didChangeWatchedFiles && workspace.didChangeWatchedFiles.dynamicRegistration);
    return {
      capabilities: {
        textDocumentSync: { openClose: true, change: TextDocumentSyncKind.Incremental, save: { includeText: false } },
        completionProvider: { triggerCharacters: ['<', ' ', '"', '/'] },
        hoverProvider: true,
        definitionProvider: true,
        documentSymbolProvider: true,
      },
      serverInfo: { name: 'lesson-language-server' },
    };
  });
  connection.onInitialized(() => {
    if (!watchFiles) return;
    connection.client.register(DidChangeWatchedFilesNotification.type, { watchers: [{ globPattern: '**/*' }] })
      .catch((error) => log(`the client did not watch files for the server: ${error.message}`));
  });
  const recheck = (document) => {
    const state = states.get(document.uri);
    if (!state) return;
    state.failed = null;
    ask(document, true);
  };
  connection.onDidChangeWatchedFiles(({ changes }) => {
    const folders = new Set();
    for (const change of changes || []) {
      const folder = folderOf(change.uri);
      if (folder) folders.add(folder);
    }
    for (const document of documents.all()) {
      const dir = folderOf(document.uri);
      if (!dir) continue;
      for (const folder of folders) {
        if (folder === dir || folder.startsWith(dir + path.sep)) {
          recheck(document);
          break;
        }
      }
    }
  });
  documents.onDidSave((event) => recheck(event.document));

  documents.onDidOpen((event) => {
    states.set(event.document.uri, { serial: nextSerial++, asked: null, again: false, known: null, failed: null });
    ask(event.document);
    // While the thread reads the lesson, find the text's line offsets and scan its markup
    // once, so that neither the first change nor the first completion waits for them.
    setImmediate(() => {
      const document = documents.get(event.document.uri);
      if (document !== event.document || language.tooLarge(document.getText())) return;
      document.positionAt(0);
      language.markupAt(document.getText(), document.getText().length);
    });
  });
  documents.onDidChangeContent((event) => {
    const state = states.get(event.document.uri);
    if (state) state.failed = null;
    schedule(event.document);
  });
  documents.onDidClose((event) => {
    const { uri } = event.document;
    clearTimeout(timers.get(uri));
    timers.delete(uri);
    states.delete(uri);
    post({ kind: 'close', uri });
    connection.sendDiagnostics({ uri, diagnostics: [] });
  });

  // Completion and hover read the text as it is; the cast ids they offer may be a change
  // behind. A document past the server's limits gets neither.
  const lastFacts = (document) => {
    const state = states.get(document.uri);
    const known = state && state.known;
    if (language.tooLarge(document.getText()) || (known && known.limited)) return null;
    return { members: known ? known.members : new Map() };
  };
  const KINDS = { element: CompletionItemKind.Class, attribute: CompletionItemKind.Property, member: CompletionItemKind.Reference };
  connection.onCompletion(({ textDocument, position }) => {
    const document = documents.get(textDocument.uri);
    const facts = document && lastFacts(document);
    if (!facts) return { isIncomplete: false, items: [] };
    const { from, to, items, incomplete } = language.completions(facts, document.getText(), document.offsetAt(position));
    return {
      isIncomplete: incomplete,
      items: items.map((item) => ({
        label: item.label, kind: KINDS[item.kind], detail: item.detail,
        documentation: item.documentation ? { kind: MarkupKind.Markdown, value: item.documentation } : undefined,
        textEdit: { range: range(document, from, to), newText: item.label },
      })),
    };
  });
  connection.onHover(({ textDocument, position }) => {
    const document = documents.get(textDocument.uri);
    const facts = document && lastFacts(document);
    if (!facts) return null;
    const found = language.hover(facts, document.getText(), document.offsetAt(position));
    return found ? { contents: { kind: MarkupKind.Markdown, value: found.markdown }, range: range(document, found.from, found.to) } : null;
  });
  // Definition and the outline name places in the text, so the thread answers them on the
  // text as it is.
  connection.onDefinition(async ({ textDocument, position }) => {
    const document = documents.get(textDocument.uri);
    if (!document) return null;
    const found = await query(document, { kind: 'definition', offset: document.offsetAt(position) });
    return found && documents.get(textDocument.uri) === document ? { uri: document.uri, range: range(document, found.from, found.to) } : null;
  });
  const SYMBOLS = { scene: SymbolKind.Module, action: SymbolKind.Function, random: SymbolKind.Namespace, input: SymbolKind.Event };
  connection.onDocumentSymbol(async ({ textDocument }) => {
    const document = documents.get(textDocument.uri);
    if (!document) return [];
    const found = await query(document, { kind: 'symbols' });
    if (!found || documents.get(textDocument.uri) !== document) return [];
    // The thread sends the outline flat (each symbol with its parent's index), the tree is
    // built here without recursion.
    const out = [];
    const built = [];
    for (const s of found) {
      const symbol = {
        name: s.name, detail: s.detail, kind: SYMBOLS[s.kind], range: range(document, s.from, s.to),
        selectionRange: range(document, s.selectFrom, s.selectTo), children: [],
      };
      built.push(symbol);
      (s.parent < 0 ? out : built[s.parent].children).push(symbol);
    }
    return out;
  });

  documents.listen(connection);
  connection.listen();
}

command.run(() => main(process.argv.slice(2)));
