#!/usr/bin/env node
// How fast the lesson language server answers after a change to a large lesson (1 MB by
// default): an edit inside an action, then at once a completion of an element, one of a
// cast id and a hover, and the findings of the edited text. Prints the median and worst of
// each beside its goal (completion and hover: 20 ms median; findings: 50 ms at worst),
// over an LSP client on stdio as an editor drives it.
//
//   node bench/language-server.js [BYTES] [EDITS] [whole]
//   node bench/language-server.js --limits
//
// Each edit leaves a "<" typed for the completion, which stops the engine's parser there
// until the name is typed; with `whole` each edit is a whole act, which leaves the lesson
// well-formed.
//
// --limits opens the largest and the deepest documents the server reads (at its limits)
// and one past each, and prints the time to the findings, to the outline and to a hover,
// and the server's peak memory against the document's size.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { pathToFileURL } = require('node:url');
const {
  createProtocolConnection, StreamMessageReader, StreamMessageWriter, InitializeRequest, InitializedNotification,
  DidOpenTextDocumentNotification, DidChangeTextDocumentNotification, PublishDiagnosticsNotification, CompletionRequest,
  HoverRequest, ShutdownRequest, ExitNotification, DocumentSymbolRequest,
} = require('vscode-languageserver-protocol/node');

// How long --limits leaves a server idle before reading what it holds.
const SETTLE_MS = 15000;

const GOALS = { completion: ['median', 20], 'id completion': ['median', 20], hover: ['median', 20], diagnostics: ['worst', 50] };

// A lesson of about `bytes` characters: a cast of two members an action, and actions of
// an act and an input with a case and a default.
function lesson(bytes) {
  const cast = [];
  const scene = [];
  let size = 100;
  for (let i = 0; size < bytes; i++) {
    const members = `    <txt id="t_${i}" text="Text number ${i}"/>\n    <txt id="q_${i}" text="Question ${i}?"/>\n`;
    const action = `    <action id="a_${i}">\n      <act id="t_${i}"/>\n      <input id="q_${i}" maxcount="2"><switch>\n` +
      `        <case value="t_${i}"><act id="t_${i}"/><endinput/></case>\n` +
      `        <default><act id="t_${i}"/><rewind/></default>\n      </switch></input>\n    </action>\n`;
    cast.push(members);
    scene.push(action);
    size += members.length + action.length;
  }
  return `<?xml version="1.0"?>\n<document>\n  <cast>\n${cast.join('')}  </cast>\n  <scene id="s">\n${scene.join('')}  </scene>\n</document>\n`;
}

function positionAt(text, offset) {
  const before = text.slice(0, offset);
  const line = before.split('\n').length - 1;
  return { line, character: offset - before.lastIndexOf('\n') - 1 };
}

const ms = (start) => Number(process.hrtime.bigint() - start) / 1e6;
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

function startServer() {
  const server = path.join(__dirname, '..', 'tools', 'bin', 'lesson-language-server.js');
  const child = spawn(process.execPath, [server, '--stdio'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const connection = createProtocolConnection(new StreamMessageReader(child.stdout), new StreamMessageWriter(child.stdin));
  const published = new Map(); // uri version -> resolve
  connection.onNotification(PublishDiagnosticsNotification.type, (p) => {
    const resolve = published.get(`${p.uri} ${p.version}`);
    if (resolve) resolve(p.diagnostics);
  });
  connection.listen();
  const diagnosticsOf = (uri, version) => new Promise((resolve) => published.set(`${uri} ${version}`, resolve));
  return { child, connection, diagnosticsOf };
}

// The server's peak resident memory so far (VmHWM), or what it holds now (VmRSS), in
// bytes (Linux), or null.
function memoryOf(pid, field) {
  try {
    const m = new RegExp(`${field}:\\s+(\\d+) kB`).exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) * 1024 : null;
  } catch {
    return null;
  }
}
const peakMemory = (pid) => memoryOf(pid, 'VmHWM');
const heldMemory = (pid) => memoryOf(pid, 'VmRSS');

async function limits() {
  const MB = 1024 * 1024;
  const nested = (levels) => `<document><scene id="s">${'<action id="a">'.repeat(levels - 2)}${'</action>'.repeat(levels - 2)}</scene></document>`;
  const padded = (chars) => {
    const body = lesson(chars - 4096);
    return body + ' '.repeat(chars - body.length);
  };
  const documents = [
    ['a small lesson (the server idle)', lesson(1000)],
    ['deepest read: 100,000 levels', nested(100000)],
    ['one level past it', nested(100001)],
    ['largest read: 16 MiB characters', padded(16 * MB)],
    ['one character past it', padded(16 * MB + 1)],
  ];
  let idle = null;
  for (const [what, text] of documents) {
    const { child, connection, diagnosticsOf } = startServer();
    await connection.sendRequest(InitializeRequest.type, { processId: process.pid, rootUri: null, capabilities: {} });
    connection.sendNotification(InitializedNotification.type, {});
    const uri = 'file:///bench/limits.xml';
    const found = diagnosticsOf(uri, 1);
    const start = process.hrtime.bigint();
    connection.sendNotification(DidOpenTextDocumentNotification.type, { textDocument: { uri, languageId: 'xml', version: 1, text } });
    const diagnostics = await found;
    const findingsMs = ms(start);
    const peakFound = peakMemory(child.pid);
    let at = process.hrtime.bigint();
    const outline = await connection.sendRequest(DocumentSymbolRequest.type, { textDocument: { uri } });
    const outlineMs = ms(at);
    at = process.hrtime.bigint();
    await connection.sendRequest(HoverRequest.type, { textDocument: { uri }, position: { line: 0, character: 30 } });
    const hoverMs = ms(at);
    const peak = peakMemory(child.pid);
    // What the server goes on holding with the document open, once the answers are out and
    // its threads have had a moment to collect.
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
    const held = heldMemory(child.pid);
    await connection.sendRequest(ShutdownRequest.type);
    connection.sendNotification(ExitNotification.type);
    const bytes = Buffer.byteLength(text);
    if (idle === null) idle = { peak, held };
    const memory = peak === null ? 'peak memory unknown'
      : `peak memory ${(peak / MB).toFixed(0)} MiB (${(peakFound / MB).toFixed(0)} MiB at the findings), ` +
        `${((peak - idle.peak) / bytes).toFixed(1)} times the file above the idle server's; held after ${SETTLE_MS} ms ` +
        `${(held / MB).toFixed(0)} MiB, ${((held - idle.held) / bytes).toFixed(1)} times`;
    console.log(`${what}: ${(bytes / MB).toFixed(1)} MiB; findings ${findingsMs.toFixed(0)} ms (${diagnostics.length}` +
      `${diagnostics[0] ? `: ${diagnostics[0].message.slice(0, 60)}…` : ''}), outline ${outlineMs.toFixed(0)} ms ` +
      `(${outline.length} at the top), hover ${hoverMs.toFixed(0)} ms; ${memory}`);
  }
}

async function main() {
  if (process.argv[2] === '--limits') return limits();
  const bytes = Number(process.argv[2] || 1 << 20);
  const edits = Number(process.argv[3] || 20);
  const wholeTags = process.argv[4] === 'whole';
  let text = lesson(bytes);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lesson-lsp-bench-'));
  const file = path.join(dir, 'lesson.xml');
  fs.writeFileSync(file, text);
  const uri = pathToFileURL(file).href;
  const { child, connection, diagnosticsOf } = startServer();
  await connection.sendRequest(InitializeRequest.type, { processId: process.pid, rootUri: null, capabilities: {} });
  connection.sendNotification(InitializedNotification.type, {});
  const idle = peakMemory(child.pid);
  const opened = diagnosticsOf(uri, 1);
  let start = process.hrtime.bigint();
  connection.sendNotification(DidOpenTextDocumentNotification.type, { textDocument: { uri, languageId: 'xml', version: 1, text } });
  await opened;
  const openMs = ms(start);

  const times = { completion: [], 'id completion': [], hover: [], diagnostics: [] };
  let idItems = 0;
  const actions = text.split('<action ').length - 1;
  for (let n = 0; n < edits; n++) {
    // Type a new act in the middle of the lesson, then ask what may follow "<" there.
    const version = n + 2;
    // Each edit in another action, around the middle of the lesson.
    const anchor = text.indexOf(`<action id="a_${Math.floor(actions / 2) + n * 37}">`);
    const offset = text.indexOf('\n', text.indexOf('<act ', anchor)) + 1;
    const insert = wholeTags ? `      <act id="t_${n}"/>\n` : `      <act id="t_${n}"/>\n      <`;
    const position = positionAt(text, offset);
    text = text.slice(0, offset) + insert + text.slice(offset);
    // The places asked about, found before the clock starts: only the server is timed.
    const cursor = positionAt(text, offset + insert.length);
    const idAt = positionAt(text, offset + 15); // a cast id in the act just typed: every member may stand there
    const hoverAt = positionAt(text, offset + 8);
    const findings = diagnosticsOf(uri, version);
    start = process.hrtime.bigint();
    connection.sendNotification(DidChangeTextDocumentNotification.type, {
      textDocument: { uri, version }, contentChanges: [{ range: { start: position, end: position }, text: insert }],
    });
    const completing = connection.sendRequest(CompletionRequest.type, { textDocument: { uri }, position: cursor })
      .then(() => times.completion.push(ms(start)));
    const idCompleting = connection.sendRequest(CompletionRequest.type, { textDocument: { uri }, position: idAt })
      .then((list) => {
        times['id completion'].push(ms(start));
        idItems = list.items.length;
      });
    const hovering = connection.sendRequest(HoverRequest.type, { textDocument: { uri }, position: hoverAt })
      .then(() => times.hover.push(ms(start)));
    await Promise.all([completing, idCompleting, hovering, findings.then(() => times.diagnostics.push(ms(start)))]);
  }
  // The peak of the whole session, edits included, against the server before it opened the lesson.
  const peak = peakMemory(child.pid);
  await connection.sendRequest(ShutdownRequest.type);
  connection.sendNotification(ExitNotification.type);
  fs.rmSync(dir, { recursive: true, force: true });

  console.log(`lesson of ${(text.length / (1 << 20)).toFixed(2)} MB, ${edits} edits${wholeTags ? ' of whole tags' : ''}; ` +
    `first findings after opening ${openMs.toFixed(0)} ms; ` +
    `${idItems} ids offered at most`);
  if (process.env.BENCH_VERBOSE) console.log(times.diagnostics.map((t) => t.toFixed(0)).join(' '));
  if (peak !== null && idle !== null) {
    console.log(`peak memory ${(peak / (1 << 20)).toFixed(0)} MiB, ${((peak - idle) / Buffer.byteLength(text)).toFixed(1)} ` +
      `times the lesson above the server's ${(idle / (1 << 20)).toFixed(0)} MiB before it opened it (for information)`);
  }
  for (const [what, list] of Object.entries(times)) {
    const figure = median(list);
    const worst = Math.max(...list);
    const [which, goal] = GOALS[what];
    const met = (which === 'median' ? figure : worst) <= goal;
    console.log(`${what.padEnd(14)} median ${figure.toFixed(1)} ms, worst ${worst.toFixed(1)} ms` +
      `   (goal: ${which} within ${goal} ms of the change${met ? '' : ': MISSED'})`);
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
