#!/usr/bin/env node
// How fast the lesson language server answers after a change to a large lesson (1 MB by
// default): an edit inside an action, then at once a completion and a hover, and the
// findings of the edited text. Prints the median and worst of each beside the goal of
// 50 ms, over an LSP client on stdio as an editor drives it.
//
//   node bench/language-server.js [BYTES] [EDITS]
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { pathToFileURL } = require('node:url');
const {
  createProtocolConnection, StreamMessageReader, StreamMessageWriter, InitializeRequest, InitializedNotification,
  DidOpenTextDocumentNotification, DidChangeTextDocumentNotification, PublishDiagnosticsNotification, CompletionRequest,
  HoverRequest, ShutdownRequest, ExitNotification,
} = require('vscode-languageserver-protocol/node');

const GOAL_MS = 50;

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

async function main() {
  const bytes = Number(process.argv[2] || 1 << 20);
  const edits = Number(process.argv[3] || 20);
  let text = lesson(bytes);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lesson-lsp-bench-'));
  const file = path.join(dir, 'lesson.xml');
  fs.writeFileSync(file, text);
  const uri = pathToFileURL(file).href;
  const server = path.join(__dirname, '..', 'tools', 'bin', 'lesson-language-server.js');
  const child = spawn(process.execPath, [server, '--stdio'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const connection = createProtocolConnection(new StreamMessageReader(child.stdout), new StreamMessageWriter(child.stdin));
  const published = new Map(); // version -> resolve
  connection.onNotification(PublishDiagnosticsNotification.type, (p) => {
    const resolve = published.get(p.version);
    if (resolve) resolve(p.diagnostics);
  });
  connection.listen();
  const diagnosticsOf = (version) => new Promise((resolve) => published.set(version, resolve));
  await connection.sendRequest(InitializeRequest.type, { processId: process.pid, rootUri: null, capabilities: {} });
  connection.sendNotification(InitializedNotification.type, {});
  const opened = diagnosticsOf(1);
  let start = process.hrtime.bigint();
  connection.sendNotification(DidOpenTextDocumentNotification.type, { textDocument: { uri, languageId: 'xml', version: 1, text } });
  await opened;
  const openMs = ms(start);

  const times = { completion: [], hover: [], diagnostics: [] };
  const actions = text.split('<action ').length - 1;
  for (let n = 0; n < edits; n++) {
    // Type a new act in the middle of the lesson, then ask what may follow "<" there.
    const version = n + 2;
    // Each edit in another action, around the middle of the lesson.
    const anchor = text.indexOf(`<action id="a_${Math.floor(actions / 2) + n * 37}">`);
    const offset = text.indexOf('\n', text.indexOf('<act ', anchor)) + 1;
    const insert = `      <act id="t_${n}"/>\n      <`;
    const position = positionAt(text, offset);
    text = text.slice(0, offset) + insert + text.slice(offset);
    const findings = diagnosticsOf(version);
    start = process.hrtime.bigint();
    connection.sendNotification(DidChangeTextDocumentNotification.type, {
      textDocument: { uri, version }, contentChanges: [{ range: { start: position, end: position }, text: insert }],
    });
    const cursor = positionAt(text, offset + insert.length);
    const completing = connection.sendRequest(CompletionRequest.type, { textDocument: { uri }, position: cursor })
      .then(() => times.completion.push(ms(start)));
    const hovering = connection.sendRequest(HoverRequest.type, { textDocument: { uri }, position: positionAt(text, offset + 8) })
      .then(() => times.hover.push(ms(start)));
    await Promise.all([completing, hovering, findings.then(() => times.diagnostics.push(ms(start)))]);
  }
  await connection.sendRequest(ShutdownRequest.type);
  connection.sendNotification(ExitNotification.type);
  fs.rmSync(dir, { recursive: true, force: true });

  console.log(`lesson of ${(text.length / (1 << 20)).toFixed(2)} MB, ${edits} edits; first findings after opening ${openMs.toFixed(0)} ms`);
  if (process.env.BENCH_VERBOSE) console.log(times.diagnostics.map((t) => t.toFixed(0)).join(" "));
  for (const [what, list] of Object.entries(times)) {
    const figure = median(list);
    console.log(`${what.padEnd(12)} median ${figure.toFixed(1)} ms, worst ${Math.max(...list).toFixed(1)} ms` +
      `   (goal: within ${GOAL_MS} ms of the change${figure <= GOAL_MS ? '' : ': MISSED'})`);
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
