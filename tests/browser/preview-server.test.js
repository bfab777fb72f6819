// The preview's server against what a lesson folder may hold and clients that misbehave:
// only the media its cast names are served, streamed and in ranges; a FIFO, a huge file or a
// link to a dot file changes nothing for other requests; a page that does not read its
// event stream is dropped; the lesson waits for its first page.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');
const { EventEmitter } = require('node:events');
const { spawnSync } = require('node:child_process');
const { root, previewSuite, openPage, waiting, shown, lessonFolder } = require('./helpers');
const { startServer } = require('../../tools/preview/server.js');

const examples = path.join(root, 'examples');
const suite = previewSuite('preview-server-');
const { tempDir, preview } = suite;


// One request; rejects when no answer has come within timeoutMs (a blocked server).
function request(port, target, { method = 'GET', headers = {}, timeoutMs = 5000, read = true } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: target, method, headers: { host: `127.0.0.1:${port}`, ...headers } }, (res) => {
      if (!read) {
        resolve({ status: res.statusCode, headers: res.headers, res, req });
        return;
      }
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => {
        clearTimeout(timer);
        resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) });
      });
    });
    const timer = setTimeout(() => {
      req.destroy();
      reject(new Error(`${method} ${target}: no answer within ${timeoutMs} ms`));
    }, timeoutMs);
    req.on('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
    req.end();
  });
}

function rssKb(pid) {
  return Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
}

test('a FIFO, a huge file and a link to a dot file beside a lesson change nothing for other requests', { timeout: 60000 }, async () => {
  const dir = tempDir();
  const lesson = lessonFolder(dir, `<document>
<cast>
  <img id="p_apple" src="pictures/apple.svg" text="An apple"/>
  <img id="p_fifo" src="fifo.png"/>
  <wav id="s_huge" src="huge.wav"/>
  <img id="p_dot" src="dot-link.png"/>
  <txt id="t_hi" text="Hi"/>
</cast>
<scene id="s"><action id="a1"><act id="p_apple" x="10" y="10" width="100" height="100"/><act id="t_hi"/></action></scene>
</document>
`, { 'pictures/apple.svg': path.join(examples, 'pictures', 'apple.svg') });
  spawnSync('mkfifo', [path.join(dir, 'fifo.png')]);
  assert.ok(fs.statSync(path.join(dir, 'fifo.png')).isFIFO());
  const HUGE = 300 * 1024 * 1024;
  fs.writeFileSync(path.join(dir, 'huge.wav'), '');
  fs.truncateSync(path.join(dir, 'huge.wav'), HUGE); // sparse: no disk used
  fs.writeFileSync(path.join(dir, '.secret'), 'secret');
  fs.symlinkSync('.secret', path.join(dir, 'dot-link.png'));

  const server = await preview(lesson);
  const { port, token } = server;
  const at = (name) => `/${token}/lesson/${name}`;

  // Named, but not a regular file, or a dot file behind its link: refused at once.
  for (const name of ['fifo.png', 'dot-link.png']) {
    const r = await request(port, at(name));
    assert.equal(r.status, 404, name);
    assert.doesNotMatch(r.body.toString(), /secret/, name);
  }
  // Named nowhere: refused, whatever the file.
  assert.equal((await request(port, at('.secret'))).status, 404);
  assert.equal((await request(port, at('lesson.xml'))).status, 404);

  // The huge file is streamed: a reader that does not read holds no more than a few pieces
  // of it, and every other request is answered meanwhile.
  const before = rssKb(server.child.pid);
  const slow = await request(port, at('huge.wav'), { read: false });
  assert.equal(slow.status, 200);
  assert.equal(slow.headers['content-length'], String(HUGE));
  assert.equal(slow.headers['accept-ranges'], 'bytes');
  slow.res.pause();
  const page = await request(port, `/${token}/`);
  assert.equal(page.status, 200);
  const picture = await request(port, at('pictures/apple.svg'));
  assert.equal(picture.status, 200);
  assert.match(picture.body.toString(), /<svg/);
  assert.equal((await request(port, at('fifo.png'))).status, 404);
  await new Promise((resolve) => setTimeout(resolve, 500));
  const grown = rssKb(server.child.pid) - before;
  assert.ok(grown < 64 * 1024, `the server grew by ${grown} kB while a huge file waited for its reader`);
  slow.req.destroy();

  // The page shows the lesson all the while.
  const { page: tab, errors } = await openPage(suite.browser, server.url);
  await shown(tab, '#flow [data-act="t_hi"]', 'Hi');
  assert.equal(await tab.$eval('[data-act="p_apple"] img', (img) => img.complete && img.naturalWidth > 0), true);
  assert.deepEqual(errors, []);
  await tab.close();

  // And it still stops on a signal: nothing blocks its loop.
  server.child.kill('SIGTERM');
  assert.equal((await server.exited).code, 143);
});

test('sounds and videos are served in ranges', async () => {
  const dir = tempDir();
  const bytes = Buffer.from(Array.from({ length: 1000 }, (_, i) => i % 251));
  const lesson = lessonFolder(dir, `<document>
<cast><wav id="s" src="sounds/s.wav"/><avi id="v" src="v.mp4"/><txt id="t" text="Hi"/></cast>
<scene id="s1"><action id="a1"><act id="t"/></action></scene>
</document>
`);
  fs.mkdirSync(path.join(dir, 'sounds'));
  fs.writeFileSync(path.join(dir, 'sounds', 's.wav'), bytes);
  fs.writeFileSync(path.join(dir, 'v.mp4'), bytes);
  const { port, token } = await preview(lesson);
  for (const [name, type] of [['sounds/s.wav', 'audio/wav'], ['v.mp4', 'video/mp4']]) {
    const target = `/${token}/lesson/${name}`;
    const cases = [
      // [Range header, status, first byte, length, Content-Range]
      [undefined, 200, 0, 1000, undefined],
      ['bytes=0-99', 206, 0, 100, 'bytes 0-99/1000'],
      ['bytes=900-', 206, 900, 100, 'bytes 900-999/1000'],
      ['bytes=-10', 206, 990, 10, 'bytes 990-999/1000'],
      ['bytes=990-5000', 206, 990, 10, 'bytes 990-999/1000'],
      ['bytes=2000-3000', 416, null, null, 'bytes */1000'],
      ['bytes=-0', 416, null, null, 'bytes */1000'],
      ['BYTES=0-9', 206, 0, 10, 'bytes 0-9/1000'],
      ['bytes=0-9, 5-19', 206, 0, 20, 'bytes 0-19/1000'],
      // Ignored, as HTTP says: the whole file. A suffix longer than the file is all of it.
      ['bytes=-5000', 206, 0, 1000, 'bytes 0-999/1000'],
      ['pages=1-2', 200, 0, 1000, undefined],
      ['bytes=9-5', 200, 0, 1000, undefined],
      ['bytes=1-2-3', 200, 0, 1000, undefined],
      ['bytes=0-9,500-509', 200, 0, 1000, undefined],
      ['nonsense', 200, 0, 1000, undefined],
    ];
    for (const [range, status, first, length, contentRange] of cases) {
      const r = await request(port, target, { headers: range ? { range } : {} });
      const what = `${name} ${range}`;
      assert.equal(r.status, status, what);
      assert.equal(r.headers['content-range'], contentRange, what);
      if (first === null) continue;
      assert.equal(r.headers['content-type'], type, what);
      assert.equal(r.headers['content-length'], String(length), what);
      assert.deepEqual(r.body, bytes.subarray(first, first + length), what);
    }
    const head = await request(port, target, { method: 'HEAD' });
    assert.equal(head.status, 200);
    assert.equal(head.headers['content-length'], '1000');
    assert.equal(head.body.length, 0);
  }
});

test('a page that does not read its event stream is dropped, and the others go on', { timeout: 60000 }, async () => {
  // A stand-in session that sends large views on demand.
  const session = new EventEmitter();
  Object.assign(session, {
    lessonPath: path.join(tempDir(), 'none.xml'),
    map: { scene: null, findings: [] },
    arrive() {},
    isMedia: () => false,
    snapshot: () => ({ info: null, waiting: 'ready', acts: [], visited: [] }),
    command: () => true,
  });
  const BACKLOG = 256 * 1024;
  const server = await startServer({ session, maxStreamBacklog: BACKLOG });
  try {
    const { port } = server;
    const target = `${new URL(server.url).pathname}events`;
    const open = (onData) => new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => {
        socket.write(`GET ${target} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`);
        resolve(socket);
      });
      socket.on('data', onData);
    });
    let readerBytes = 0;
    const reader = await open((chunk) => { readerBytes += chunk.length; });
    let stalledBytes = 0;
    const stalled = await open((chunk) => { stalledBytes += chunk.length; });
    const stalledClosed = new Promise((resolve) => stalled.on('close', resolve));
    stalled.pause(); // never reads again
    await new Promise((resolve) => setTimeout(resolve, 200));
    const view = { info: null, waiting: 'busy', acts: [], filler: 'x'.repeat(64 * 1024) };
    const SENT = 64 * 1024 * 1024;
    for (let sent = 0; sent < SENT; sent += view.filler.length) {
      session.emit('view', view);
      await new Promise((resolve) => setImmediate(resolve));
    }
    await new Promise((resolve) => setTimeout(resolve, 500));
    // The stalled page was cut off (its socket closed by the server); it got far less than was sent.
    stalled.resume();
    await stalledClosed;
    assert.ok(stalledBytes < SENT / 4, `the stalled page got ${stalledBytes} bytes`);
    assert.ok(readerBytes >= SENT, `the reading page got ${readerBytes} of ${SENT} bytes`);
    assert.equal(reader.destroyed, false);
    reader.destroy();
  } finally {
    await server.close();
  }
});

test('the lesson starts when the first page arrives, not when the server does', async () => {
  const server = await preview(path.join(examples, 'first-lesson.xml'));
  // Longer than the greeting's display time and its sound together.
  await new Promise((resolve) => setTimeout(resolve, 4500));
  const { page, errors } = await openPage(suite.browser, server.url);
  await shown(page, '#stage .at-center[data-act="t_hello"]', 'Hello! Welcome to your first lesson.');
  assert.equal(await page.textContent('#strip-text'), 'action 1 of 4');
  // The greeting's display time runs from now: its sound comes after it, from its start.
  await page.waitForSelector('#flow [data-act="s_hello"].playing', { timeout: 15000 });
  await waiting(page, 'next');
  // A second page sees the lesson where it is; it does not start again.
  const { page: second } = await openPage(suite.browser, server.url);
  await waiting(second, 'next');
  assert.equal(await second.textContent('#strip-text'), 'action 1 of 4 (ended)');
  assert.deepEqual(errors, []);
  await second.close();
  await page.close();
});
