// The preview's web server: one page and its modules, the files of the lesson's own folder,
// an event stream with the lesson's view and a command entry. Only for this machine: bound
// to 127.0.0.1, every request needs the run's token, the peer and the Host header are
// checked, and no path leaves the lesson's folder (symbolic links included).
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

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
const KEEPALIVE_MS = 15000;

const LOOPBACK = new Set(['127.0.0.1', '::ffff:127.0.0.1']);

// Starts the server; resolves to { url, port, close() } once it listens. Options:
// session (a LessonSession), lessonDir, port (0: any free one), closeAfterMs (how long
// after the last page has gone the server stops; onIdle is called then).
async function startServer({ session, lessonDir, port = 0, closeAfterMs = 5000, onIdle }) {
  const token = crypto.randomBytes(24).toString('base64url');
  const prefix = `/${token}/`;
  const root = fs.realpathSync(lessonDir);
  const page = new Map(PAGE_FILES.map((name) => [name, fs.readFileSync(path.join(PAGE_DIR, name))]));
  const streams = new Set();
  let idleTimer = null;
  let hosts = null;

  const send = (res, status, text, headers = {}) => {
    res.writeHead(status, { 'content-type': 'text/plain; charset=utf-8', 'cache-control': 'no-store', ...headers });
    res.end(text === undefined ? '' : `${text}\n`);
  };
  const common = { 'x-content-type-options': 'nosniff', 'referrer-policy': 'no-referrer', 'cache-control': 'no-store' };

  const broadcast = (event, data) => {
    const text = `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`;
    for (const res of streams) res.write(text);
  };
  const onView = (view) => broadcast('view', view);
  const onSound = (sound) => broadcast('sound', sound);
  session.on('view', onView);
  session.on('sound', onSound);

  const openStream = (req, res) => {
    res.writeHead(200, { ...common, 'content-type': 'text/event-stream; charset=utf-8', connection: 'keep-alive' });
    res.write(`retry: 1000\nevent: map\ndata: ${JSON.stringify(session.map)}\n\n`);
    res.write(`event: view\ndata: ${JSON.stringify(session.snapshot())}\n\n`);
    streams.add(res);
    clearTimeout(idleTimer);
    const keepalive = setInterval(() => res.write(': keepalive\n\n'), KEEPALIVE_MS);
    req.on('close', () => {
      clearInterval(keepalive);
      streams.delete(res);
      if (streams.size === 0) {
        clearTimeout(idleTimer);
        idleTimer = setTimeout(() => {
          if (streams.size === 0 && onIdle) onIdle();
        }, closeAfterMs);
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

  const serveLessonFile = (res, rest) => {
    let relative;
    try {
      relative = decodeURIComponent(rest);
    } catch {
      return send(res, 400, 'bad path');
    }
    const parts = relative.split('/');
    if (relative.includes('\0') || path.isAbsolute(relative) || relative.includes('\\') ||
        parts.some((p) => p === '..' || p === '.' || p === '')) {
      return send(res, 403, 'only files of the lesson\'s folder are served');
    }
    if (parts.some((p) => p.startsWith('.'))) return send(res, 404, 'not found');
    let real;
    try {
      real = fs.realpathSync(path.join(root, relative));
    } catch {
      return send(res, 404, 'not found');
    }
    if (!real.startsWith(root.endsWith(path.sep) ? root : root + path.sep)) return send(res, 403, 'only files of the lesson\'s folder are served');
    let bytes;
    try {
      bytes = fs.readFileSync(real);
    } catch {
      return send(res, 404, 'not found');
    }
    const type = TYPES[path.extname(real).toLowerCase()] || 'application/octet-stream';
    res.writeHead(200, { ...common, 'content-type': type, 'content-security-policy': FILE_POLICY });
    return res.end(bytes);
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
    if (rest.startsWith('lesson/')) return serveLessonFile(res, rest.slice(7));
    return send(res, 404, 'not found');
  };

  const server = http.createServer((req, res) => {
    try {
      handle(req, res);
    } catch (error) {
      if (!res.headersSent) send(res, 500, 'internal error');
      console.error(`lesson-preview: ${error.stack}`);
    }
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  const actual = server.address().port;
  hosts = new Set([`127.0.0.1:${actual}`, `localhost:${actual}`]);
  return {
    url: `http://127.0.0.1:${actual}${prefix}`,
    port: actual,
    token,
    close() {
      clearTimeout(idleTimer);
      session.off('view', onView);
      session.off('sound', onSound);
      for (const res of streams) res.end();
      streams.clear();
      server.closeAllConnections();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

function sameToken(given, token) {
  const a = Buffer.from(given);
  const b = Buffer.from(token);
  return a.length === b.length && crypto.timingSafeEqual(a, b);
}

module.exports = { startServer };
