// The language server's reading of its input: frames of "Content-Length: N" headers and N
// bytes of JSON. A frame whose header is malformed (no length, a length that is not a
// number) or whose body is too large or not JSON is skipped with a logged message, and
// reading goes on at the next header, so one bad frame never leaves the server deaf. And
// the order of a session's messages the protocol asks for.
'use strict';
const { AbstractMessageReader, ErrorCodes } = require('vscode-languageserver/node');

// Longest header block read; a body larger than MAX_BODY is skipped as it comes, never kept.
const MAX_HEADER = 8192;
const MAX_BODY = 256 * 1024 * 1024;
const HEADERS_END = Buffer.from('\r\n\r\n');
const LENGTH_HEADER = /^content-length$/i;

class FrameReader extends AbstractMessageReader {
  // `log(text)` is told of every frame skipped.
  constructor(readable, log, maxBody = MAX_BODY) {
    super();
    this.readable = readable;
    this.log = log;
    this.maxBody = maxBody;
    this.head = Buffer.alloc(0); // bytes of headers not yet complete
    this.body = null; // { length, chunks, have } while a body is read
    this.skip = 0; // bytes of an oversized body still to drop
    this.seeking = false; // after a bad header: looking for the next Content-Length header
  }

  listen(callback) {
    this.callback = callback;
    const data = (chunk) => this.feed(chunk);
    this.readable.on('data', data);
    this.readable.on('error', (error) => this.fireError(error));
    this.readable.on('close', () => this.fireClose());
    this.readable.on('end', () => this.fireClose());
    return { dispose: () => this.readable.off('data', data) };
  }

  feed(chunk) {
    let at = 0;
    while (at < chunk.length) {
      if (this.skip > 0) {
        const n = Math.min(this.skip, chunk.length - at);
        this.skip -= n;
        at += n;
      } else if (this.body) {
        const n = Math.min(this.body.length - this.body.have, chunk.length - at);
        this.body.chunks.push(chunk.subarray(at, at + n));
        this.body.have += n;
        at += n;
        if (this.body.have === this.body.length) {
          const bytes = Buffer.concat(this.body.chunks);
          this.body = null;
          this.deliver(bytes);
        }
      } else {
        this.head = this.head.length === 0 ? chunk.subarray(at) : Buffer.concat([this.head, chunk.subarray(at)]);
        at = chunk.length;
        const rest = this.readHeaders();
        if (rest) {
          chunk = rest;
          at = 0;
        }
      }
    }
  }

  // Reads the headers held, and answers what follows them (or null when more must come).
  readHeaders() {
    for (;;) {
      if (this.seeking && !this.seekLengthHeader()) return null;
      const end = this.head.indexOf(HEADERS_END);
      if (end < 0) {
        if (this.head.length <= MAX_HEADER) return null;
        this.head = this.head.subarray(1);
        this.malformed(`a header of more than ${MAX_HEADER} bytes`);
        continue;
      }
      const lines = this.head.subarray(0, end).toString('latin1').split('\r\n');
      const rest = this.head.subarray(end + HEADERS_END.length);
      let length = null;
      let problem = null;
      for (const line of lines) {
        const colon = line.indexOf(':');
        if (colon <= 0) {
          problem = `a header line without a name (${JSON.stringify(line.slice(0, 80))})`;
          break;
        }
        if (LENGTH_HEADER.test(line.slice(0, colon).trim())) {
          const value = line.slice(colon + 1).trim();
          if (!/^[0-9]{1,15}$/.test(value)) {
            problem = `a Content-Length that is not a number of bytes (${JSON.stringify(value.slice(0, 40))})`;
            break;
          }
          length = Number(value);
        }
      }
      if (!problem && length === null) problem = 'a frame without a Content-Length';
      if (problem) {
        // Read on from just after where the bad header began: the next frame may have come
        // in its place (a header cut short runs into the next one).
        this.head = this.head.subarray(1);
        this.malformed(problem);
        continue;
      }
      this.head = Buffer.alloc(0);
      if (length > this.maxBody) {
        this.log(`skipped a message of ${length} bytes: more than the ${this.maxBody} bytes the server reads`);
        this.skip = length;
      } else if (length === 0) {
        this.deliver(Buffer.alloc(0));
        this.head = rest;
        continue;
      } else {
        this.body = { length, chunks: [], have: 0 };
      }
      return rest;
    }
  }

  malformed(problem) {
    this.log(`skipped ${problem}; reading on at the next Content-Length header`);
    this.seeking = true;
  }

  // Drops what is held up to the next Content-Length header (frames follow one another
  // with nothing between them): true when one was found (it then starts `head`).
  seekLengthHeader() {
    const text = this.head.toString('latin1');
    const found = /content-length[ \t]*:/i.exec(text);
    if (!found) {
      // Keep a tail that may be the header's start.
      this.head = this.head.subarray(Math.max(0, this.head.length - 15));
      return false;
    }
    this.head = this.head.subarray(found.index);
    this.seeking = false;
    return true;
  }

  deliver(bytes) {
    let message;
    try {
      message = JSON.parse(bytes.toString('utf8'));
    } catch (error) {
      this.log(`skipped a message that is not JSON (${error.message})`);
      return;
    }
    if (message === null || typeof message !== 'object' || Array.isArray(message)) {
      this.log('skipped a message that is not a JSON object');
      return;
    }
    this.callback(message);
  }
}

// The protocol's order of a session: requests before initialize are refused as not
// initialized, requests after shutdown as invalid, and notifications then are dropped
// (exit excepted). Answers false for a message the connection must not see.
function sessionGate(reply, log) {
  let state = 'new';
  return (message) => {
    const request = message.id !== undefined && typeof message.method === 'string';
    const { method } = message;
    if (request) {
      if (state === 'new' && method !== 'initialize') {
        reply(message.id, ErrorCodes.ServerNotInitialized, `"${method}" before "initialize": the server is not initialized`);
        return false;
      }
      if (state !== 'new' && method === 'initialize') {
        reply(message.id, ErrorCodes.InvalidRequest, 'the server is initialized already');
        return false;
      }
      if (state === 'shut') {
        reply(message.id, ErrorCodes.InvalidRequest, `"${method}" after "shutdown": the server only waits for "exit"`);
        return false;
      }
      if (method === 'initialize') state = 'running';
      else if (method === 'shutdown') state = 'shut';
    } else if (typeof method === 'string' && method !== 'exit' && state !== 'running') {
      if (state === 'new') log(`dropped "${method}" before "initialize"`);
      return false;
    }
    return true;
  };
}

module.exports = { FrameReader, sessionGate, MAX_BODY };
