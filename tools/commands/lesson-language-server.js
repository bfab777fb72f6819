// The lesson language server: the checker's findings as the author types, completion of
// elements, attributes and cast ids, hovers from the lesson format's own tables, the cast
// member an id names, and an outline, for any editor that speaks the Language Server
// Protocol. Started by the editor as `lesson-language-server --stdio`.
'use strict';
const path = require('node:path');
const { fileURLToPath } = require('node:url');
const { Worker, isMainThread, parentPort } = require('node:worker_threads');
const {
  createConnection, TextDocuments, TextDocumentSyncKind, DiagnosticSeverity, CompletionItemKind, SymbolKind,
  MarkupKind, ProposedFeatures,
} = require('vscode-languageserver/node');
const { TextDocument } = require('vscode-languageserver-textdocument');
const language = require('../lib/lesson-language.js');
const cli = require('../lib/cli.js');

const USAGE = 'usage: lesson-language-server --stdio\n' +
  'The lesson language server, for editors that speak the Language Server Protocol over standard input and output.';

// A change is read once the requests that came with it are answered; while the thread
// reads, later changes wait and only the newest is read next.
const SETTLE_MS = 0;

// The reading and checking thread: it keeps each document's last analysis, so that a
// change is read again only where it lies, and answers plain data: the findings, the cast
// members when the cast changed, and on request the outline or a member's place.
function analyser() {
  const analyses = new Map(); // uri -> analysis
  parentPort.on('message', (message) => {
    const { kind, uri } = message;
    if (kind === 'close') {
      analyses.delete(uri);
    } else if (kind === 'analyse') {
      const before = analyses.get(uri) || null;
      const cast = before ? language.castText(before) : null;
      const analysis = language.analyse(message.text, message.dir, before);
      analyses.set(uri, analysis);
      const members = cast !== null && cast === language.castText(analysis) ? null : language.membersOf(analysis);
      parentPort.postMessage({ kind, uri, version: message.version, diagnostics: language.diagnostics(analysis), members });
    } else {
      const analysis = analyses.get(uri);
      let result = null;
      if (analysis && analysis.text === message.text) {
        result = kind === 'symbols' ? language.symbols(analysis)
          : language.definition({ members: language.membersOf(analysis) }, analysis.text, message.offset);
      }
      parentPort.postMessage({ kind: 'answer', ticket: message.ticket, result });
    }
  });
}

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
  const connection = createConnection(ProposedFeatures.all, process.stdin, process.stdout);
  const documents = new TextDocuments(TextDocument);
  // Reading and checking run on a thread of their own: answers never wait for them.
  const worker = new Worker(__filename);
  worker.unref();
  const known = new Map(); // uri -> { version, members } of the last analysis
  const asked = new Map(); // uri -> version being analysed
  const timers = new Map(); // uri -> timer
  const tickets = new Map(); // ticket -> resolve, for the thread's answers
  let nextTicket = 0;

  const folderOf = (uri) => {
    try {
      return uri.startsWith('file:') ? path.dirname(fileURLToPath(uri)) : null;
    } catch {
      return null;
    }
  };
  const ask = (document) => {
    if (asked.has(document.uri)) return; // the newest version follows when this one is done
    asked.set(document.uri, document.version);
    worker.postMessage({ kind: 'analyse', uri: document.uri, version: document.version, text: document.getText(), dir: folderOf(document.uri) });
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
    const ticket = nextTicket++;
    tickets.set(ticket, resolve);
    clearTimeout(timers.get(document.uri));
    timers.delete(document.uri);
    const text = document.getText();
    if (!asked.has(document.uri) && !(known.get(document.uri) && known.get(document.uri).version === document.version)) ask(document);
    else if (asked.has(document.uri) && asked.get(document.uri) !== document.version) {
      // The newest text goes to the thread after the one it is reading.
      worker.postMessage({ kind: 'analyse', uri: document.uri, version: document.version, text, dir: folderOf(document.uri) });
      asked.set(document.uri, document.version);
    }
    worker.postMessage({ ...message, kind: message.kind, uri: document.uri, text, ticket });
  });
  const range = (document, from, to) => ({ start: document.positionAt(from), end: document.positionAt(to) });

  worker.on('message', (message) => {
    if (message.kind === 'answer') {
      const resolve = tickets.get(message.ticket);
      tickets.delete(message.ticket);
      if (resolve) resolve(message.result);
      return;
    }
    const { uri, version, diagnostics, members } = message;
    if (asked.get(uri) === version) asked.delete(uri);
    const document = documents.get(uri);
    if (!document) return;
    const last = known.get(uri);
    known.set(uri, { version, members: members || (last ? last.members : new Map()) });
    if (version !== document.version) {
      ask(document);
      return; // findings of a text the editor no longer has
    }
    connection.sendDiagnostics({
      uri, version,
      diagnostics: diagnostics.map((d) => ({
        range: range(document, d.start, d.end), message: d.message, source: 'check-lesson',
        severity: d.severity === 'error' ? DiagnosticSeverity.Error : DiagnosticSeverity.Warning,
      })),
    });
  });

  connection.onInitialize(() => ({
    capabilities: {
      textDocumentSync: TextDocumentSyncKind.Incremental,
      completionProvider: { triggerCharacters: ['<', ' ', '"', '/'] },
      hoverProvider: true,
      definitionProvider: true,
      documentSymbolProvider: true,
    },
    serverInfo: { name: 'lesson-language-server' },
  }));
  documents.onDidOpen((event) => {
    ask(event.document);
    // While the thread reads the lesson, find the text's line offsets and scan its markup
    // once, so that neither the first change nor the first completion waits for them.
    setImmediate(() => {
      const document = documents.get(event.document.uri);
      if (document !== event.document) return;
      document.positionAt(0);
      language.markupAt(document.getText(), document.getText().length);
    });
  });
  documents.onDidChangeContent((event) => schedule(event.document));
  documents.onDidClose((event) => {
    const { uri } = event.document;
    clearTimeout(timers.get(uri));
    timers.delete(uri);
    known.delete(uri);
    worker.postMessage({ kind: 'close', uri });
    connection.sendDiagnostics({ uri, diagnostics: [] });
  });

  // Completion and hover read the text as it is; the cast ids they offer may be a change
  // behind.
  const lastFacts = (document) => {
    const last = known.get(document.uri);
    return { members: last ? last.members : new Map() };
  };
  const KINDS = { element: CompletionItemKind.Class, attribute: CompletionItemKind.Property, member: CompletionItemKind.Reference };
  connection.onCompletion(({ textDocument, position }) => {
    const document = documents.get(textDocument.uri);
    if (!document) return [];
    const { from, to, items } = language.completions(lastFacts(document), document.getText(), document.offsetAt(position));
    return items.map((item) => ({
      label: item.label, kind: KINDS[item.kind], detail: item.detail,
      documentation: item.documentation ? { kind: MarkupKind.Markdown, value: item.documentation } : undefined,
      textEdit: { range: range(document, from, to), newText: item.label },
    }));
  });
  connection.onHover(({ textDocument, position }) => {
    const document = documents.get(textDocument.uri);
    if (!document) return null;
    const found = language.hover(lastFacts(document), document.getText(), document.offsetAt(position));
    return found ? { contents: { kind: MarkupKind.Markdown, value: found.markdown }, range: range(document, found.from, found.to) } : null;
  });
  // Definition and the outline name places in the text, so the thread answers them on the
  // text as it is.
  connection.onDefinition(async ({ textDocument, position }) => {
    const document = documents.get(textDocument.uri);
    if (!document) return null;
    const found = await query(document, { kind: 'definition', offset: document.offsetAt(position) });
    return found ? { uri: document.uri, range: range(document, found.from, found.to) } : null;
  });
  const SYMBOLS = { scene: SymbolKind.Module, action: SymbolKind.Function, random: SymbolKind.Namespace, input: SymbolKind.Event };
  connection.onDocumentSymbol(async ({ textDocument }) => {
    const document = documents.get(textDocument.uri);
    if (!document) return [];
    const found = await query(document, { kind: 'symbols' });
    if (!found) return [];
    const convert = (s) => ({
      name: s.name, detail: s.detail, kind: SYMBOLS[s.kind], range: range(document, s.from, s.to),
      selectionRange: range(document, s.selectFrom, s.selectTo), children: s.children.map(convert),
    });
    return found.map(convert);
  });

  documents.listen(connection);
  connection.listen();
}

if (isMainThread) command.run(() => main(process.argv.slice(2)));
else analyser();
