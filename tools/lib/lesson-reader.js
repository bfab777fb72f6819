// The one reader of a lesson for the tools: the engine's own loader (mirelo's ReadLesson)
// gives every element the parser delivered, with its place, the node the loader built
// from it, its attributes as the engine reads them, and where and why the load stops.
// Only what the engine cannot know is read here from the text: attributes as written.
'use strict';
const addons = require('../../index.js');

// The engine's element table, in its order, with the attributes each element's node
// reads; any other element is skipped with everything inside it, and any other attribute
// is ignored. tests/js/checker.test.js proves this equal to the engine's own table.
const ACT_ATTRIBUTES = ['id', 'position', 'x', 'y', 'width', 'height', 'operation', 'hiindex', 'block', 'align',
  'fontsize', 'fontname', 'interactive', 'playbutton', 'flashtype', 'playindex', 'duration', 'type', 'flashindex',
  'loop', 'count', 'maxcount'];
const MEDIA_ATTRIBUTES = ['id', 'src', 'text', 'role', 'file'];
const BRANCH_ATTRIBUTES = ['value'];
const ELEMENT_TABLE = new Map([
  ['document', ['version', 'type', 'scripttype']],
  ['cast', []],
  ['txt', MEDIA_ATTRIBUTES],
  ['wav', MEDIA_ATTRIBUTES],
  ['avi', MEDIA_ATTRIBUTES],
  ['img', MEDIA_ATTRIBUTES],
  ['scene', ACT_ATTRIBUTES],
  ['action', ACT_ATTRIBUTES],
  ['actionrandom', ['id', 'need', 'randomlist']],
  ['act', ACT_ATTRIBUTES],
  ['input', ['id', 'type', 'maxcount', 'voice', 'exercise', 'inputtime']],
  ['filled', []],
  ['switch', []],
  ['case', BRANCH_ATTRIBUTES],
  ['default', BRANCH_ATTRIBUTES],
  ['rewind', []],
  ['endinput', []],
  ['noinput', BRANCH_ATTRIBUTES],
  ['onmaxcount', BRANCH_ATTRIBUTES],
  ['ptgrade', ['ans', 'levelcount', 'grade']],
  ['control', []],
]);
const ELEMENTS = new Set(ELEMENT_TABLE.keys());
// The table's names of elements and attributes, to read a lesson's names as these very
// strings: names compared with the tools' own, and used as keys, are then one string.
const NAMES = new Map([...ELEMENTS].concat(...ELEMENT_TABLE.values()).map((name) => [name, name]));
const MEDIA = new Set(['txt', 'wav', 'avi', 'img']);
const BRANCHES = new Set(['case', 'default', 'noinput', 'onmaxcount']);
const MARKERS = new Set(['filled', 'control', 'rewind', 'endinput']);
// Elements nested deeper than this (the root is level 1) make the engine refuse the file.
const MAX_DEPTH = 256;
// The numbers ReadLesson gives per element, in this order.
const STRIDE = 11;

// TinyXML's error numbers, as what stopped the parser.
const STOP_REASONS = {
  1: 'an XML error',
  3: 'an element cannot be read',
  4: 'a "<" starts no element name',
  5: 'an element\'s content ends before its closing tag',
  6: 'an attribute cannot be read',
  7: 'an empty element cannot be read',
  8: 'closing tag',
  9: 'a "<!" or "<?" piece has no ">"',
  10: 'a comment is never closed',
  11: 'the XML declaration cannot be read',
  12: 'there is no element',
  14: 'a CDATA section is never closed',
};

// The children of every element that has none: most elements are leaves.
const NO_CHILDREN = Object.freeze([]);

// An element's attributes by name: no inherited names, and quick to make by the thousand.
function Attributes() {}
Attributes.prototype = Object.create(null);
// The attributes of every element that has none.
const NO_ATTRIBUTES = Object.freeze(new Attributes());

// One element of a reading, made by the object literal in fromReading: every element has
// the same fields in the same order there, so that the hundreds of thousands of a large
// lesson share one shape, and a literal lets V8 make them where long-lived objects go
// rather than copy each out of the young generation.
class Element {
  // After the name in the start tag, and whether it is in the element table: these follow
  // from the name and the start, so they are not kept.
  get nameEnd() {
    return this.start + 1 + this.name.length;
  }

  get known() {
    return ELEMENTS.has(this.name);
  }
}

function int32s(buffer) {
  if (buffer.byteOffset % 4 === 0) return new Int32Array(buffer.buffer, buffer.byteOffset, buffer.length >> 2);
  return new Int32Array(new Uint8Array(buffer).buffer);
}

// Offsets of the first character of every line; CR LF, CR and LF each end a line, as for
// the engine's parser and for editors.
function lineStarts(text) {
  const starts = [0];
  if (text.indexOf('\r') < 0) {
    for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) starts.push(i + 1);
    return starts;
  }
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 10) starts.push(i + 1);
    else if (c === 13) {
      if (text.charCodeAt(i + 1) === 10) i += 1;
      starts.push(i + 1);
    }
  }
  return starts;
}

// Line (1-based) and column (0-based, in UTF-16 code units) of an offset.
function positionIn(starts, offset) {
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= offset) lo = mid;
    else hi = mid - 1;
  }
  return { line: lo + 1, column: offset - starts[lo] };
}

// Numbers the elements read again from `base` on, as the loader numbers nodes: an element
// of the table whose parent is a node (or that has none); the rest are no nodes. Answers
// the nodes, in order.
function numberRead(added, base) {
  const nodes = [];
  for (const e of added) {
    if (e.known && (e.parent === null || e.parent.node >= 0)) {
      e.node = base + nodes.length;
      nodes.push(e);
    } else {
      e.node = -1;
      e.type = 0;
    }
  }
  return nodes;
}

// Puts an element read again in a fragment where it stands in the whole text: `offset`
// characters on and `levels` deeper, with its line and column there.
function placeRead(e, offset, levels, starts) {
  e.start += offset;
  if (e.openEnd >= 0) e.openEnd += offset;
  if (e.end !== null) e.end += offset;
  const pos = positionIn(starts, e.start);
  e.line = pos.line;
  e.column = pos.column;
  e.depth += levels;
}

// Whether a reading of a large text hands the engine's memory back to the system before
// its elements are made: the parser's tree is many times the text, and the C allocator
// would keep it all for the next reading. Worth its milliseconds in a reader that runs for
// hours (the language server), not in a one-off check.
let releasing = false;
const RELEASE_FROM = 1 << 20;
function releaseMemoryAfterReading(on) {
  releasing = Boolean(on);
}

// The lesson as the engine reads `input` (a text; the engine's ends at its first zero
// character). Returns {
//   text: the text read,
//   root: the first element, or null,
//   elements: every element the parser delivered, in document order,
//   error: null, or where the parser stopped: { line, column, offset, reason, message, id,
//          open } (open: the innermost element left open there, if any; reason 'unclosed
//          tag' when the text ends inside an element, 'unexpected close tag </name>' for
//          a closing tag that closes no open element by its exact name),
//   warnings: [] (what the engine reads past is for the checker to say),
//   depth: the deepest element level (the root is 1),
//   refused: null, or why the engine loads nothing: { code, message, line } with code
//            'not-xml', 'not-document', 'too-deep', 'unreadable' or 'no-memory',
//   nodes: the elements the engine builds into nodes, in its numbering (the root is 0),
//   engine: { result (what Load answers), actions (this load's draw), inputs, nodeCount,
//             leastActions, mostActions (over every draw), groups: [{ element, least, most }] },
//   position(offset): { line, column },
// }. An element is { name, attributes (value by name, as the engine reads it), line,
// column, start, nameEnd, openEnd (after its start tag, or -1), end (after its closing
// tag; null when the file stops before it), selfClosing, parent, children, depth, known
// (in the element table), node (its number, or -1 when the engine builds none), type (its
// node type, or 0) }, an Element (nameEnd and known read through getters); rangesOf(lesson,
// element) gives its attributes as written.
function readLesson(input, path) {
  const zero = input.indexOf('\0');
  const text = zero >= 0 ? input.slice(0, zero) : input;
  const release = releasing && text.length >= RELEASE_FROM;
  const read = path !== undefined ? addons.mirelo.ReadLesson(path, true, release) : addons.mirelo.ReadLesson(text, false, release);
  return fromReading(read, text);
}

function fromReading(read, text) {
  const numbers = int32s(read.elements);
  const names = read.names.split('\0').map((name) => NAMES.get(name) || name);
  const attributeNames = int32s(read.attributeNames);
  // The values in one text, each ended by a zero: each taken out as its element is made,
  // with no list of them all (a split's list held them all young until the last).
  const { values } = read;
  let valueAt = 0;
  const starts = lineStarts(text);
  const position = (offset) => positionIn(starts, offset);
  const count = numbers.length / STRIDE;
  // Each element's children, counted first so that every list is made at its size: lists
  // grown one push at a time keep room for more, most of it never used.
  const left = new Int32Array(count);
  for (let i = 0; i < numbers.length; i += STRIDE) if (numbers[i] >= 0) left[numbers[i]] += 1;
  const elements = [];
  const nodes = [];
  let root = null;
  let depth = 0;
  let a = 0;
  for (let i = 0, index = 0; i < numbers.length; i += STRIDE, index++) {
    const name = names[numbers[i + 10]];
    const parentIndex = numbers[i];
    const parent = parentIndex >= 0 ? elements[parentIndex] : null;
    let attributes = NO_ATTRIBUTES;
    let n = numbers[i + 9];
    if (n > 0) {
      attributes = new Attributes();
      for (; n > 0; n--, a++) {
        const valueEnd = values.indexOf('\0', valueAt);
        attributes[names[attributeNames[a]]] = valueEnd < 0 ? values.slice(valueAt) : values.slice(valueAt, valueEnd);
        valueAt = valueEnd + 1;
      }
    }
    const openEnd = numbers[i + 5];
    const end = numbers[i + 6];
    const element = {
      __proto__: Element.prototype,
      name,
      attributes,
      line: numbers[i + 7],
      column: numbers[i + 8],
      start: numbers[i + 4],
      openEnd,
      end: end >= 0 ? end : null,
      selfClosing: openEnd >= 0 && openEnd === end && text.charCodeAt(openEnd - 2) === 47,
      parent,
      children: NO_CHILDREN,
      depth: numbers[i + 1],
      node: numbers[i + 2],
      type: numbers[i + 3],
    };
    if (left[index] > 0) element.children = new Array(left[index]);
    if (parent) {
      const { children } = parent;
      children[children.length - left[parentIndex]] = element;
      left[parentIndex] -= 1;
    }
    else if (!root) root = element;
    if (element.depth > depth) depth = element.depth;
    elements.push(element);
    if (element.node >= 0) nodes.push(element);
  }
  const groupNumbers = int32s(read.groups);
  const groups = [];
  for (let i = 0; i < groupNumbers.length; i += 3) {
    groups.push({ element: elements[groupNumbers[i]], least: groupNumbers[i + 1], most: groupNumbers[i + 2] });
  }
  const error = read.stop ? stopOf(read.stop, text, starts, elements) : null;
  const lesson = {
    text, root, elements, error, warnings: [], depth: Math.max(depth, read.deepest), refused: null, nodes, position, starts,
    engine: {
      result: read.result, actions: read.actions, inputs: read.inputs, nodeCount: read.nodes,
      leastActions: read.leastActions, mostActions: read.mostActions, groups,
    },
  };
  if (read.result !== 0) lesson.refused = refusalOf(read, lesson);
  return lesson;
}

// Where the parser stopped, and the innermost element open there.
function stopOf(stop, text, starts, elements) {
  let offset = stop.offset >= 0 ? stop.offset : text.length;
  let { line, column } = stop;
  // The parser stops on a closing tag after the part of it that matched the open name.
  const closingAt = stop.id === 8 ? text.lastIndexOf('</', offset) : -1;
  if (closingAt >= 0 && !/[<>]/.test(text.slice(closingAt + 2, offset))) {
    offset = closingAt;
    ({ line, column } = positionIn(starts, offset));
  }
  let open = null;
  for (const e of elements) {
    if (e.start < offset && (e.end === null || e.end > offset) && (!open || e.depth > open.depth)) open = e;
  }
  let reason = STOP_REASONS[stop.id] || stop.message;
  if (open && /^\s*$/.test(text.slice(offset))) {
    reason = 'unclosed tag';
  } else if (stop.id === 8) {
    const closing = /^<\/([^\s>]*)/.exec(text.slice(offset, offset + 256));
    reason = closing ? `unexpected close tag </${closing[1]}>` : 'a closing tag cannot be read';
  }
  return { line, column, offset, reason, message: stop.message, id: stop.id, open };
}

function refusalOf(read, lesson) {
  const { error } = lesson;
  switch (read.refusal) {
    case 'not-document': {
      const top = lesson.root;
      return { code: 'not-document', line: top ? top.line : 1, message: `the root element is <${top ? top.name : ''}>, not <document>` };
    }
    case 'too-deep': {
      const offset = read.refusalOffset;
      const name = offset >= 0 ? (/^<\s*([^\s/>]*)/.exec(lesson.text.slice(offset, offset + 256)) || ['', ''])[1] : '';
      // The levels are counted past the point where the parser would stop.
      const past = error && error.offset < offset
        ? `, counted past line ${error.line}, where the parser stops (${error.reason}) before reaching it` : '';
      return {
        code: 'too-deep', line: read.refusalLine,
        message: `elements nest deeper than the engine's limit of ${MAX_DEPTH} levels (<${name}> on line ${read.refusalLine} ` +
          `is level ${MAX_DEPTH + 1}; the deepest is ${read.deepest}${past})`,
      };
    }
    case 'unreadable':
      return { code: 'unreadable', line: 1, message: 'the file cannot be read' };
    case 'no-memory':
      return { code: 'no-memory', line: 1, message: 'the engine ran out of memory reading it' };
    default: {
      const why = markupBeforeRoot(lesson.text, lesson.starts);
      if (why) return { code: 'not-xml', line: why.line, detail: why.detail, message: `not XML the engine reads (line ${why.line}: ${why.detail})` };
      // A text the parser ran to its end without an element: the text that is no markup.
      if (error && error.id === 12) {
        const at = textBeforeRoot(lesson.text);
        if (at < lesson.text.length) Object.assign(error, positionIn(lesson.starts, at), { offset: at });
      }
      return {
        code: 'not-xml', line: error ? error.line : 1,
        message: error ? `not XML (line ${error.line}: ${error.reason})` : 'no root element',
      };
    }
  }
}

// The offset of the first text outside markup before the root element.
function textBeforeRoot(text) {
  const markup = /\s+|<\?[^>]*>|<!--[^]*?-->|<![^>]*>|\uFEFF/y;
  let i = 0;
  while (i < text.length) {
    markup.lastIndex = i;
    if (!markup.test(text)) break;
    i = markup.lastIndex;
  }
  return i;
}

// Why markup before the first element leaves the engine with no element at all, where
// it can tell: { line, detail } or null.
function markupBeforeRoot(text, starts) {
  const lineOf = (offset) => positionIn(starts, offset).line;
  const subset = /<!DOCTYPE[^>[]*\[/i.exec(text);
  const firstElement = /<[A-Za-z_]/.exec(text);
  if (subset && (!firstElement || subset.index < firstElement.index || text.indexOf(']', subset.index) > firstElement.index)) {
    return {
      line: lineOf(subset.index),
      detail: 'the DOCTYPE has an internal subset ("[...]"): the engine\'s parser ends the DOCTYPE at its first ">" and reads no element after it',
    };
  }
  const declaration = /^\s*<\?xml\b([^>]*)>/i.exec(text.replace(/^\uFEFF/, ''));
  if (declaration && /(?:^|\s)(?:version|encoding|standalone)\s*(?:\?|$|\s+(?!=))/i.test(declaration[1])) {
    return {
      line: lineOf(text.indexOf('<')),
      detail: 'an attribute of the XML declaration has no value: the engine\'s parser stops there and reads no element',
    };
  }
  return null;
}

// The lesson read from `text`, which is `previous.text` with the characters from `start`
// to `end` replaced by `inserted` ones. When the change lies inside one closed element of
// a well-formed lesson, only that element is read again (or, when the change lies between
// its children, only the text between them), and the rest is moved along; otherwise the
// whole text is read. The result is what readLesson(text) gives (the elements outside
// the change are the previous ones, moved: `previous` is used up). When the parser stops
// in what is read again, the elements before it are the previous ones and `previous`
// lasts: the result's undo() gives it back as it was. With `options.stopped` (the text is
// expected to stop where it first differs, as the one before it did), a change over much
// of the text is read from where it starts, if the parser stops there.
function updateLesson(previous, text, start, end, inserted, options) {
  if (!previous || previous.error || previous.refused || !previous.root || text.indexOf('\0') >= 0) {
    return readLesson(text);
  }
  // The innermost element that holds the change, its tags' first and last characters
  // untouched.
  let target = null;
  let level = previous.root.children;
  for (;;) {
    const inside = childHolding(level, start, end);
    if (!inside) break;
    target = inside;
    level = inside.children;
  }
  // A text expected to stop where it first differs is read from there, when what holds
  // the whole change is much of the text.
  if (options && options.stopped && (!target || (target.end - target.start) * 8 > text.length)) {
    const read = stoppedFrom(previous, text, start);
    if (read) return read;
  }
  const delta = inserted - (end - start);
  const between = target ? betweenChildren(previous.text, target, start, end) : null;
  if (between) {
    // Only the text between two children is read again, inside a copy of its parent's tags.
    const { from, to, index } = between;
    const open = `<${target.name}>`;
    const fragment = readFragment(text, `${open}${text.slice(from, to + delta)}</${target.name}>`, target.name === 'document',
      previous.root.start);
    const top = fragment && fragment.root;
    if (fragment && fragment.error) {
      // The parser stops in it: read on to the end of the text, as it would read it.
      return stoppedBetween(previous, text, target, index, from) || readLesson(text);
    }
    if (!fragment || !top || top.end !== to + delta - from + open.length * 2 + 1) return readLesson(text);
    const added = fragment.elements.slice(1);
    for (const e of top.children) e.parent = target;
    const at = index < target.children.length ? previous.elements.indexOf(target.children[index]) : subtreeEnd(previous.elements, target);
    return splice(previous, text, {
      holder: target, added, offset: from - open.length, depth: target.depth - 1, children: top.children, index, removed: 0,
      elementsFrom: at, elementsTo: at, delta,
    });
  }
  if (!target) return readLesson(text);
  const from = target.start;
  const fragment = readFragment(text, text.slice(from, target.end + delta), false, previous.root.start);
  const top = fragment && fragment.root;
  if (fragment && fragment.error) {
    // The parser stops in it: read on to the end of the text, as it would read it.
    return stoppedIn(previous, text, target) || readLesson(text);
  }
  if (!fragment || !top || top.end !== target.end + delta - from) return readLesson(text);
  top.parent = target.parent;
  const first = previous.elements.indexOf(target);
  return splice(previous, text, {
    holder: target.parent, added: fragment.elements, offset: from, depth: target.depth - 1, children: [top],
    index: target.parent.children.indexOf(target), removed: 1,
    elementsFrom: first, elementsTo: subtreeEnd(previous.elements, target), delta,
  });
}

// The reading of a text the parser stops in after `start` (the text before it is the
// previous one's), read from the innermost element or gap between children there, on to
// the text's end; null when the parser does not stop before that element or gap ends.
function stoppedFrom(previous, text, start) {
  let holder = previous.root;
  if (!(holder.start < start && start < holder.end)) return null;
  for (;;) {
    if (start < holder.openEnd) return holder.parent ? stoppedIn(previous, text, holder) : null;
    const { children } = holder;
    let lo = 0;
    let hi = children.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (children[mid].end <= start) lo = mid + 1;
      else hi = mid;
    }
    const child = children[lo];
    if (child && child.start < start) {
      holder = child;
      continue;
    }
    return stoppedBetween(previous, text, holder, lo, lo > 0 ? children[lo - 1].end : holder.openEnd);
  }
}

// `element`, and all after it, read again from its start tag on.
function stoppedIn(previous, text, element) {
  const from = element.start;
  const rest = readFragment(text, text.slice(from), false, previous.root.start);
  if (!rest || !rest.root || !rest.error) return null;
  return stopped(previous, text, {
    holder: element.parent, fragment: rest, offset: from, depth: element.depth - 1, index: element.parent.children.indexOf(element),
    tops: [rest.root], elementsFrom: previous.elements.indexOf(element), length: text.length - from,
  });
}

// What follows `holder`'s child `index` (from `from` on) read again inside a copy of its tags.
function stoppedBetween(previous, text, holder, index, from) {
  const open = `<${holder.name}>`;
  const rest = readFragment(text, `${open}${text.slice(from)}</${holder.name}>`, holder.name === 'document', previous.root.start);
  if (!rest || !rest.root || !rest.error) return null;
  return stopped(previous, text, {
    holder, fragment: rest, offset: from - open.length, depth: holder.depth - 1, index, tops: rest.root.children,
    elementsFrom: null, length: open.length + text.length - from,
  });
}

// Revisions are never used twice, so that one taken back is not mistaken for another.
let revisions = 0;

// The reading of a text in which the parser stops inside the part read again (`fragment`,
// read at `offset` in the text, holding the change; `tops` its elements to stand at
// `index` among the holder's children): the elements before that part are what they were,
// the parser's stop is the part's, and nothing after it is read. `previous` stays usable:
// the reading's undo() gives it back its elements as they were (the new reading is then
// used up). Null when the parser does not stop there as it would in the whole text.
function stopped(previous, text, { holder, fragment, offset, depth: levels, index, tops, elementsFrom, length }) {
  const top = fragment.root;
  const stop = fragment.error;
  // The parser must stop inside the part as it stands in the text (not in the tags around
  // it), its top element still open there.
  if (top.end !== null || fragment.stopAt < 0 || fragment.stopAt >= length) return null;
  // An element left open nests what follows deeper as the engine's depth scan counts it
  // to the end of the text: near the limit, only a whole reading tells.
  if (previous.depth + fragment.depth + 1 > MAX_DEPTH) return null;
  const elements = previous.elements;
  const from = elementsFrom !== null ? elementsFrom
    : index < holder.children.length ? elements.indexOf(holder.children[index]) : subtreeEnd(elements, holder);
  const added = elementsFrom !== null ? fragment.elements : fragment.elements.slice(1);
  for (const e of tops) e.parent = holder;
  const starts = lineStarts(text);
  let base = 0;
  for (let i = from - 1; i >= 0; i--) {
    if (elements[i].node >= 0) {
      base = elements[i].node + 1;
      break;
    }
  }
  for (const e of added) placeRead(e, offset, levels, starts);
  const addedNodes = numberRead(added, base);
  // The holder and every element around it stay open at the stop, and hold nothing after it.
  const undo = [];
  const change = (e, key, value) => {
    undo.push([e, key, e[key]]);
    e[key] = value;
  };
  let child = null;
  for (let e = holder; e; child = e, e = e.parent) {
    const kept = e === holder ? e.children.slice(0, index).concat(tops) : e.children.slice(0, e.children.indexOf(child) + 1);
    change(e, 'children', kept.length > 0 ? kept : NO_CHILDREN);
    change(e, 'end', null);
    change(e, 'revision', ++revisions);
  }
  const all = elements.slice(0, from).concat(added);
  let depth = 0;
  for (const e of all) if (e.depth > depth) depth = e.depth;
  const nodes = previous.nodes.slice(0, base).concat(addedNodes);
  const shifted = fragment.stopAt + offset;
  const error = stopOf({ offset: shifted, ...positionIn(starts, shifted), id: stop.id, message: stop.message }, text, starts, all);
  const lesson = {
    text, root: previous.root, elements: all, error, warnings: [], depth, refused: null, nodes, position: (at) => positionIn(starts, at), starts,
  };
  // Without random groups the engine's counts follow from the nodes: every action outside
  // another is counted, with an input when one is its child; otherwise they come from a
  // whole reading, made when asked for.
  let engine = null;
  if (!nodes.some((e) => e.name === 'actionrandom')) {
    let actions = 0;
    let inputs = 0;
    for (const e of nodes) {
      if (e.name !== 'action') continue;
      let inside = false;
      for (let p = e.parent; p && !inside; p = p.parent) inside = p.name === 'action';
      if (inside) continue;
      actions += 1;
      if (e.children.some((c) => c.name === 'input' && c.node >= 0)) inputs += 1;
    }
    engine = { result: 0, actions, inputs, nodeCount: nodes.length, leastActions: actions, mostActions: actions, groups: [] };
  }
  Object.defineProperty(lesson, 'engine', { enumerable: true, get: () => (engine = engine || readLesson(text).engine) });
  Object.defineProperty(lesson, 'undo', {
    value: () => {
      for (let i = undo.length - 1; i >= 0; i--) undo[i][0][undo[i][1]] = undo[i][2];
      // What held the change is not what it was when last checked as it stands now.
      for (let e = holder; e; e = e.parent) e.revision = ++revisions;
    },
  });
  return lesson;
}

// The index after the last element of `element`'s subtree in document order.
function subtreeEnd(elements, element) {
  let after = elements.indexOf(element) + 1;
  while (after < elements.length && elements[after].start < element.end) after += 1;
  return after;
}

// When the change start..end lies in `element`'s content touching none of its children:
// { from, to, index }, the text between the neighbouring children (or its tags) and the
// index among its children where what is read from it goes; otherwise null.
function betweenChildren(oldText, element, start, end) {
  if (element.openEnd < 0 || start < element.openEnd || element.selfClosing) return null;
  const closing = oldText.lastIndexOf('</', element.end - 1);
  if (end > closing) return null;
  const { children } = element;
  let index = 0;
  while (index < children.length && children[index].end <= start) index += 1;
  if (index < children.length && children[index].start < end) return null;
  return {
    from: index > 0 ? children[index - 1].end : element.openEnd,
    to: index < children.length ? children[index].start : closing,
    index,
  };
}

// Puts what was read again in place of what it replaces, moves what follows, and
// numbers the nodes again.
function splice(previous, text, {
  holder, added, offset, depth, children, index, removed, elementsFrom, elementsTo, delta,
}) {
  const elements = previous.elements;
  const starts = lineStarts(text);
  // Node numbers: those before the change stay, what was read again is numbered after
  // them, and those after it move by the difference (what they are in is unchanged).
  let base = previous.nodes.length;
  for (let i = elementsFrom; i < elements.length; i++) {
    if (elements[i].node >= 0) {
      base = elements[i].node;
      break;
    }
  }
  let removedNodes = 0;
  for (let i = elementsFrom; i < elementsTo; i++) if (elements[i].node >= 0) removedNodes += 1;
  const addedNodes = numberRead(added, base);
  const shift = addedNodes.length - removedNodes;
  // Move what follows the change, and the ends of the elements around it.
  let lineIndex = -1;
  for (let i = elementsTo; i < elements.length; i++) {
    const e = elements[i];
    if (e.node >= 0) e.node += shift;
    e.start += delta;
    if (e.openEnd >= 0) e.openEnd += delta;
    if (e.end !== null) e.end += delta;
    if (lineIndex < 0) lineIndex = positionIn(starts, e.start).line - 1;
    while (lineIndex + 1 < starts.length && starts[lineIndex + 1] <= e.start) lineIndex += 1;
    e.line = lineIndex + 1;
    e.column = e.start - starts[lineIndex];
  }
  // What holds the change is the same element with other content: its revision says so.
  for (let e = holder; e; e = e.parent) {
    e.end += delta;
    e.revision = ++revisions;
  }
  for (const e of added) placeRead(e, offset, depth, starts);
  if (holder.children === NO_CHILDREN) holder.children = [];
  holder.children.splice(index, removed, ...children);
  const all = elements.slice(0, elementsFrom).concat(added, elements.slice(elementsTo));
  // The deepest level changes only with what was read again, unless what it replaced
  // reached it.
  let deepest = 0;
  let replacedDeepest = false;
  for (let i = elementsFrom; i < elementsTo && !replacedDeepest; i++) replacedDeepest = elements[i].depth >= previous.depth;
  if (replacedDeepest) {
    for (const e of all) if (e.depth > deepest) deepest = e.depth;
  } else {
    deepest = previous.depth;
    for (const e of added) if (e.depth > deepest) deepest = e.depth;
  }
  if (deepest > MAX_DEPTH) return readLesson(text);
  const lesson = {
    text, root: previous.root, elements: all, error: null, warnings: [], depth: deepest, refused: null, nodes: [],
    position: (at) => positionIn(starts, at), starts,
  };
  // The engine's counts come from a whole reading, made when asked for.
  let engine = null;
  Object.defineProperty(lesson, 'engine', { enumerable: true, get: () => (engine = engine || readLesson(text).engine) });
  lesson.nodes = previous.nodes.slice(0, base).concat(addedNodes, previous.nodes.slice(base + removedNodes));
  return lesson;
}

// Of elements in document order, the one whose text holds start..end with its first and
// last characters outside it.
function childHolding(level, start, end) {
  let lo = 0;
  let hi = level.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const e = level[mid];
    if (e.start >= start) hi = mid - 1;
    else if (e.end !== null && e.end <= end) lo = mid + 1;
    else return e.end !== null && e.start < start && end < e.end ? e : null;
  }
  return null;
}

// A piece of a lesson read by the engine as it reads it in place: inside a document root
// (itself when `isRoot`), after the lesson's own prolog (its declaration decides how the
// text is read; it ends at `rootAt` when given), with offsets and depths of the piece
// alone. Null when it is refused.
function readFragment(text, piece, isRoot, rootAt) {
  let prolog;
  if (rootAt !== undefined) {
    prolog = text.slice(0, rootAt);
  } else {
    const root = /<[A-Za-z_]/.exec(text.replace(/<[?!][^>]*>/g, (m) => ' '.repeat(m.length)));
    prolog = root ? text.slice(0, root.index) : '';
  }
  const open = isRoot ? '' : '<document>';
  const lesson = readLesson(`${prolog}${open}${piece}${isRoot ? '' : '</document>'}`);
  if (lesson.refused || !lesson.root) return null;
  const shift = prolog.length + open.length;
  const elements = isRoot ? lesson.elements : lesson.elements.slice(1);
  let depth = 0;
  for (const e of elements) {
    e.start -= shift;
    if (e.openEnd >= 0) e.openEnd -= shift;
    if (e.end !== null) e.end -= shift;
    if (!isRoot) {
      e.depth -= 1;
      if (e.parent === lesson.root) e.parent = null;
    }
    if (e.depth > depth) depth = e.depth;
  }
  const top = isRoot ? lesson.root : lesson.root.children[0] || null;
  // Anything but one element in the wrapper is not the piece read alone.
  if (!isRoot && lesson.root.children.length !== 1) return { root: null, elements, error: lesson.error, warnings: [], depth, stopAt: -1 };
  // Where the parser stopped, in the piece.
  const stopAt = lesson.error ? lesson.error.offset - shift : -1;
  return { root: top, elements, error: lesson.error, warnings: [], depth, stopAt };
}

// The attributes of a start tag as written, with their offsets: name, value (raw, quotes
// off), start/end of the whole attribute and of its value. `end` is where the tag ends
// (or where reading it stops). A value without quotes ends at a blank, "/", ">" or a
// quote, as for the engine.
const ATTRIBUTE = /([^\s=/>"']+)(?:\s*=\s*(?:"([^"]*)"?|'([^']*)'?|([^\s/>"']*)))?/g;
function attributeRanges(text, start, end) {
  const ranges = [];
  const nameEnd = start + 1 + /^[^\s/>]*/.exec(text.slice(start + 1, end))[0].length;
  ATTRIBUTE.lastIndex = 0;
  const tag = text.slice(nameEnd, end);
  let m;
  while ((m = ATTRIBUTE.exec(tag)) !== null) {
    const raw = m[2] !== undefined ? m[2] : m[3] !== undefined ? m[3] : m[4];
    const at = nameEnd + m.index;
    let valueStart = -1;
    if (raw !== undefined) {
      const eq = m[0].indexOf('=');
      valueStart = at + eq + 1 + /^\s*/.exec(m[0].slice(eq + 1))[0].length + (m[4] !== undefined ? 0 : 1);
    }
    ranges.push({
      name: m[1], raw: raw === undefined ? null : raw, start: at, end: at + m[0].length,
      valueStart, valueEnd: raw === undefined ? -1 : valueStart + raw.length,
    });
  }
  return ranges;
}

// Walks the element tree in document order: visitor.open(element) on each start tag
// (answer false to skip the element: what it holds and its close), visitor.close(element)
// on each closing tag the file has (none for elements the file leaves open). No recursion:
// a lesson may nest as deep as the engine allows and more.
function visit(lesson, visitor) {
  if (!lesson.root) return;
  // The open elements and the index of the next child of each: two lists rather than an
  // object an element.
  const open = [lesson.root];
  const next = [-1];
  while (open.length > 0) {
    const top = open.length - 1;
    const element = open[top];
    if (next[top] < 0) {
      next[top] = 0;
      if (visitor.open && visitor.open(element) === false) {
        open.pop();
        next.pop();
        continue;
      }
    }
    if (next[top] < element.children.length) {
      open.push(element.children[next[top]++]);
      next.push(-1);
      continue;
    }
    open.pop();
    next.pop();
    if (element.end !== null && visitor.close) visitor.close(element);
  }
}

// The first direct child of `element` named `name`, or null.
function childNamed(element, name) {
  return element ? element.children.find((c) => c.name === name) || null : null;
}

// The lesson's cast as the engine looks members up: the first <cast> directly under the
// root, and its first member of each id. Returns { cast, members: Map id -> element }.
function castOf(lesson) {
  const members = new Map();
  const cast = lesson.refused ? null : childNamed(lesson.root, 'cast');
  if (cast) {
    for (const child of cast.children) {
      if (MEDIA.has(child.name) && !members.has(child.attributes.id || '')) members.set(child.attributes.id || '', child);
    }
  }
  return { cast, members };
}

// The attributes of an element's start tag as written, with their offsets.
function rangesOf(lesson, element) {
  return attributeRanges(lesson.text, element.start, tagEndOf(element, lesson.text));
}

// Where an element's start tag ends in `text`, finished by the parser or not.
function tagEndOf(element, text) {
  return element.openEnd >= 0 ? element.openEnd : tagEnd(text, element.start);
}

// Where a start tag that the parser did not finish ends: its ">" or the next "<".
function tagEnd(text, start) {
  const re = /"[^"]*"?|'[^']*'?|[<>]/g;
  re.lastIndex = start + 1;
  let m;
  while ((m = re.exec(text)) !== null) {
    if (m[0] === '>') return m.index + 1;
    if (m[0] === '<') return m.index;
  }
  return text.length;
}

// The innermost element whose text (start tag to closing tag) holds `offset`.
function elementAt(lesson, offset) {
  let found = null;
  let level = lesson.root ? [lesson.root] : [];
  for (;;) {
    const inside = level.find((e) => e.start <= offset && offset < (e.end === null ? Infinity : e.end));
    if (!inside) return found;
    found = inside;
    level = inside.children;
  }
}

module.exports = {
  readLesson, releaseMemoryAfterReading, updateLesson, visit, childNamed, castOf, elementAt, attributeRanges, rangesOf, tagEnd, tagEndOf,
  ELEMENT_TABLE, ELEMENTS, MEDIA, BRANCHES, MARKERS,
};
