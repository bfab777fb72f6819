#!/usr/bin/env node
// The lesson language server: the checker's findings as the author types, completion of
// elements, attributes and cast ids, hovers from the lesson format's own tables, the cast
// member an id names, and an outline, for any editor that speaks the Language Server
// Protocol. Started by the editor as `lesson-language-server --stdio`.
'use strict';
const path = require('node:path');
const { fileURLToPath } = require('node:url');
const {
  createConnection, TextDocuments, TextDocumentSyncKind, DiagnosticSeverity, CompletionItemKind, SymbolKind,
  MarkupKind, ProposedFeatures,
} = require('vscode-languageserver/node');
const { TextDocument } = require('vscode-languageserver-textdocument');
const language = require('../lib/lesson-language.js');

const USAGE = 'usage: lesson-language-server --stdio\n' +
  'The lesson language server, for editors that speak the Language Server Protocol over standard input and output.';

// Findings follow a change after this pause, so that typing stays quick in a long lesson;
// every other answer reads the text as it is at once.
const SETTLE_MS = 30;
// Below this size the findings follow at once.
const SMALL = 100000;

function main(argv) {
  if (argv.includes('--help') || argv.includes('-h')) {
    console.log(USAGE);
    return;
  }
  if (!argv.includes('--stdio')) {
    console.error(`lesson-language-server: start it with --stdio\n${USAGE}`);
    process.exitCode = 2;
    return;
  }
  const connection = createConnection(ProposedFeatures.all, process.stdin, process.stdout);
  const documents = new TextDocuments(TextDocument);
  const analyses = new Map(); // uri -> { version, analysis }
  const pending = new Map(); // uri -> timer

  const folderOf = (uri) => {
    try {
      return uri.startsWith('file:') ? path.dirname(fileURLToPath(uri)) : null;
    } catch {
      return null;
    }
  };
  // The analysis of the document's text as it is now.
  const current = (document) => {
    const kept = analyses.get(document.uri);
    if (kept && kept.version === document.version) return kept.analysis;
    const analysis = language.analyse(document.getText(), folderOf(document.uri));
    analyses.set(document.uri, { version: document.version, analysis });
    return analysis;
  };
  // The last analysis, which may be a change behind: enough for the cast ids to offer.
  const recent = (document) => {
    const kept = analyses.get(document.uri);
    return kept ? kept.analysis : current(document);
  };
  const range = (document, from, to) => ({ start: document.positionAt(from), end: document.positionAt(to) });
  const publish = (document) => {
    pending.delete(document.uri);
    if (!documents.get(document.uri)) return;
    const found = language.diagnostics(current(document));
    connection.sendDiagnostics({
      uri: document.uri, version: document.version,
      diagnostics: found.map((d) => ({
        range: range(document, d.start, d.end), message: d.message, source: 'check-lesson',
        severity: d.severity === 'error' ? DiagnosticSeverity.Error : DiagnosticSeverity.Warning,
      })),
    });
  };
  const schedule = (document) => {
    clearTimeout(pending.get(document.uri));
    const wait = document.getText().length < SMALL ? 0 : SETTLE_MS;
    pending.set(document.uri, setTimeout(() => publish(documents.get(document.uri) || document), wait));
  };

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
  documents.onDidOpen((event) => publish(event.document));
  documents.onDidChangeContent((event) => schedule(event.document));
  documents.onDidClose((event) => {
    clearTimeout(pending.get(event.document.uri));
    pending.delete(event.document.uri);
    analyses.delete(event.document.uri);
    connection.sendDiagnostics({ uri: event.document.uri, diagnostics: [] });
  });

  const KINDS = { element: CompletionItemKind.Class, attribute: CompletionItemKind.Property, member: CompletionItemKind.Reference };
  connection.onCompletion(({ textDocument, position }) => {
    const document = documents.get(textDocument.uri);
    if (!document) return [];
    const text = document.getText();
    const { from, to, items } = language.completions(recent(document), text, document.offsetAt(position));
    return items.map((item) => ({
      label: item.label, kind: KINDS[item.kind], detail: item.detail,
      documentation: item.documentation ? { kind: MarkupKind.Markdown, value: item.documentation } : undefined,
      textEdit: { range: range(document, from, to), newText: item.label },
    }));
  });
  connection.onHover(({ textDocument, position }) => {
    const document = documents.get(textDocument.uri);
    if (!document) return null;
    const found = language.hover(recent(document), document.getText(), document.offsetAt(position));
    return found ? { contents: { kind: MarkupKind.Markdown, value: found.markdown }, range: range(document, found.from, found.to) } : null;
  });
  connection.onDefinition(({ textDocument, position }) => {
    const document = documents.get(textDocument.uri);
    if (!document) return null;
    const found = language.definition(current(document), document.getText(), document.offsetAt(position));
    return found ? { uri: document.uri, range: range(document, found.from, found.to) } : null;
  });
  const SYMBOLS = { scene: SymbolKind.Module, action: SymbolKind.Function, random: SymbolKind.Namespace, input: SymbolKind.Event };
  connection.onDocumentSymbol(({ textDocument }) => {
    const document = documents.get(textDocument.uri);
    if (!document) return [];
    const convert = (s) => ({
      name: s.name, detail: s.detail, kind: SYMBOLS[s.kind], range: range(document, s.from, s.to),
      selectionRange: range(document, s.selectFrom, s.selectTo), children: s.children.map(convert),
    });
    return language.symbols(current(document)).map(convert);
  });

  documents.listen(connection);
  connection.listen();
}

main(process.argv.slice(2));
