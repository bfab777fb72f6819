// The preview's web server: one page and its modules, the media files the lesson's cast
// names, an event stream with the lesson's view and a command entry. Only for this machine:
// bound to 127.0.0.1, every request needs the run's token, the peer and the Host header are
// checked, and only media the lesson names are served, streamed from their opened files.
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const parseRange = require('range-parser');
const { openMedia } = require('./media.js');

const PAGE_DIR = path.join(__dirname, 'page');
const PAGE_FILES = ['index.html', 'main.js', 'stage.js', 'map.js', 'style.css'];
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.gif': 'image/gif',
  '.webp': 'image/webp',
  '.bmp': 'image/bmp',
  '.wav': 'audio/wav',
  '.mp3': 'audio/mpeg',
  '.ogg': 'audio/ogg',
  '.mp4': 'video/mp4',
  '.webm': 'video/webm',
  '.txt': 'text/plain; charset=utf-8',
};
const PAGE_POLICY = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; " +
  "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
// Lesson files are shown by the page, never run: an SVG's scripts stay off even when opened directly.
const FILE_POLICY = "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; sandbox";
const MAX_COMMAND_BYTES = 4096;
// The page takes a stream that has been silent for a few of these as lost.
const PING_MS = 2000;
// A page that stops reading its event stream is dropped once this much waits for it.
const MAX_STREAM_BACKLOG = 1 << 20;
// Media files are sent in pieces of this size, each once the one before has gone.
const CHUNK_BYTES = 64 * 1024;

const LOOPBACK = new Set(['127.0.0.1', '::ffff:127.0.0.1']);

// Starts the server; resolves to { url, port, close() } once it listens. Options:
// session (a LessonSession: its view, map and media), port (0: any free one),
// closeAfterMs (how long after the last page has gone the server stops; onIdle is called
// then), openWithinMs (how long it waits for a first page, 0 for ever; onUnopened is called
// then), maxStreamBacklog (bytes an event stream may leave unread before it is dropped).
async function startServer({
  session, port = 0, closeAfterMs = 5000, onIdle, openWithinMs = 0, onUnopened, maxStreamBacklog = MAX_STREAM_BACKLOG,
}) {
  const token = crypto.randomBytes(24).toString('base64url');
  const prefix = `/${token}/`;
  const page = new Map(PAGE_FILES.map((name) => [name, fs.readFileSync(path.join(PAGE_DIR, name))]));
  const streams = new Set();
  let idleTimer = null;
  let unopenedTimer = null;
  let hosts = null;

  const send = (res, status, text, headers = {}) => {
    res.writeHead(status, { 'content-type': 'text/plain; charset=utf-8', 'cache-control': 'no-store', ...headers });
    res.end(text === undefined ? '' : `${text}\n`);
  };
  const common = { 'x-content-type-options': 'nosniff', 'referrer-policy': 'no-referrer', 'cache-control': 'no-store' };

  // A stream whose page does not read is dropped rather than buffered without end.
  const write = (res, text) => {
    if (res.writableLength > maxStreamBacklog) {
      streams.delete(res);
      res.destroy();
      return;
    }
    res.write(text);
  };
  const broadcast = (event, data) => {
    const text = `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`;
    for (const res of streams) write(res, text);
  };
  const onView = (view) => broadcast('view', view);
  const onSound = (sound) => broadcast('sound', sound);
  const onMap = (map) => broadcast('map', map);
  session.on('view', onView);
  session.on('sound', onSound);
  session.on('map', onMap);

  const openStream = (req, res) => {
    res.writeHead(200, { ...common, 'content-type': 'text/event-stream; charset=utf-8', connection: 'keep-alive' });
    // The lesson starts when its first page arrives, so that nothing has gone by unseen.
    session.arrive();
    res.write(`retry: 1000\nevent: map\ndata: ${JSON.stringify(session.map)}\n\n`);
    res.write(`event: view\ndata: ${JSON.stringify(session.snapshot())}\n\n`);
    streams.add(res);
    clearTimeout(idleTimer);
    clearTimeout(unopenedTimer);
    const ping = setInterval(() => write(res, 'event: ping\ndata: \n\n'), PING_MS);
    res.on('close', () => {
      clearInterval(ping);
      streams.delete(res);
      if (streams.size === 0) {
        clearTimeout(idleTimer);
        idleTimer = setTimeout(() => {
          if (streams.size === 0 && onIdle) onIdle();
        }, longestWait(closeAfterMs));
      }
    });
  };

  const runCommand = (req, res) => {
    const type = String(req.headers['content-type'] || '').split(';')[0].trim();
    if (type !== 'application/json') return send(res, 415, 'commands are JSON');
    const origin = req.headers.origin;
    if (origin !== undefined && !hosts.has(origin.replace(/^http:\/\//, ''))) return send(res, 403, 'forbidden');
    let size = 0;
    const chunks = [];
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_COMMAND_BYTES) {
        send(res, 413, 'too large');
        req.destroy();
      } else {
        chunks.push(chunk);
      }
    });
    req.on('end', () => {
      if (size > MAX_COMMAND_BYTES) return;
      let body;
      try {
        body = JSON.parse(Buffer.concat(chunks).toString('utf8'));
      } catch {
        return send(res, 400, 'not JSON');
      }
      if (!body || typeof body.command !== 'string') return send(res, 400, 'no command');
      if (!session.command(body.command, body.text)) return send(res, 400, 'unknown command');
      return send(res, 204);
    });
  };

  // A media file the lesson's cast names, streamed from its opened descriptor, with ranges.
  const serveMedia = async (req, res, rest) => {
    let name;
    try {
      name = decodeURIComponent(rest);
    } catch {
      return send(res, 400, 'bad path');
    }
    if (!session.isMedia(name)) return send(res, 404, 'not found');
    const opened = await openMedia(session.lessonPath, name);
    if (!opened.handle) return send(res, opened.status, 'not found');
    const { handle, size } = opened;
    const headers = {
      ...common,
      'content-type': TYPES[path.extname(opened.file).toLowerCase()] || 'application/octet-stream',
      'content-security-policy': FILE_POLICY,
      'accept-ranges': 'bytes',
    };
    let start = 0;
    let end = size - 1;
    let status = 200;
    const range = size > 0 ? byteRange(req.headers.range, size) : null;
    if (range === 'unsatisfiable') {
      await handle.close();
      return send(res, 416, 'range not satisfiable', { 'content-range': `bytes */${size}` });
    }
    if (range !== null) {
      ({ start, end } = range);
      status = 206;
      headers['content-range'] = `bytes ${start}-${end}/${size}`;
    }
    headers['content-length'] = String(size === 0 ? 0 : end - start + 1);
    res.writeHead(status, headers);
    if (req.method === 'HEAD' || size === 0) {
      await handle.close();
      return res.end();
    }
    const stream = handle.createReadStream({ start, end, highWaterMark: CHUNK_BYTES });
    stream.on('error', () => res.destroy());
    res.on('close', () => stream.destroy());
    return stream.pipe(res);
  };

  const handle = (req, res) => {
    // The socket check holds even if the server were bound wider by mistake; the Host
    // check keeps out pages of other sites that rebind their name to 127.0.0.1.
    if (!LOOPBACK.has(req.socket.remoteAddress) || !hosts.has(String(req.headers.host || '').toLowerCase())) {
      return send(res, 403, 'forbidden');
    }
    const target = String(req.url || '');
    const pathname = target.split('?')[0];
    const slash = pathname.indexOf('/', 1);
    if (slash < 0 || !sameToken(pathname.slice(1, slash), token)) return send(res, 403, 'forbidden');
    const rest = pathname.slice(prefix.length);
    if (rest === 'command') return req.method === 'POST' ? runCommand(req, res) : send(res, 405, 'POST only');
    if (req.method !== 'GET' && req.method !== 'HEAD') return send(res, 405, 'GET only');
    if (rest === 'events') return req.method === 'GET' ? openStream(req, res) : send(res, 405, 'GET only');
    if (rest === '' || rest.startsWith('app/')) {
      const name = rest === '' ? 'index.html' : rest.slice(4);
      const bytes = page.get(name);
      if (!bytes) return send(res, 404, 'not found');
      res.writeHead(200, {
        ...common,
        'content-type': TYPES[path.extname(name)],
        'content-security-policy': PAGE_POLICY,
      });
      return res.end(bytes);
    }
    if (rest.startsWith('lesson/')) return serveMedia(req, res, rest.slice(7));
    return send(res, 404, 'not found');
  };

  const server = http.createServer(async (req, res) => {
    try {
      await handle(req, res);
    } catch (error) {
      if (!res.headersSent) send(res, 500, 'internal error');
      else res.destroy();
      console.error(`lesson-preview: ${error.stack}`);
    }
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  const actual = server.address().port;
  hosts = new Set([`127.0.0.1:${actual}`, `localhost:${actual}`]);
  if (openWithinMs > 0) {
    unopenedTimer = setTimeout(() => {
      if (onUnopened) onUnopened();
    }, longestWait(openWithinMs));
  }
  return {
    url: `http://127.0.0.1:${actual}${prefix}`,
    port: actual,
    token,
    close() {
      clearTimeout(idleTimer);
      clearTimeout(unopenedTimer);
      session.off('view', onView);
      session.off('sound', onSound);
      session.off('map', onMap);
      for (const res of streams) res.end();
      streams.clear();
      server.closeAllConnections();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

// The part of a file of `size` bytes (above 0) a Range header asks for, read as HTTP's
// semantics say: null for the whole file (no header, a unit other than bytes, a header that
// is not a valid byte range, several ranges that do not make one), 'unsatisfiable' when no
// range starts inside the file, else { start, end }. A suffix longer than the file is the
// whole file.
function byteRange(header, size) {
  if (header === undefined) return null;
  const text = String(header);
  const at = text.indexOf('=');
  if (at < 0 || text.slice(0, at).trim().toLowerCase() !== 'bytes') return null;
  const specs = text.slice(at + 1).split(',').map((spec) => spec.trim()).filter((spec) => spec !== '');
  if (specs.length === 0) return null;
  for (const spec of specs) {
    const parts = /^(?:(\d+)-(\d*)|-(\d+))$/.exec(spec);
    if (!parts || (parts[1] !== undefined && parts[2] !== '' && Number(parts[2]) < Number(parts[1]))) return null;
  }
  const whole = specs.map((spec) => (spec.startsWith('-') && Number(spec.slice(1)) > size ? '0-' : spec));
  const ranges = parseRange(size, `bytes=${whole.join(',')}`, { combine: true });
  if (ranges === -1) return 'unsatisfiable';
  return Array.isArray(ranges) && ranges.length === 1 ? ranges[0] : null;
}

// setTimeout takes a longer wait than about 24.8 days for no wait at all.
function longestWait(ms) {
  return Math.min(ms, 2 ** 31 - 1);
}

function sameToken(given, token) {
  const a = Buffer.from(given);
  const b = Buffer.from(token);
  return a.length === b.length && crypto.timingSafeEqual(a, b);
}

module.exports = { startServer };
