// The lesson language server, driven as an editor drives it: a real LSP client starts it
// over stdio, opens a lesson, edits it, and checks the findings, completions, hovers,
// definitions and outline that come back.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { pathToFileURL } = require('node:url');
const {
  createProtocolConnection, StreamMessageReader, StreamMessageWriter, InitializeRequest, InitializedNotification,
  DidOpenTextDocumentNotification, DidChangeTextDocumentNotification, PublishDiagnosticsNotification, CompletionRequest,
  HoverRequest, DefinitionRequest, DocumentSymbolRequest, ShutdownRequest, ExitNotification, DidCloseTextDocumentNotification,
  DidSaveTextDocumentNotification, DidChangeWatchedFilesNotification, RegistrationRequest,
} = require('vscode-languageserver-protocol/node');
const { tempDir } = require('./helpers');
const format = require('../../tools/language-server/lesson-format.json');

const server = path.join(__dirname, '..', '..', 'tools', 'bin', 'lesson-language-server.js');

const LESSON = `<?xml version="1.0"?>
<document>
  <cast>
    <txt id="t_hi" text="Hello"/>
    <txt id="t_apple" text="apple"/>
    <wav id="s_hi" src="sounds/hi.wav" text="Hello"/>
  </cast>
  <scene id="main">
    <action id="a_hello">
      <act id="t_hi"/>
      <act id="s_hi"/>
      <atc id="t_hi"/>
    </action>
    <action id="a_quiz">
      <input id="t_apple" maxcont="2">
        <switch>
          <case value="t_apple"><act id="t_hi"/><endinput/></case>
          <case value="t_apple"><act id="t_nope"/></case>
        </switch>
      </input>
    </action>
  </scene>
</document>
`;

// Starts the server; answers the client connection and a queue of diagnostics per version.
function start(env = process.env) {
  const child = spawn(process.execPath, [server, '--stdio'], { stdio: ['pipe', 'pipe', 'inherit'], env });
  const connection = createProtocolConnection(new StreamMessageReader(child.stdout), new StreamMessageWriter(child.stdin));
  const waiting = [];
  const received = [];
  connection.onNotification(PublishDiagnosticsNotification.type, (params) => {
    received.push(params);
    for (const w of waiting.splice(0)) w();
  });
  connection.listen();
  // The diagnostics of a version of the document, once they come.
  const diagnostics = async (version) => {
    for (;;) {
      const found = received.find((p) => p.version === version);
      if (found) return found.diagnostics;
      await new Promise((resolve) => waiting.push(resolve));
    }
  };
  // The first diagnostics from the `from`th on that `match`.
  const published = async (from, match) => {
    for (;;) {
      const found = received.slice(from).find(match);
      if (found) return found;
      await new Promise((resolve) => waiting.push(resolve));
    }
  };
  return { child, connection, diagnostics, received, published };
}

// A started and initialized server, with the client's capabilities.
async function session(t, capabilities = {}, env = process.env) {
  const started = start(env);
  t.after(() => started.child.kill());
  await started.connection.sendRequest(InitializeRequest.type, { processId: process.pid, rootUri: null, capabilities });
  started.connection.sendNotification(InitializedNotification.type, {});
  const open = (uri, text, version = 1) => started.connection.sendNotification(DidOpenTextDocumentNotification.type, {
    textDocument: { uri, languageId: 'xml', version, text },
  });
  return { ...started, open };
}

const at = (text, needle, delta = 0) => {
  const offset = text.indexOf(needle);
  assert.ok(offset >= 0, needle);
  const before = text.slice(0, offset + delta).split('\n');
  return { line: before.length - 1, character: before[before.length - 1].length };
};


// A small seeded generator (the same sequence on every machine): random(n) is below n.
function lcg(seed) {
  return (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
}

// The offsets just after each tag inside the scene of `text`: where the random edits go (a
// change outside the root breaks the lesson for good).
function tagEndsInScene(text) {
  const tags = [];
  const sceneEnd = text.indexOf('</scene>');
  for (let i = text.indexOf('>', text.indexOf('<scene')); i >= 0 && i < sceneEnd; i = text.indexOf('>', i + 1)) tags.push(i + 1);
  return tags;
}

test('an editor\'s session: findings as the author types, completion, hover, definition, outline', async (t) => {
  const dir = tempDir();
  const file = path.join(dir, 'lesson.xml');
  fs.writeFileSync(file, LESSON);
  const uri = pathToFileURL(file).href;
  const { child, connection, diagnostics } = start();
  t.after(() => child.kill());

  const init = await connection.sendRequest(InitializeRequest.type, { processId: process.pid, rootUri: null, capabilities: {} });
  assert.equal(init.capabilities.hoverProvider, true);
  connection.sendNotification(InitializedNotification.type, {});
  connection.sendNotification(DidOpenTextDocumentNotification.type, {
    textDocument: { uri, languageId: 'xml', version: 1, text: LESSON },
  });

  await t.test('findings with their ranges and severities', async () => {
    const found = await diagnostics(1);
    const expected = [
      [5, 1, 'wav "s_hi": its file "sounds/hi.wav" does not exist'],
      [11, 2, '<atc> is not an element the engine knows'],
      [14, 2, '<input> does not read the attribute "maxcont"'],
      [17, 1, 'act "t_nope" has no cast member with this id'],
      [17, 2, 'case value "t_apple" can never be chosen'],
    ];
    assert.equal(found.length, expected.length, JSON.stringify(found));
    expected.forEach(([line, severity, message], i) => {
      assert.deepEqual([found[i].range.start.line, found[i].severity], [line, severity], found[i].message);
      assert.ok(found[i].message.startsWith(message), found[i].message);
    });
    const atc = found[1];
    assert.deepEqual(atc.range, { start: at(LESSON, '<atc'), end: at(LESSON, '<atc id="t_hi"/>', 16) });
    assert.match(atc.message, /did you mean <act>\?/);
    assert.deepEqual(found[2].range, { start: at(LESSON, 'maxcont'), end: at(LESSON, 'maxcont="2"', 11) });
  });

  await t.test('an edit: the findings follow it', async () => {
    // Fix the element and the attribute, in two incremental changes of one version.
    connection.sendNotification(DidChangeTextDocumentNotification.type, {
      textDocument: { uri, version: 2 },
      contentChanges: [
        { range: { start: at(LESSON, 'maxcont'), end: at(LESSON, 'maxcont', 7) }, text: 'maxcount' },
        { range: { start: at(LESSON, 'atc', 0), end: at(LESSON, 'atc', 3) }, text: 'act' },
      ],
    });
    const found = await diagnostics(2);
    assert.deepEqual(found.map((d) => d.message.slice(0, 20)), ['wav "s_hi": its file', 'act "t_nope" has no ', 'case value "t_apple"']);
    fs.mkdirSync(path.join(dir, 'sounds'));
    fs.writeFileSync(path.join(dir, 'sounds', 'hi.wav'), 'RIFF');
    connection.sendNotification(DidChangeTextDocumentNotification.type, {
      textDocument: { uri, version: 3 },
      contentChanges: [{ text: LESSON.replace('atc', 'act').replace('maxcont', 'maxcount').replace('t_nope', 't_hi') }],
    });
    assert.deepEqual((await diagnostics(3)).map((d) => d.message.slice(0, 20)), ['case value "t_apple"']);
  });

  // From here on the document is this text, typed into as an editor does.
  let text = LESSON.replace('atc', 'act').replace('maxcont', 'maxcount').replace('t_nope', 't_hi');
  let version = 3;
  const edit = async (needle, insert) => {
    const offset = text.indexOf(needle) + needle.length;
    const position = at(text, needle, needle.length);
    text = text.slice(0, offset) + insert + text.slice(offset);
    version += 1;
    connection.sendNotification(DidChangeTextDocumentNotification.type, {
      textDocument: { uri, version }, contentChanges: [{ range: { start: position, end: position }, text: insert }],
    });
    return at(text, needle + insert, needle.length + insert.length);
  };
  const complete = async (position) => {
    const list = await connection.sendRequest(CompletionRequest.type, { textDocument: { uri }, position });
    return list.items.map((i) => i.label);
  };

  await t.test('completion: elements valid where the cursor is, attributes, cast ids', async () => {
    const cases = [
      ['<act id="s_hi"/>', '\n      <', ['act', 'input']],
      ['<switch>', '\n          <', ['case', 'default']],
      ['</switch>', '\n        <', ['act', 'switch', 'noinput', 'onmaxcount']],
      ['maxcount="2"', ' ', ['type', 'voice', 'exercise', 'inputtime']],
      ['<input id="t_apple" ', '', ['type', 'maxcount', 'voice', 'exercise', 'inputtime']],
      ['<case value="', '', ['t_hi', 't_apple', 's_hi']],
    ];
    for (const [needle, insert, labels] of cases) {
      const position = insert ? await edit(needle, insert) : at(text, needle, needle.length);
      assert.deepEqual(await complete(position), labels, needle + insert);
    }
    const typed = await edit('<act id="t_hi"/>\n      <act id="', 't');
    assert.deepEqual(await complete({ line: typed.line, character: typed.character - 1 }), ['t_hi', 't_apple', 's_hi']);
    // What is typed before the cursor filters the ids.
    const { items } = await connection.sendRequest(CompletionRequest.type, { textDocument: { uri }, position: typed });
    assert.deepEqual(items.map((i) => i.label), ['t_hi', 't_apple']);
    // The whole value is replaced.
    assert.deepEqual(items[1].textEdit.range, { start: { line: typed.line, character: typed.character - 1 }, end: { line: typed.line, character: typed.character + 4 } });
    assert.equal(items[1].detail, 'txt: apple');
  });

  await t.test('hover: what an element or an attribute does, as the lesson format says', async () => {
    const hoverAt = async (needle, delta) => {
      const h = await connection.sendRequest(HoverRequest.type, { textDocument: { uri }, position: at(text, needle, delta) });
      return h && h.contents.value;
    };
    const input = format.elements.find((r) => r.elements.includes('input'));
    // The table's cells, read as sentences.
    const asSentence = (cell) => `${cell.charAt(0).toUpperCase()}${cell.slice(1)}.`;
    assert.ok((await hoverAt('<input id', 3)).includes(asSentence(input.does)));
    const maxcount = format.attributes.find((r) => r.elements.includes('input') && r.attributes.includes('maxcount'));
    assert.equal(await hoverAt('maxcount="2"', 2), `**maxcount** of <input>: ${asSentence(maxcount.does)}`);
    assert.match(await hoverAt('<case value="t_apple"', 15), /cast member \*\*t_apple\*\* \(<txt>, line 5\): apple/);
    assert.equal(await hoverAt('<scene id="main">', 15), null);
  });

  await t.test('definition: from an act\'s id or a case\'s value to the cast member', async () => {
    const member = { start: at(text, '<txt id="t_apple"'), end: at(text, '<txt id="t_apple" text="apple"/>', 32) };
    for (const [needle, delta] of [['<input id="t_apple"', 13], ['<case value="t_apple"', 16]]) {
      const location = await connection.sendRequest(DefinitionRequest.type, { textDocument: { uri }, position: at(text, needle, delta) });
      assert.deepEqual(location, { uri, range: member }, needle);
    }
    const none = await connection.sendRequest(DefinitionRequest.type, { textDocument: { uri }, position: at(text, '<scene id="main"', 12) });
    assert.equal(none, null);
  });

  await t.test('document symbols: scenes, actions and inputs as an outline', async () => {
    const outline = await connection.sendRequest(DocumentSymbolRequest.type, { textDocument: { uri } });
    const names = (list) => list.map((s) => (s.children.length ? [s.name, names(s.children)] : s.name));
    assert.deepEqual(names(outline), [['scene main', ['action a_hello', ['action a_quiz', ['input t_apple']]]]]);
    assert.deepEqual(outline[0].selectionRange.start, at(text, '<scene'));
  });

  await connection.sendRequest(ShutdownRequest.type);
  connection.sendNotification(ExitNotification.type);
  const code = await new Promise((resolve) => child.on('exit', resolve));
  assert.equal(code, 0);
});

test('the place of the cursor is found alike by a scan that goes on from an earlier one', () => {
  const file = require.resolve('../../tools/language-server/lesson-language.js');
  const { markupAt } = require(file);
  // The same module once more, with nothing scanned yet.
  const fresh = () => {
    const kept = require.cache[file];
    delete require.cache[file];
    const other = require(file);
    require.cache[file] = kept;
    return other;
  };
  const actions = Array.from({ length: 3000 }, (_, i) => `<action id="a${i}"><act id="t_${i}"/><input id="q${i}"><switch>` +
    `<case value="x"><act id="t"/></case></switch></input><!-- <act id="in a comment"> --></action>\n`).join('');
  let text = `<document><cast><txt id="t" text="a"/></cast><scene id="s">\n${actions}</scene></document>`;
  const random = lcg(3);
  const inserts = ['<act id="t"/>', '\n', '<!-- x -->', '</action>', '<action id="z">', '<switch>', '<', '"', ' id="', '<act '];
  for (let n = 0; n < 200; n++) {
    if (n % 3 === 0) {
      const at = random(text.length);
      text = text.slice(0, at) + inserts[random(inserts.length)] + text.slice(at);
    }
    const offset = random(text.length);
    assert.deepEqual(markupAt(text, offset), fresh().markupAt(text, offset), `step ${n}, offset ${offset}`);
  }
});

test('the findings after a change are those of the changed text read whole', () => {
  const { analyse, diagnostics } = require('../../tools/language-server/lesson-language.js');
  let text = LESSON.replace('</scene>', `${Array.from({ length: 40 }, (_, i) => `    <action id="b${i}">\n      <act id="t_hi"/>\n      <Act/>\n    </action>\n`).join('')}  </scene>`);
  const random = lcg(5);
  const inserts = ['      <act id="t_hi"/>\n      <', '<act id="t_no"/>', '\n', 'x', '<', '</action>', '<input id="t_hi"><switch/></input>'];
  let analysis = analyse(text, null);
  for (let n = 0; n < 200; n++) {
    const at = random(text.length);
    const cut = random(3) === 0 ? random(30) : 0;
    const next = text.slice(0, at) + (random(4) === 0 ? '' : inserts[random(inserts.length)]) + text.slice(at + cut);
    const changed = analyse(next, null, analysis);
    assert.deepEqual(diagnostics(changed), diagnostics(analyse(next, null)), `change ${n} at ${at}`);
    if (!changed.lesson.error) {
      text = next;
      analysis = changed;
    } else {
      analysis = analyse(text, null);
    }
  }
});

test('findings while the parser stops in the text, typed on from there, are those of the text read whole', () => {
  const { analyse, diagnostics } = require('../../tools/language-server/lesson-language.js');
  // A case out of its place is a finding, but not inside an element left open.
  const clean = LESSON.replace('</scene>', `${Array.from({ length: 40 }, (_, i) => `    <action id="b${i}">\n      <act id="t_hi"/>\n` +
    `      <input id="t_hi"><switch><case value="t_hi"/><case value="hi"/></switch></input>\n      <Act/><case value="x"/>\n    </action>\n`)
    .join('')}  </scene>`);
  const tagEnds = [];
  for (let i = clean.indexOf('>', clean.indexOf('<scene')); i >= 0 && i < clean.indexOf('</scene>'); i = clean.indexOf('>', i + 1)) tagEnds.push(i + 1);
  const random = lcg(9);
  // Typed a piece at a time after a tag: half-typed tags, an element opened and closed
  // later, a comment opened, a closing tag that closes nothing, and text; every few
  // pieces the text is as it was.
  const pieces = ['<', 'act', ' id="t_no"', '/>', '<act id="t_hi">', '</act>', '</action>', '<input id="q"><switch>', '<!-- ', ' -->',
    '\n', 'x'];
  let text = clean;
  let analysis = analyse(text, null);
  let at = 0;
  let stopped = 0;
  for (let n = 0; n < 300; n++) {
    let next;
    if (n % 6 === 0) {
      next = clean;
      at = tagEnds[random(tagEnds.length)];
    } else {
      const piece = pieces[random(pieces.length)];
      next = text.slice(0, at) + piece + text.slice(at);
      at += piece.length;
    }
    const changed = analyse(next, null, analysis);
    assert.deepEqual(diagnostics(changed), diagnostics(analyse(next, null)), `change ${n} at ${at}`);
    if (changed.lesson.error) stopped += 1;
    text = next;
    analysis = changed;
  }
  assert.ok(stopped > 100, `${stopped} texts stopped in`);
});

test('findings about ids and cases that a change leaves alone move with their action', () => {
  const { analyse, diagnostics } = require('../../tools/language-server/lesson-language.js');
  const action = (i) => `    <action id="a${i}">\n      <act id="t_${i % 4}"/>\n      <input id="t_1"><switch>\n` +
    `        <case value="t_1"/>\n        <case value="one"/>\n        <case value="t_1"/>\n        <case value="T_1"/>\n      </switch></input>\n    </action>\n`;
  let text = '<document>\n  <cast>\n    <txt id="t_1" text="one"/>\n    <txt id="t_2" text="two"/>\n  </cast>\n  <scene id="s">\n' +
    `${Array.from({ length: 12 }, (_, i) => action(i)).join('')}  </scene>\n</document>\n`;
  // Each edit: the text it goes before, and what is put there; they apply in turn.
  const edits = [
    ['    <action id="a5">', '    <action id="x"><act id="t_9"/></action>\n\n'], // lines below move
    ['<case value="T_1"/>\n      </switch></input>\n    </action>\n    <action id="a8">', '<case value="one"/>'],
    ['    <txt id="t_2"', '    <txt id="t_3" text="three"/>\n'], // the cast changes: every action's findings anew
    ['  <scene id="s">', '  <cast><txt id="t_0"/></cast>\n'], // a second cast names where a missing id is
    ['    <action id="a2">', '\n'],
  ];
  let analysis = analyse(text, null);
  for (const [before, insert] of edits) {
    const at = text.indexOf(before);
    assert.ok(at > 0, before);
    text = text.slice(0, at) + insert + text.slice(at);
    analysis = analyse(text, null, analysis);
    const whole = diagnostics(analyse(text, null));
    assert.deepEqual(diagnostics(analysis), whole, `after putting ${JSON.stringify(insert)} before ${JSON.stringify(before)}`);
    assert.ok(whole.some((d) => /has no cast member/.test(d.message)));
    const lines = text.split('\n');
    const shadowed = whole.map((d) => /the case on line (\d+) takes/.exec(d.message)).filter(Boolean);
    assert.ok(shadowed.length > 0);
    for (const [, line] of shadowed) assert.match(lines[line - 1], /<case value="(t_1|one)"/);
  }
});

// The server on a raw pipe: frames written as they are, replies read as they come.
function startRaw() {
  const child = spawn(process.execPath, [server, '--stdio'], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr += d;
  });
  const replies = [];
  const waiting = [];
  let buffer = Buffer.alloc(0);
  child.stdout.on('data', (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    for (;;) {
      const end = buffer.indexOf('\r\n\r\n');
      if (end < 0) return;
      const length = Number(/Content-Length: (\d+)/.exec(buffer.subarray(0, end).toString())[1]);
      if (buffer.length < end + 4 + length) return;
      replies.push(JSON.parse(buffer.subarray(end + 4, end + 4 + length).toString()));
      buffer = buffer.subarray(end + 4 + length);
      for (const w of waiting.splice(0)) w();
    }
  });
  const frame = (message) => {
    const body = Buffer.from(JSON.stringify(message));
    return Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`), body]);
  };
  const reply = async (id) => {
    for (;;) {
      const found = replies.find((r) => r.id === id && r.method === undefined);
      if (found) return found;
      await new Promise((resolve) => waiting.push(resolve));
    }
  };
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return { child, frame, reply, stderr: () => stderr, exited, write: (bytes) => child.stdin.write(bytes) };
}

test('a malformed frame is skipped with a logged message, and the server answers the next one', { timeout: 60000 }, async (t) => {
  const raw = startRaw();
  t.after(() => raw.child.kill());
  raw.write(raw.frame({ jsonrpc: '2.0', id: 0, method: 'initialize', params: { processId: null, rootUri: null, capabilities: {} } }));
  assert.ok((await raw.reply(0)).result.capabilities);
  const body = JSON.stringify({ jsonrpc: '2.0', id: 99, method: 'shutdown' });
  const cases = [
    ['a length that is not a number', `Content-Length: twelve\r\n\r\n${body}`, /not a number of bytes/],
    ['a negative length', `Content-Length: -5\r\n\r\n${body}`, /not a number of bytes/],
    ['no length at all', `Content-Type: application/vscode-jsonrpc\r\n\r\n${body}`, /without a Content-Length/],
    ['a body that is not JSON', 'Content-Length: 7\r\n\r\n{"id": ', /not JSON/],
    // Said one way or the other, as the bytes arrive together or apart.
    ['a header that never ends', `X-Junk: ${'x'.repeat(10000)}`, /header of more than 8192 bytes|without a Content-Length/],
  ];
  let id = 1;
  for (const [what, bytes, logged] of cases) {
    const logSoFar = raw.stderr().length;
    raw.write(Buffer.from(bytes));
    // The next frame comes right after the bad one, as clients write them.
    raw.write(raw.frame({ jsonrpc: '2.0', id, method: 'textDocument/hover', params: { textDocument: { uri: 'file:///none.xml' }, position: { line: 0, character: 0 } } }));
    // Answered, and not refused as after a shutdown: the skipped frame's request was not run.
    const answer = await raw.reply(id);
    assert.deepEqual([answer.result, answer.error], [null, undefined], what);
    // Standard error is a pipe of its own: its line may come after the reply.
    while (!logged.test(raw.stderr().slice(logSoFar))) await new Promise((resolve) => setTimeout(resolve, 10));
    id += 1;
  }
  raw.write(raw.frame({ jsonrpc: '2.0', id, method: 'shutdown' }));
  assert.equal((await raw.reply(id)).error, undefined);
  raw.write(raw.frame({ jsonrpc: '2.0', method: 'exit' }));
  assert.equal(await raw.exited, 0);
});

test('requests before initialize and after shutdown are refused with the protocol\'s codes', { timeout: 60000 }, async (t) => {
  const raw = startRaw();
  t.after(() => raw.child.kill());
  const hover = (id) => ({ jsonrpc: '2.0', id, method: 'textDocument/hover', params: { textDocument: { uri: 'file:///a.xml' }, position: { line: 0, character: 0 } } });
  raw.write(raw.frame(hover(1)));
  assert.equal((await raw.reply(1)).error.code, -32002);
  raw.write(raw.frame({ jsonrpc: '2.0', id: 2, method: 'initialize', params: { processId: null, rootUri: null, capabilities: {} } }));
  assert.ok((await raw.reply(2)).result);
  raw.write(raw.frame({ jsonrpc: '2.0', id: 3, method: 'initialize', params: { processId: null, rootUri: null, capabilities: {} } }));
  assert.equal((await raw.reply(3)).error.code, -32600);
  raw.write(raw.frame(hover(4)));
  assert.deepEqual(await raw.reply(4), { jsonrpc: '2.0', id: 4, result: null });
  raw.write(raw.frame({ jsonrpc: '2.0', id: 5, method: 'shutdown' }));
  assert.equal((await raw.reply(5)).result, null);
  for (const id of [6, 7]) {
    raw.write(raw.frame(id === 6 ? hover(id) : { jsonrpc: '2.0', id, method: 'shutdown' }));
    assert.equal((await raw.reply(id)).error.code, -32600);
  }
  raw.write(raw.frame({ jsonrpc: '2.0', method: 'exit' }));
  assert.equal(await raw.exited, 0);
});

// A lesson of `count` actions, each with an element the engine does not know.
const bigLesson = (count) => `<document>\n<cast><txt id="t" text="a"/></cast>\n<scene id="s">\n${
  Array.from({ length: count }, (_, i) => `<action id="a${i}"><act id="t"/><atc/></action>\n`).join('')}</scene>\n</document>\n`;

test('a document closed and opened again while it is read gets the findings and outline of its new text', { timeout: 60000 }, async (t) => {
  const { connection, open, published, received } = await session(t);
  const uri = 'file:///nowhere/reopened.xml';
  open(uri, bigLesson(30000));
  connection.sendNotification(DidCloseTextDocumentNotification.type, { textDocument: { uri } });
  const from = received.length;
  open(uri, LESSON);
  const outline = await connection.sendRequest(DocumentSymbolRequest.type, { textDocument: { uri } });
  assert.deepEqual(outline.map((s) => s.name), ['scene main']);
  const found = await published(from, (p) => p.uri === uri && p.version === 1);
  assert.deepEqual(found.diagnostics.map((d) => d.range.start.line), [11, 14, 17, 17], JSON.stringify(found.diagnostics));
});

test('the outline and a definition asked at once after each change are of the text as changed', { timeout: 60000 }, async (t) => {
  const { connection, open, diagnostics } = await session(t);
  const uri = 'file:///nowhere/changed.xml';
  const lessonOf = (actions, member) => `<document>\n<cast><txt id="${member}" text="a"/></cast>\n<scene id="s">\n${
    actions.map((id) => `<action id="${id}"><act id="${member}"/></action>\n`).join('')}</scene>\n</document>\n`;
  open(uri, lessonOf(['a0'], 't'));
  await diagnostics(1);
  // Each text differs from the last only in what the questions show: a stale answer fails.
  const texts = [lessonOf(['a0', 'a1'], 't'), lessonOf(['b0'], 'u'), lessonOf(['c0', 'c1', 'c2'], 'v')];
  for (const [i, text] of texts.entries()) {
    const version = i + 2;
    connection.sendNotification(DidChangeTextDocumentNotification.type, { textDocument: { uri, version }, contentChanges: [{ text }] });
    const [outline, location] = await Promise.all([
      connection.sendRequest(DocumentSymbolRequest.type, { textDocument: { uri } }),
      connection.sendRequest(DefinitionRequest.type, { textDocument: { uri }, position: at(text, '<act id="', 10) }),
    ]);
    const ids = text.match(/action id="(\w+)"/g).map((a) => `action ${a.slice(11, -1)}`);
    assert.deepEqual(outline[0].children.map((s) => s.name), ids, `version ${version}`);
    assert.deepEqual(location && location.range.start, at(text, '<txt id='), `version ${version}`);
  }
});

test('completion: a value not closed yet is replaced on its line only; long lists are cut and say so', { timeout: 60000 }, async (t) => {
  const { connection, open, diagnostics } = await session(t);
  const uri = 'file:///nowhere/complete.xml';
  const members = Array.from({ length: 1500 }, (_, i) => `<txt id="t_${i}" text="${i}"/>`).join('\n');
  const text = `<document>\n<cast>\n${members}\n</cast>\n<scene id="s">\n<action id="a">\n<act id="t_1\n<act id="t_2"/>\n</action>\n</scene>\n</document>\n`;
  open(uri, text);
  await diagnostics(1);
  const line = text.split('\n').indexOf('<act id="t_1');
  const complete = (character) => connection.sendRequest(CompletionRequest.type, { textDocument: { uri }, position: { line, character } });
  // The cursor in `<act id="t_1` (the value starts at 9), and whether the list is cut;
  // each item replaces the name under the cursor, never what the next line holds.
  // ("t_1" starts 611 of the ids.)
  const cases = [[9, true], [10, true], [11, true], [12, false]];
  const ids = Array.from({ length: 1500 }, (_, i) => `t_${i}`);
  for (const [character, cut] of cases) {
    const list = await complete(character);
    const prefix = 't_1'.slice(0, character - 9);
    assert.equal(list.items.length, cut ? 1000 : ids.filter((id) => id.startsWith(prefix)).length, `at ${character}`);
    assert.equal(list.isIncomplete, cut, `at ${character}`);
    assert.ok(list.items.every((i) => i.label.startsWith(prefix)));
    for (const item of list.items) {
      assert.deepEqual(item.textEdit.range, { start: { line, character: 9 }, end: { line, character: 12 } }, `at ${character}`);
    }
  }
});

test('documents that once stopped the server: each gets findings, and the server answers on', { timeout: 120000 }, async (t) => {
  const { connection, open, published, received } = await session(t);
  const nested = (levels) => `<document><scene id="s">${'<action id="a">'.repeat(levels)}${'</action>'.repeat(levels)}</scene></document>`;
  const depthOf = (outline) => {
    let depth = 0;
    for (let level = outline; level.length > 0; level = level[0].children) depth += 1;
    return depth;
  };
  // The document, what its one finding says, and how deep its outline nests (null: as
  // the reader and the media check go).
  const cases = [
    ['file:///x.xml', '<document><cast><img id="p" src="proc/self/fd/0"/></cast><scene id="s"><action id="a"><act id="p"/></action></scene></document>',
      /proc\/self\/fd\/0|could not check this lesson/, null],
    ['file:///nowhere/deep.xml', nested(10000), /deeper than the engine's limit of 256 levels/, null],
    ['file:///nowhere/deeper.xml', nested(100001), /nest 100003 levels deep, more than the 100000 the language server reads/, 0],
    ['file:///nowhere/large.xml', `<document>${' '.repeat(16 * 1024 * 1024)}</document>`, /more than the 16777216 the language server reads/, 0],
  ];
  for (const [uri, text, finding, depth] of cases) {
    const from = received.length;
    open(uri, text);
    const outline = await connection.sendRequest(DocumentSymbolRequest.type, { textDocument: { uri } });
    if (depth !== null) assert.equal(depthOf(outline), depth, uri);
    const found = await published(from, (p) => p.uri === uri);
    assert.equal(found.diagnostics.length, 1, uri);
    assert.match(found.diagnostics[0].message, finding, uri);
    await connection.sendRequest(HoverRequest.type, { textDocument: { uri }, position: { line: 0, character: 3 } });
  }
  await connection.sendRequest(ShutdownRequest.type);
});

test('media findings follow the files on disk: a watched change, and a save', { timeout: 60000 }, async (t) => {
  const dir = tempDir();
  const file = path.join(dir, 'lesson.xml');
  const text = '<document><cast><wav id="s" src="s.wav"/></cast><scene id="m"><action id="a"><act id="s"/></action></scene></document>';
  fs.writeFileSync(file, text);
  const uri = pathToFileURL(file).href;
  const { connection, open, published, received } = await session(t, { workspace: { didChangeWatchedFiles: { dynamicRegistration: true } } });
  const registered = new Promise((resolve) => connection.onRequest(RegistrationRequest.type, (params) => {
    resolve(params.registrations);
    return null;
  }));
  assert.deepEqual((await registered).map((r) => r.method), ['workspace/didChangeWatchedFiles']);
  let from = received.length;
  open(uri, text);
  const missing = (p) => p.diagnostics.some((d) => /its file "s.wav" does not exist/.test(d.message));
  assert.ok(missing(await published(from, (p) => p.uri === uri)));
  // The sound is made: the client tells of it.
  from = received.length;
  fs.writeFileSync(path.join(dir, 's.wav'), 'RIFF');
  connection.sendNotification(DidChangeWatchedFilesNotification.type, { changes: [{ uri: pathToFileURL(path.join(dir, 's.wav')).href, type: 1 }] });
  assert.equal((await published(from, (p) => p.uri === uri)).diagnostics.length, 0);
  // The sound is deleted, and the lesson saved.
  from = received.length;
  fs.rmSync(path.join(dir, 's.wav'));
  connection.sendNotification(DidSaveTextDocumentNotification.type, { textDocument: { uri } });
  assert.ok(missing(await published(from, (p) => p.uri === uri)));
});

test('a reading thread that runs out of memory: that document gets a finding, a new thread reads the others', { timeout: 120000 }, async (t) => {
  const { connection, open, published, received } = await session(t, {}, { ...process.env, LESSON_LANGUAGE_SERVER_HEAP_MB: '48' });
  const from = received.length;
  open('file:///nowhere/huge.xml', bigLesson(300000));
  // Opened while the thread reads the other: it waits its turn, and is read by the new thread.
  open('file:///nowhere/small.xml', LESSON);
  const failed = await published(from, (p) => p.uri === 'file:///nowhere/huge.xml');
  assert.equal(failed.diagnostics.length, 1);
  assert.match(failed.diagnostics[0].message, /could not check this lesson \(.*memory/);
  const found = await published(from, (p) => p.uri === 'file:///nowhere/small.xml');
  assert.deepEqual(found.diagnostics.map((d) => d.range.start.line), [11, 14, 17, 17]);
  const outline = await connection.sendRequest(DocumentSymbolRequest.type, { textDocument: { uri: 'file:///nowhere/small.xml' } });
  assert.deepEqual(outline.map((s) => s.name), ['scene main']);
});

test('a change read again in part gives the engine\'s reading of the whole text', () => {
  const { readLesson } = require('../../tools/lib/lesson-reader.js');
  const { updateLesson } = require('../../tools/lib/lesson-reader.js');
  const shape = (lesson) => ({
    elements: lesson.elements.map((e) => [e.name, e.node, e.type, e.start, e.nameEnd, e.openEnd, e.end, e.line, e.column, e.depth,
      e.selfClosing, JSON.stringify(e.attributes), lesson.elements.indexOf(e.parent), e.children.map((c) => lesson.elements.indexOf(c)).join()]),
    nodes: lesson.nodes.map((e) => lesson.elements.indexOf(e)),
    error: lesson.error && [lesson.error.offset, lesson.error.reason], refused: lesson.refused, depth: lesson.depth,
    engine: lesson.engine && { ...lesson.engine, groups: lesson.engine.groups.length },
  });
  let text = `${LESSON.replace('</scene>', `${Array.from({ length: 30 }, (_, i) => `    <action id="b${i}">\n      <act id="t_hi"/>\n` +
    `      <Act/><foo><act id="x"/></foo>\n    </action>\n`).join('')}  </scene>`)}`;
  const random = lcg(11);
  // Whole elements typed after a tag, text cut between two tags, comments; those that add
  // or take away what the engine counts are read whole.
  const inserts = ['<act id="t_apple"/>', '\n      ', '<input id="t_hi"><switch><case value="a"/></switch></input>', '<foo/>', '&amp;x',
    '<!-- <act> -->', '<action id="n"/>', '<act id="t_hi"><endinput/></act>'];
  let lesson = readLesson(text);
  let fast = 0;
  for (let n = 0; n < 300; n++) {
    const tags = tagEndsInScene(text);
    const at = tags[random(tags.length)];
    const cut = random(4) === 0 ? Math.max(0, text.indexOf('<', at) - at) : 0;
    const insert = random(5) === 0 ? '' : inserts[random(inserts.length)];
    const next = text.slice(0, at) + insert + text.slice(at + cut);
    const whole = readLesson(next);
    const updated = updateLesson(lesson, next, at, at + cut, insert.length);
    if (updated.elements[0] === lesson.root) fast += 1;
    assert.deepEqual(shape(updated), shape(whole), `change ${n} at ${at}: ${JSON.stringify(insert)}`);
    text = next;
    lesson = updated;
  }
  assert.ok(fast > 100, `${fast} changes read in part`);
});

test('a change the parser stops in, read in part, gives the engine\'s reading of the whole text; undone, the reading before it is whole again', () => {
  const { readLesson, updateLesson } = require('../../tools/lib/lesson-reader.js');
  const shape = (lesson) => ({
    elements: lesson.elements.map((e) => [e.name, e.node, e.type, e.start, e.nameEnd, e.openEnd, e.end, e.line, e.column, e.depth,
      e.selfClosing, JSON.stringify(e.attributes), lesson.elements.indexOf(e.parent), e.children.map((c) => lesson.elements.indexOf(c)).join()]),
    nodes: lesson.nodes.map((e) => lesson.elements.indexOf(e)),
    error: lesson.error && [lesson.error.offset, lesson.error.line, lesson.error.column, lesson.error.id, lesson.error.reason,
      lesson.error.message, lesson.elements.indexOf(lesson.error.open)],
    refused: lesson.refused, depth: lesson.depth,
    engine: lesson.engine && { ...lesson.engine, groups: lesson.engine.groups.length },
  });
  const text = `${LESSON.replace('</scene>', `${Array.from({ length: 30 }, (_, i) => `    <action id="b${i}">\n      <act id="t_hi"/>\n` +
    `      <Act/><foo><act id="x"/></foo>\n    </action>\n`).join('')}  </scene>`)}`;
  const random = lcg(5);
  // Half-typed tags, elements left open, closing tags that close nothing, a comment left
  // open; and some the parser reads through, which use the reading up.
  const inserts = ['<', '<act id="', '<act id="t_hi">', '</act>', '<input id="q"><switch><case value="a">', '<!-- ', '</action>',
    '<actionrandom need="1"><action id="r">', '<act id=t_hi', '<action id="n">\n  <act id="t_hi"/>', '\r\n<', '<act/>', '</foo>'];
  let lesson = readLesson(text);
  const before = shape(lesson);
  let partly = 0;
  for (let n = 0; n < 200; n++) {
    const tags = tagEndsInScene(text);
    const at = tags[random(tags.length)];
    const cut = random(4) === 0 ? Math.max(0, text.indexOf('<', at) - at) : 0;
    const insert = inserts[random(inserts.length)];
    const next = text.slice(0, at) + insert + text.slice(at + cut);
    const updated = updateLesson(lesson, next, at, at + cut, insert.length);
    assert.deepEqual(shape(updated), shape(readLesson(next)), `change ${n} at ${at}: ${JSON.stringify(insert)}`);
    if (updated.undo) {
      partly += 1;
      updated.undo();
      assert.deepEqual(shape(lesson), before, `change ${n} undone`);
    } else {
      lesson = readLesson(text);
    }
  }
  assert.ok(partly > 80, `${partly} changes read in part`);
});

test('the outline of deeply nested actions nests at most 64 levels and keeps every entry', () => {
  const { analyse, symbols } = require('../../tools/language-server/lesson-language.js');
  const levels = 200;
  const text = `<document><scene id="s">${Array.from({ length: levels }, (_, i) => `<action id="a${i}">`).join('')}${'</action>'.repeat(levels)}</scene></document>`;
  const outline = symbols(analyse(text, null));
  assert.equal(outline.length, levels + 1);
  const depthOf = (i) => (outline[i].parent < 0 ? 1 : 1 + depthOf(outline[i].parent));
  assert.equal(Math.max(...outline.map((_, i) => depthOf(i))), 65);
  assert.deepEqual(outline.slice(-2).map((s) => s.name), [`action a${levels - 2}`, `action a${levels - 1}`]);
});
