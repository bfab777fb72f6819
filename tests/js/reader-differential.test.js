// The engine and the tools read a lesson alike: seeded mutations of the sample lessons and
// of random lessons, and XML files found on the machine renamed into lessons, each loaded
// by the engine (Load, "GetActionCount", and the node numbers and types its saved states
// name while it plays) and checked by check-lesson (--format json, one run over them all)
// and the tools' reader, and opened in the lesson language server, whose findings are
// check-lesson's: no disagreement. Prints its figures; the seed and the counts come from
// READER_DIFF_SEED and READER_DIFF_FILES when given.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { pathToFileURL } = require('node:url');
const {
  createProtocolConnection, StreamMessageReader, StreamMessageWriter, InitializeRequest, InitializedNotification,
  DidOpenTextDocumentNotification, DidCloseTextDocumentNotification, PublishDiagnosticsNotification, ShutdownRequest,
  ExitNotification,
} = require('vscode-languageserver-protocol/node');
const { loadAddon, tempDir } = require('./helpers');
const { seededRandom, randomLesson } = require('./random-lessons.js');
const { parseState } = require('../../lib/state.js');
const { readLesson, ELEMENTS } = require('../../tools/lib/lesson-reader.js');

const root = path.join(__dirname, '..', '..');
const SEED = Number(process.env.READER_DIFF_SEED || 27);
const EACH = Number(process.env.READER_DIFF_FILES || 400);
const STEPS = 40;

// Pieces the engine's parser reads its own way.
const FRAGMENTS = ['<', '>', '&', '&amp;', '&nbsp;', '&#65 ', '&#0;', '&#x', '&#x<act/>x1;', '"', "'", '/', '</', '<?', '?>',
  '<?>', '<!', '<!x>', '<![CDATA[', '<![cdata[x]]>', ']]>', '<!--', '-->', '\r', '\r\n', '\t', '\uFEFF', '=', ' x= ', ' id=a/',
  '<act id="t"/>', '<action id="m">', '</action>', '<actionrandom need="2">', '</actionrandom>', '</scene>', '<control>',
  '</act>', ' a < b ', '<?xml version="1.0" standalone?>', '<!DOCTYPE document [ <!ENTITY a "x"> ]>', 'é', '\u{1F600}'];

// What may stand before the root, and nesting around the limit of 256 levels.
const PROLOGS = ['<!DOCTYPE document [ <!ENTITY a "x"> ]>\n', '<?xml version="1.0" standalone?>\n', '\uFEFF', 'text ',
  '<?xml version="1.0" encoding="ISO-8859-1"?>\n', '<!-- c -->\n', '<!DOCTYPE document>\n', '<?pi > ?>'];

function mutate(random, text) {
  const { below, pick } = random;
  let out = text;
  if (below(8) === 0) out = pick(PROLOGS) + out;
  if (below(10) === 0) {
    const levels = 250 + below(12);
    const at = out.indexOf('<action');
    if (at >= 0) out = `${out.slice(0, at)}${'<control>'.repeat(levels)}${below(2) ? '</control>'.repeat(levels) : ''}${out.slice(at)}`;
  }
  for (let n = 1 + below(3); n > 0; n--) {
    const at = below(out.length + 1);
    switch (below(6)) {
      case 0: out = out.slice(0, at) + out.slice(at + 1 + below(20)); break;
      case 1: out = out.slice(0, at) + out.slice(at, at + below(200)) + out.slice(at); break;
      case 2: if (below(4) === 0) out = out.slice(0, at); break;
      default: out = out.slice(0, at) + pick(FRAGMENTS) + out.slice(at);
    }
  }
  return out;
}

// XML files of the machine, in name order: at most `limit` found, none over 200 KB.
function machineXml(limit) {
  const found = [];
  const folders = ['/usr/share'];
  while (folders.length > 0 && found.length < limit) {
    const dir = folders.shift();
    let entries;
    try {
      entries = fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1));
    } catch {
      continue;
    }
    for (const e of entries) {
      const file = path.join(dir, e.name);
      if (e.isDirectory()) folders.push(file);
      else if (e.isFile() && e.name.endsWith('.xml') && fs.statSync(file).size < 200000) found.push(file);
    }
  }
  return found;
}

// The first element becomes the document, and some element names lesson names.
function intoLesson(random, text) {
  const first = /<([A-Za-z_][\w.:-]*)/.exec(text.replace(/<[?!][^>]*>/g, (m) => ' '.repeat(m.length)));
  if (!first) return text;
  // Now and then the root keeps its name, which the engine refuses.
  const names = new Map([[first[1], random.below(8) === 0 ? first[1] : 'document']]);
  const lessonNames = [...ELEMENTS].filter((n) => n !== 'document');
  return text.replace(/(<\/?)([A-Za-z_][\w.:-]*)/g, (m, open, name) => {
    if (!names.has(name)) names.set(name, random.below(3) === 0 ? random.pick(lessonNames) : name);
    return open + names.get(name);
  });
}

// What the engine does with the file: { loaded, actions, steps: [{ last, id, nodes: [[n, type]] }] }.
function engineView(mirelo, file) {
  if (mirelo.Load(file) !== 0) return { loaded: false };
  const actions = mirelo.Notify('GetActionCount', '');
  const steps = [];
  let id = null;
  const take = (given) => { id = given; };
  mirelo.Start(take);
  for (let i = 0; i < STEPS && id !== null; i++) {
    const state = mirelo.SaveState();
    const header = parseState(state);
    const nodes = [...state.matchAll(/^node (\d+) (\d+)/gm)].map((m) => [Number(m[1]), Number(m[2])]);
    steps.push({ last: header ? header.lastNode : -1, id, nodes });
    mirelo.Notify('SetNoInput', '');
    id = null;
    mirelo.PlayNext(take);
  }
  return { loaded: true, actions, steps };
}

// A finding as a text; the count of one draw of the random groups is made at each Load,
// so two readings may draw other counts.
function finding(line, level, message) {
  return `${line} ${level} ${message.replace(/\d+ actions? in this draw/, 'N actions in this draw')}`;
}

// The language server's findings of each file, opened one after the other (each closed
// once its findings come), as "line severity message" texts.
async function serverFindings(files, texts) {
  const server = path.join(root, 'tools', 'bin', 'lesson-language-server.js');
  const child = spawn(process.execPath, [server, '--stdio'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const connection = createProtocolConnection(new StreamMessageReader(child.stdout), new StreamMessageWriter(child.stdin));
  const waiting = new Map(); // uri -> resolve
  connection.onNotification(PublishDiagnosticsNotification.type, (p) => {
    const resolve = waiting.get(p.uri);
    if (resolve && p.version === 1) {
      waiting.delete(p.uri);
      resolve(p.diagnostics);
    }
  });
  connection.listen();
  try {
    await connection.sendRequest(InitializeRequest.type, { processId: process.pid, rootUri: null, capabilities: {} });
    connection.sendNotification(InitializedNotification.type, {});
    const found = [];
    for (let i = 0; i < files.length; i++) {
      const uri = pathToFileURL(files[i]).href;
      const published = new Promise((resolve) => waiting.set(uri, resolve));
      connection.sendNotification(DidOpenTextDocumentNotification.type, { textDocument: { uri, languageId: 'xml', version: 1, text: texts[i] } });
      const diagnostics = await published;
      connection.sendNotification(DidCloseTextDocumentNotification.type, { textDocument: { uri } });
      found.push(diagnostics.map((d) => finding(d.range.start.line + 1, d.severity === 1 ? 'error' : 'warning', d.message)).sort());
    }
    await connection.sendRequest(ShutdownRequest.type);
    const exited = new Promise((resolve) => child.once('exit', resolve));
    connection.sendNotification(ExitNotification.type);
    await exited;
    return found;
  } finally {
    connection.dispose();
    if (child.exitCode === null) child.kill();
  }
}

test('the tools read every file as the engine does', { timeout: 600000 }, async () => {
  const mirelo = loadAddon('mirelo');
  const random = seededRandom(SEED);
  const dir = tempDir();
  const samples = fs.readdirSync(path.join(root, 'examples')).filter((f) => f.endsWith('.xml'))
    .map((f) => fs.readFileSync(path.join(root, 'examples', f), 'utf8'));
  const texts = [];
  for (let i = 0; i < EACH; i++) {
    const base = random.below(2) === 0 ? random.pick(samples) : randomLesson(random);
    texts.push(['mutated', mutate(random, base)]);
  }
  const machine = machineXml(5000);
  for (let i = 0; i < EACH && machine.length > 0; i++) {
    const text = fs.readFileSync(random.pick(machine), 'utf8');
    texts.push(['machine', random.below(3) === 0 ? mutate(random, intoLesson(random, text)) : intoLesson(random, text)]);
  }
  const files = texts.map(([, text], i) => {
    const file = path.join(dir, `${String(i).padStart(4, '0')}.xml`);
    fs.writeFileSync(file, text);
    return file;
  });

  const run = spawnSync(process.execPath, [path.join(root, 'tools', 'bin', 'check-lesson.js'), '--format', 'json', ...files],
    { encoding: 'utf8', maxBuffer: 1 << 28 });
  assert.ok(run.status !== null && run.status <= 2, run.stderr);
  const checked = JSON.parse(run.stdout).files;
  assert.equal(checked.length, files.length);
  const served = await serverFindings(files, texts.map(([, text]) => text));

  const figures = { files: files.length, machine: 0, loaded: 0, refused: 0, stopped: 0, groups: 0, steps: 0, nodes: 0, findings: 0 };
  const disagreements = [];
  files.forEach((file, i) => {
    const [kind, text] = texts[i];
    if (kind === 'machine') figures.machine += 1;
    const say = (what) => disagreements.push(`${path.basename(file)} (${kind}): ${what}`);
    const engine = engineView(mirelo, file);
    const check = checked[i];
    const lesson = readLesson(text, file);
    const findings = check.findings.filter((f) => f.level !== 'note').map((f) => finding(f.line, f.level, f.message)).sort();
    if (JSON.stringify(findings) !== JSON.stringify(served[i])) {
      say(`check-lesson ${JSON.stringify(findings).slice(0, 300)}, the language server ${JSON.stringify(served[i]).slice(0, 300)}`);
    }
    figures.findings += findings.length;
    if (engine.loaded !== (check.exit < 2)) say(`Load ${engine.loaded ? 0 : -1}, check-lesson exit ${check.exit}`);
    if (engine.loaded !== (lesson.refused === null)) say(`Load ${engine.loaded ? 0 : -1}, reader ${JSON.stringify(lesson.refused)}`);
    if (!engine.loaded) {
      figures.refused += 1;
      return;
    }
    figures.loaded += 1;
    if (lesson.error) figures.stopped += 1;
    if (lesson.engine.groups.length > 0) figures.groups += 1;
    const { actions } = check;
    if (!actions || engine.actions < actions.least || engine.actions > actions.most ||
      (actions.least === actions.most && actions.count !== engine.actions)) {
      say(`GetActionCount ${engine.actions}, check-lesson ${JSON.stringify(actions)}`);
    }
    for (const step of engine.steps) {
      figures.steps += 1;
      const element = lesson.nodes[step.last];
      if (step.last >= 0 && (!element || (element.attributes.id || '') !== step.id)) {
        say(`step ${JSON.stringify(step.id)} is node ${step.last}, the reader's ${element ? `<${element.name} id=${element.attributes.id}>` : 'nothing'}`);
        break;
      }
      for (const [n, type] of step.nodes) {
        figures.nodes += 1;
        if (!lesson.nodes[n] || lesson.nodes[n].type !== type) {
          say(`node ${n} has type ${type}, the reader's ${lesson.nodes[n] ? lesson.nodes[n].type : 'none'}`);
          break;
        }
      }
    }
  });
  console.log(`reader differential (seed ${SEED}): ${figures.files} files (${figures.machine} from the machine's XML), ` +
    `${figures.loaded} loaded (${figures.stopped} stopped early by an XML error, ${figures.groups} with random groups), ` +
    `${figures.refused} refused; ${figures.steps} steps and ${figures.nodes} saved nodes compared; ` +
    `${figures.findings} findings of check-lesson and the language server compared; ` +
    `${disagreements.length} disagreements`);
  assert.deepEqual(disagreements.slice(0, 20), []);
});
