// The one reader of a lesson's XML for the tools: every element with its name, attributes,
// place in the text and children, and the engine's view of them (which elements its loader
// turns into nodes, in what order, how deep they nest, where a malformed file stops being
// read). The checker, make-sounds, the preview's lesson map and the language server all
// read lessons through it.
'use strict';
const { SaxesParser } = require('saxes');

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
const MEDIA = new Set(['txt', 'wav', 'avi', 'img']);
const BRANCHES = new Set(['case', 'default', 'noinput', 'onmaxcount']);
const MARKERS = new Set(['filled', 'control', 'rewind', 'endinput']);
// Elements nested deeper than this (the root is level 1) make the engine refuse the file.
const MAX_DEPTH = 256;

// XML errors after which the engine's parser gives up: it keeps what it read before them
// (an element whose start tag it was reading included). It reads past every other error
// that a strict parser reports (undefined entities, a bare "&", unquoted values, stray
// characters), as its own loader tests show.
const GIVES_UP = [/^unclosed tag/, /^unexpected close tag/, /^unmatched closing tag/, /^duplicate attribute/,
  /^disallowed character in attribute name/, /^disallowed character in closing tag/, /^attribute without value/,
  /^forward-slash in opening tag/, /^weird empty close tag/, /^unexpected end/];

class Stop extends Error {}

// An "&" that starts no reference the engine's parser knows stands for itself there; a
// strict parser would read on to the next ";". Such an "&" reaches the parser as this
// character (the same length, so offsets hold) and comes back as "&" in attribute values.
const BARE_AMPERSAND = /&(?!(?:amp|lt|gt|quot|apos);|#[0-9]+;|#x[0-9a-fA-F]+;)/g;
const STANDS_FOR_AMPERSAND = '\uE000';
const AMPERSAND_BACK = /\uE000/g;

function reasonOf(error) {
  return String(error.message).replace(/^(?:[^:]*:)?\d+:\d+: /, '').replace(/\.$/, '');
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

// The offset of the first text outside markup before the root element.
function textBeforeRoot(text) {
  const markup = /\s+|<\?[^]*?\?>|<!--[^]*?-->|<![^>]*>|\uFEFF/y;
  let i = 0;
  while (i < text.length) {
    markup.lastIndex = i;
    if (!markup.test(text)) break;
    i = markup.lastIndex;
  }
  return i;
}

// The name in the closing tag that ends just before `end`.
function closingName(text, end) {
  const from = text.lastIndexOf('</', end - 1);
  return /^<\/([^\s>]*)/.exec(text.slice(from, end))[1];
}

// The attributes of a start tag as written, with their offsets: name, value (raw, quotes
// off), start/end of the whole attribute and of its value. `end` is where the tag ends
// (or where reading it stops).
const ATTRIBUTE = /([^\s=/>"']+)(?:\s*=\s*(?:"([^"]*)"?|'([^']*)'?|([^\s/>]*)))?/g;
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

// Reads a lesson's text. Returns {
//   text: the text read (the engine's ends at its first zero byte),
//   root: the first element, or null,
//   elements: every element the parser began, in document order,
//   error: null, or the XML error at which the engine stops reading:
//          { line, column, offset, reason, open } (open: the element left open, if any),
//   warnings: XML errors the engine reads past: [{ line, column, offset, reason }],
//   depth: the deepest element level (the root is 1),
//   refused: null, or why the engine loads nothing: { code, message, line } with code
//            'not-xml', 'not-document' or 'too-deep',
//   nodes: the elements the engine builds into nodes, in its preorder (the root is 0),
//   position(offset): { line, column },
// }. An element is { name, attributes (value by name, entities resolved), line, column, start, nameEnd, openEnd, end (after its closing
// tag; null when the file stops before it), selfClosing, parent, children, depth, known
// (in the element table), node (its preorder index, or -1 when the engine builds none),
// and after updateLesson a revision, counting the changes read again inside it };
// rangesOf(lesson, element) gives its attributes as written, with their offsets.
function readLesson(input) {
  const zero = input.indexOf('\0');
  const text = zero >= 0 ? input.slice(0, zero) : input;
  const starts = lineStarts(text);
  const position = (offset) => positionIn(starts, offset);
  const elements = [];
  const warnings = [];
  const stack = [];
  let root = null;
  let rootClosed = false;
  let pending = null; // the element whose start tag is being read
  let error = null;
  let depth = 0;

  const at = (offset, reason, open) => Object.assign(position(offset), { offset, reason, open: open || null });
  let lineIndex = 0; // elements begin in document order: their lines only grow
  const begin = (tag, offset) => {
    const parent = stack.length > 0 ? stack[stack.length - 1] : null;
    while (lineIndex + 1 < starts.length && starts[lineIndex + 1] <= offset) lineIndex += 1;
    const pos = { line: lineIndex + 1, column: offset - starts[lineIndex] };
    let attributes = tag.attributes;
    if (bare) {
      attributes = Object.create(null);
      for (const name of Object.keys(tag.attributes)) attributes[name] = tag.attributes[name].replace(AMPERSAND_BACK, '&');
    }
    const element = {
      name: tag.name, attributes, line: pos.line, column: pos.column,
      start: offset, nameEnd: offset + 1 + tag.name.length, openEnd: -1, end: null, selfClosing: false,
      parent, children: [], depth: stack.length + 1, known: ELEMENTS.has(tag.name), node: -1,
    };
    if (parent) parent.children.push(element);
    else if (!root) root = element;
    elements.push(element);
    if (element.depth > depth) depth = element.depth;
    return element;
  };

  const parser = new SaxesParser();
  parser.on('opentagstart', (tag) => {
    if (rootClosed) throw new Stop();
    // The parser has read "<", the name and the character after it.
    let offset = parser.position - tag.name.length - 2;
    if (text.charCodeAt(offset) !== 60) offset = text.lastIndexOf('<', parser.position - 1);
    pending = { tag, offset };
  });
  parser.on('opentag', (tag) => {
    const element = begin(tag, pending.offset);
    pending = null;
    element.openEnd = parser.position;
    element.selfClosing = Boolean(tag.isSelfClosing);
    stack.push(element);
  });
  parser.on('closetag', (tag) => {
    const element = stack[stack.length - 1];
    if (!tag.isSelfClosing) {
      // A closing tag must close the innermost open element, by its exact name, or the
      // engine's parser stops there.
      const end = parser.position;
      const exact = end - element.name.length - 3;
      if (!(text.startsWith(element.name, exact + 2) && text.charCodeAt(exact) === 60 && text.charCodeAt(exact + 1) === 47 &&
        text.charCodeAt(end - 1) === 62) && closingName(text, end) !== element.name) {
        const from = text.lastIndexOf('</', end - 1);
        const name = closingName(text, end);
        error = at(from, `unexpected close tag </${name}>`, element);
        throw new Stop();
      }
    }
    element.end = parser.position;
    stack.pop();
    if (stack.length === 0) rootClosed = true;
  });
  parser.on('error', (failure) => {
    const reason = reasonOf(failure);
    const offset = Math.max(0, Math.min(parser.position - 1, text.length));
    if (!root && !pending) {
      // Before the root the engine takes nothing but blanks and markup.
      if (/^text data outside of root node|^disallowed character|^unexpected end/.test(reason)) {
        error = at(/^text data/.test(reason) ? textBeforeRoot(text) : offset, reason);
        throw new Stop();
      }
    }
    if (rootClosed) throw new Stop();
    if (GIVES_UP.some((re) => re.test(reason))) {
      if (/^unclosed tag/.test(reason)) {
        error = at(text.length, reason, stack[stack.length - 1]);
      } else {
        error = at(offset, reason, stack[stack.length - 1]);
      }
      throw new Stop();
    }
    warnings.push(at(offset, reason));
  });
  let bare = false;
  const strict = text.replace(BARE_AMPERSAND, (amp, offset) => {
    bare = true;
    const entity = /^&[A-Za-z_][\w.-]*;/.exec(text.slice(offset, offset + 64));
    warnings.push(at(offset, entity ? `${entity[0]} is not an XML entity, so it stays as written` : 'a bare "&" (write "&amp;")'));
    return STANDS_FOR_AMPERSAND;
  });
  try {
    parser.write(strict).close();
  } catch (failure) {
    if (!(failure instanceof Stop)) throw failure;
    // The engine keeps an element whose start tag it was reading, with the attributes
    // read so far.
    if (pending && error && !rootClosed) begin(pending.tag, pending.offset);
  }

  warnings.sort((a, b) => a.offset - b.offset);
  return finish({ text, root, elements, error, warnings, depth, refused: null, nodes: [], position, starts });
}

// Fills in what the engine makes of the elements read: whether it refuses the file, and
// its nodes in preorder.
function finish(lesson) {
  const { root, error, depth, elements } = lesson;
  let refused = null;
  if (!root) {
    refused = { code: 'not-xml', line: error ? error.line : 1, message: error ? `not XML (line ${error.line}: ${error.reason})` : 'no root element' };
  } else if (root.name !== 'document') {
    refused = { code: 'not-document', line: root.line, message: `the root element is <${root.name}>, not <document>` };
  } else if (depth > MAX_DEPTH) {
    const deep = elements.find((e) => e.depth > MAX_DEPTH);
    refused = {
      code: 'too-deep', line: deep.line,
      message: `elements nest deeper than the engine's limit of ${MAX_DEPTH} levels (<${deep.name}> on line ${deep.line} ` +
        `is level ${deep.depth}; the deepest is ${depth})`,
    };
  }
  const nodes = [];
  for (const element of elements) element.node = -1;
  if (!refused) {
    // Preorder of the built tree is document order of the built elements.
    for (const element of elements) {
      if (element.known && (element.parent === null || element.parent.node >= 0)) {
        element.node = nodes.length;
        nodes.push(element);
      }
    }
  }
  lesson.refused = refused;
  lesson.nodes = nodes;
  return lesson;
}

// The lesson read from `text`, which is `previous.text` with the characters from `start`
// to `end` replaced by `inserted` ones. When the change lies inside one closed element of
// a well-formed lesson, only that element is read again (or, when the change lies between
// its children, only the text between them), and the rest is moved along; otherwise the
// whole text is read. The result is what readLesson(text) gives (the elements outside
// the change are the previous ones, moved: `previous` is used up).
function updateLesson(previous, text, start, end, inserted) {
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
  const delta = inserted - (end - start);
  const between = target ? betweenChildren(previous.text, target, start, end) : null;
  if (between) {
    // Only the text between two children is read again, inside a copy of its parent's tags.
    const { from, to, index } = between;
    const open = `<${target.name}>`;
    const fragment = readLesson(`${open}${text.slice(from, to + delta)}</${target.name}>`);
    const top = fragment.root;
    if (fragment.error || !top || top.end !== to + delta - from + open.length * 2 + 1) return readLesson(text);
    const added = fragment.elements.slice(1);
    for (const e of top.children) e.parent = target;
    const at = index < target.children.length ? previous.elements.indexOf(target.children[index]) : subtreeEnd(previous.elements, target);
    return splice(previous, text, {
      holder: target, added, offset: from - open.length, depth: target.depth - 1, children: top.children, index, removed: 0,
      elementsFrom: at, elementsTo: at, from, resume: to, delta, fragment,
    });
  }
  if (!target) return readLesson(text);
  const from = target.start;
  const fragment = readLesson(text.slice(from, target.end + delta));
  const top = fragment.root;
  if (fragment.error || !top || top.end !== target.end + delta - from) return readLesson(text);
  top.parent = target.parent;
  const first = previous.elements.indexOf(target);
  return splice(previous, text, {
    holder: target.parent, added: fragment.elements, offset: from, depth: target.depth - 1, children: [top],
    index: target.parent.children.indexOf(target), removed: 1,
    elementsFrom: first, elementsTo: subtreeEnd(previous.elements, target), from, resume: target.end, delta, fragment,
  });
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
  holder, added, offset, depth, children, index, removed, elementsFrom, elementsTo, from, resume, delta, fragment,
}) {
  const elements = previous.elements;
  const starts = lineStarts(text);
  // Move what follows the change, and the ends of the elements around it.
  let lineIndex = -1;
  for (let i = elementsTo; i < elements.length; i++) {
    const e = elements[i];
    e.start += delta;
    e.nameEnd += delta;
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
    e.revision = (e.revision || 0) + 1;
  }
  for (const e of added) {
    e.start += offset;
    e.nameEnd += offset;
    if (e.openEnd >= 0) e.openEnd += offset;
    if (e.end !== null) e.end += offset;
    const pos = positionIn(starts, e.start);
    e.line = pos.line;
    e.column = pos.column;
    e.depth += depth;
  }
  holder.children.splice(index, removed, ...children);
  const all = elements.slice(0, elementsFrom).concat(added, elements.slice(elementsTo));
  let deepest = 0;
  for (const e of all) if (e.depth > deepest) deepest = e.depth;
  const position = (at) => positionIn(starts, at);
  // The reader's complaints: those outside what was read again moved along, its own anew.
  const moved = (w) => Object.assign(w, position(w.offset));
  const warnings = previous.warnings.filter((w) => w.offset < from).concat(
    fragment.warnings.map((w) => moved(Object.assign(w, { offset: w.offset + offset }))),
    previous.warnings.filter((w) => w.offset >= resume).map((w) => moved(Object.assign(w, { offset: w.offset + delta }))));
  return finish({
    text, root: previous.root, elements: all, error: null, warnings, depth: deepest, refused: null, nodes: [], position, starts,
  });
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

// Walks the element tree in document order: visitor.open(element) on each start tag
// (answer false to skip the element: what it holds and its close), visitor.close(element)
// on each closing tag the file has (none for elements the file leaves open).
function visit(lesson, visitor) {
  const walk = (element) => {
    if (visitor.open && visitor.open(element) === false) return;
    for (const child of element.children) walk(child);
    if (element.end !== null && visitor.close) visitor.close(element);
  };
  if (lesson.root) walk(lesson.root);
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
  const end = element.openEnd >= 0 ? element.openEnd : tagEnd(lesson.text, element.start);
  return attributeRanges(lesson.text, element.start, end);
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
  readLesson, updateLesson, visit, childNamed, castOf, elementAt, attributeRanges, rangesOf, tagEnd,
  ELEMENT_TABLE, ELEMENTS, MEDIA, BRANCHES, MARKERS, MAX_DEPTH,
};
