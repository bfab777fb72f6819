// What the lesson language server answers, on a lesson's text and an offset in it: the
// checker's findings, completions, hovers, definitions and the outline. Positions are
// offsets into the text (UTF-16 code units, as editors count them); the server turns
// them into lines and characters.
'use strict';
const { updateLesson, castOf, childNamed, attributeRanges, tagEnd, ELEMENT_TABLE, MEDIA } = require('../lib/lesson-reader.js');
const { closest } = require('../lib/lesson-check.js');
const { checkLesson } = require('./check-driver.js');
const format = require('./lesson-format.json');

// The elements that do something where they stand, by the element they stand in.
const CHILDREN = new Map([
  [null, ['document']],
  ['document', ['cast', 'scene', 'ptgrade']],
  ['cast', ['txt', 'wav', 'avi', 'img']],
  ['scene', ['action', 'actionrandom']],
  ['actionrandom', ['action']],
  ['action', ['act', 'input']],
  ['input', ['act', 'switch', 'noinput', 'onmaxcount']],
  ['switch', ['case', 'default']],
  ['case', ['act', 'endinput', 'rewind', 'filled']],
  ['default', ['act', 'endinput', 'rewind', 'filled']],
  ['noinput', ['act', 'endinput', 'rewind', 'filled']],
  ['onmaxcount', ['act', 'endinput', 'rewind', 'filled']],
]);


// The lesson format's table cells, read as sentences.
function sentence(text) {
  const plain = text.replace(/ \(below\)/g, '').replace(/ below\b/g, '').trim();
  const whole = plain.charAt(0).toUpperCase() + plain.slice(1);
  return /[.?!]$/.test(whole) ? whole : `${whole}.`;
}

function readsSentence(reads) {
  if (reads === 'none') return 'It reads no attributes.';
  const unused = /^\((.*), unused\)$/.exec(reads);
  if (unused) return `It reads ${unused[1]} but does nothing with it.`;
  return `It reads ${reads.replace(/ below\b/g, '')}.`;
}

function standsSentence(stands) {
  if (stands === 'the root') return 'It is the root element.';
  if (stands === 'anywhere') return 'It may stand anywhere.';
  return `It stands ${stands}.`;
}

function elementDoc(name) {
  const row = format.elements.find((r) => r.elements.includes(name));
  if (!row) return null;
  return `**<${name}>**: ${sentence(row.does)}\n\n${readsSentence(row.reads)} ${standsSentence(row.stands)}`;
}

function attributeDoc(element, attribute) {
  const row = format.attributes.find((r) => r.elements.includes(element) && r.attributes.includes(attribute));
  if (row) return `**${attribute}** of <${element}>: ${sentence(row.does)}`;
  if (!ELEMENT_TABLE.has(element)) return null;
  const near = closest(attribute, ELEMENT_TABLE.get(element));
  return `**${attribute}**: <${element}> does not read it, so it has no effect${near ? ` (did you mean \`${near}\`?)` : ''}.`;
}

// Runs the checker and keeps what the other answers need. `dir` is the lesson's folder
// (for the media files), or null. Given the analysis of the text before a change (which
// is then used up), only the part of the lesson the change lies in is read again, unless
// the change spans more than this share of the text.
const LARGEST_CHANGE = 0.25;
function analyse(text, dir, before) {
  let lesson;
  // A text the engine's parser stops in is read against the last text it read without
  // stopping (kept as `base`): in part when the stop lies in the part read again, else
  // whole; so typing on through a half-typed tag is read in part again once it is whole.
  const from = before && before.lesson.error && before.base ? before.base : before;
  // A stopped text read in part borrowed the base's elements: they are given back first.
  if (from && from !== before && before.lesson.undo) before.lesson.undo();
  if (from) {
    const old = from.text;
    const shortest = Math.min(old.length, text.length);
    // The common start and end.
    const start = alike(old, text, shortest, false);
    const tail = alike(old, text, shortest - start, true);
    // The change widened to whole tags: the shortest difference may begin or end inside
    // one (typing "<act" before "<input" differs from the "i" on).
    const end = old.length - tail;
    const first = old.lastIndexOf('>', start - 1) + 1;
    const next = old.indexOf('<', end);
    const to = next < 0 ? old.length : next;
    // A change over much of the text is read whole at once: read in part, the engine may
    // still stop in it, and read the whole text after it.
    if (to - first <= text.length * LARGEST_CHANGE) {
      lesson = updateLesson(from.lesson, text, first, to, text.length - tail - start + (start - first) + (to - end),
        { stopped: from !== before });
    }
  }
  // The last analysis is used up when the new reading took its elements over.
  const taken = Boolean(from && lesson && lesson.root === from.lesson.root);
  const result = checkLesson(text, { dir: dir || undefined, lesson, previous: from ? from.check : null });
  const analysis = { text, lesson: result.lesson, problems: result.problems, fatal: result.fatal, check: result, cast: null, base: null };
  if (result.lesson.error && from && !taken) analysis.base = from.lesson.error ? null : from;
  // Read in part though the parser stops in it: the reading before it lasts, to be given back.
  if (result.lesson.undo && !from.lesson.error) analysis.base = from;
  return analysis;
}

// The analysis's cast, found once: its lesson is not changed after it is read. A cast
// element that a change left alone (the same element, no change read inside it) has the
// same members as before.
const castsRead = new WeakMap(); // cast element -> { revision, found }
function castOfAnalysis(analysis) {
  if (analysis.cast) return analysis.cast;
  const { lesson } = analysis;
  const element = lesson.refused || !lesson.root ? null : childNamed(lesson.root, 'cast');
  const last = element && castsRead.get(element);
  if (last && last.revision === (element.revision || 0)) {
    analysis.cast = last.found;
  } else {
    analysis.cast = castOf(lesson);
    if (element) castsRead.set(element, { revision: element.revision || 0, found: analysis.cast });
  }
  return analysis.cast;
}

// Findings as { start, end, message, severity }; a file the engine refuses is one error.
function diagnostics(analysis) {
  const { lesson, problems, fatal, text } = analysis;
  // The reader's line starts: a finding's line found at once.
  const { starts } = lesson;
  const lineStart = (line) => (line - 1 < starts.length ? starts[Math.max(0, line - 1)] : text.length);
  if (fatal) {
    const line = lesson.refused ? lesson.refused.line : 1;
    const start = lineStart(line);
    return [{ start, end: lineEnd(text, start), message: fatal, severity: 'error' }];
  }
  return problems.map((p) => {
    let { start, end } = p;
    if (start < 0) {
      start = lineStart(p.line);
      end = lineEnd(text, start);
    }
    return { start, end: Math.max(end, start), message: p.message, severity: p.severity };
  });
}

function lineEnd(text, start) {
  const end = text.indexOf('\n', start);
  return end < 0 ? text.length : end;
}

// The markup open at `offset`, read from the text itself (so it holds while the author
// types): { tag: { start, name, closing } | null, open: [{ name, start }] } where open
// is the stack of elements open before the tag (or the offset), innermost last.
const MARKUP = /<!--[^]*?(?:-->|$)|<!\[CDATA\[[^]*?(?:\]\]>|$)|<[?!][^>]*>?|<(\/?)([^\s/>"'=<]*)(?:"[^"]*"?|'[^']*'?|[^<>"'])*(>?)/g;
//
// The scan keeps where it stood every so often, for the text it last read: the next scan
// of a text that starts the same way goes on from the last such point before its offset.
// A point copies the open elements, so points are kept further apart the deeper the text
// nests there: the copies together never cost more than the scan itself.
const STRIDE = 32768;
let scanned = { text: '', points: [] }; // points: [{ at, open }], at ascending
function markupAt(text, offset) {
  if (scanned.text !== text) {
    const keep = commonStart(scanned.text, text);
    scanned = { text, points: scanned.points.filter((p) => p.at < keep) };
  }
  const { points } = scanned;
  let i = points.length - 1;
  while (i >= 0 && points[i].at > offset) i -= 1;
  const open = [];
  // Where each name stands in `open`, innermost last: a closing tag finds the element it
  // closes at once, however deep the text nests.
  const byName = new Map();
  const push = (element) => {
    let list = byName.get(element.name);
    if (!list) byName.set(element.name, list = []);
    list.push(open.length);
    open.push(element);
  };
  const closeFrom = (at) => {
    while (open.length > at) byName.get(open.pop().name).pop();
  };
  if (i >= 0) for (const element of points[i].open) push(element);
  MARKUP.lastIndex = i >= 0 ? points[i].at : 0;
  let nextPoint = MARKUP.lastIndex + STRIDE;
  let m;
  while ((m = MARKUP.exec(text)) !== null) {
    const end = MARKUP.lastIndex;
    if (m.index >= offset) break;
    if (end >= offset && !(end === offset && text[end - 1] === '>')) {
      // The tag the offset is in.
      if (m[2] === undefined) return { tag: null, open };
      return { tag: { start: m.index, name: m[2], closing: m[1] === '/', text: text.slice(m.index, offset) }, open };
    }
    if (m[2] !== undefined && m[3]) {
      if (m[1] === '/') {
        const list = byName.get(m[2]);
        if (list && list.length > 0) closeFrom(list[list.length - 1]);
      } else if (text[end - 2] !== '/') {
        push({ name: m[2], start: m.index });
      }
    }
    if (end >= nextPoint) {
      if (points.length === 0 || points[points.length - 1].at < end) {
        const at = points.findIndex((p) => p.at > end);
        points.splice(at < 0 ? points.length : at, 0, { at: end, open: open.slice() });
      }
      nextPoint = end + Math.max(STRIDE, open.length * 16);
    }
  }
  return { tag: null, open };
}

// How many characters two texts start with alike.
function commonStart(a, b) {
  return alike(a, b, Math.min(a.length, b.length), false);
}

// How many characters, up to `limit`, two texts have alike at their start (or at their
// end): compared a block at a time, in ever smaller blocks, then a character at a time.
const BLOCKS = [65536, 4096, 256, 16];
function alike(a, b, limit, fromEnd) {
  let n = 0;
  for (const block of BLOCKS) {
    if (fromEnd) {
      while (n + block <= limit && a.substr(a.length - n - block, block) === b.substr(b.length - n - block, block)) n += block;
    } else {
      while (n + block <= limit && a.substr(n, block) === b.substr(n, block)) n += block;
    }
  }
  if (fromEnd) {
    while (n < limit && a.charCodeAt(a.length - 1 - n) === b.charCodeAt(b.length - 1 - n)) n += 1;
  } else {
    while (n < limit && a.charCodeAt(n) === b.charCodeAt(n)) n += 1;
  }
  return n;
}

// Where the offset is inside a tag: { kind: 'name' | 'attribute' | 'value', element,
// attribute, parent, from, to } (from/to: the word the answer replaces; a value also says
// whether its closing quote is still to be typed: open), or null.
function placeAt(text, offset) {
  const { tag, open } = markupAt(text, offset);
  if (!tag) return null;
  const parent = open.length > 0 ? open[open.length - 1].name : null;
  const nameFrom = tag.start + (tag.closing ? 2 : 1);
  const nameTo = nameFrom + tag.name.length;
  if (offset <= nameTo) return { kind: tag.closing ? 'closing' : 'name', element: tag.name, parent, from: nameFrom, to: nameTo };
  if (tag.closing) return null;
  const ranges = attributeRanges(text, tag.start, offset);
  const all = attributeRanges(text, tag.start, tagEnd(text, tag.start));
  const present = all.map((r) => r.name);
  const last = ranges[ranges.length - 1];
  if (last && last.valueStart >= 0 && offset >= last.valueStart && offset <= last.valueEnd &&
    !(last.raw !== null && /["']/.test(text[last.valueEnd] || '') && offset > last.valueEnd)) {
    const whole = all.find((r) => r.start === last.start) || last;
    const to = whole.valueEnd >= 0 ? whole.valueEnd : offset;
    // Open: quoted, and the closing quote is not typed yet on the offset's line.
    const quote = text[last.valueStart - 1];
    const lineBreak = text.indexOf('\n', offset);
    const open = (quote === '"' || quote === "'") && !(text[to] === quote && (lineBreak < 0 || lineBreak >= to));
    return {
      kind: 'value', element: tag.name, attribute: last.name, parent, from: last.valueStart,
      to, value: whole.raw || '', present, open,
    };
  }
  const within = all.find((r) => offset >= r.start && offset <= r.start + r.name.length);
  if (within) {
    return { kind: 'attribute', element: tag.name, attribute: within.name, parent, from: within.start, to: within.start + within.name.length, present };
  }
  if (/\s$/.test(text.slice(tag.start, offset))) {
    return { kind: 'attribute', element: tag.name, attribute: '', parent, from: offset, to: offset, present };
  }
  return null;
}

// The cast members as the answers below need them, as plain data (it crosses to another
// thread): Map id -> { name, attributes, line, start, openEnd, nameEnd }.
function membersOf(analysis) {
  const members = new Map();
  for (const [id, m] of castOfAnalysis(analysis).members) {
    members.set(id, {
      name: m.name, attributes: Object.assign({}, m.attributes), line: m.line, start: m.start, openEnd: m.openEnd, nameEnd: m.nameEnd,
    });
  }
  return members;
}

// The lesson's cast as written, with its line: what its members follow from.
function castText(analysis) {
  const { cast } = castOfAnalysis(analysis);
  return cast ? `${cast.line}:${analysis.text.slice(cast.start, cast.end === null ? analysis.text.length : cast.end)}` : '';
}

// Cast members to offer for an act's or an input's id and a case's value.
function memberItems(known, kinds) {
  const items = [];
  for (const [id, member] of known.members) {
    if (kinds && !kinds.includes(member.name)) continue;
    items.push({ label: id, kind: 'member', detail: `${member.name}${member.attributes.text ? `: ${member.attributes.text}` : ''}` });
  }
  return items;
}

// At most this many completions are answered; the list then says it is incomplete, and the
// editor asks again as the author types on.
const MAX_ITEMS = 1000;

// Completions at the offset: { from, to, items: [{ label, kind, detail, documentation }],
// incomplete }: the items that start with what is typed from `from` to the offset
// (letter case aside), at most MAX_ITEMS of them. from..to is the word they replace, on
// the offset's line. `analysis` here and below is { members } as membersOf() gives them.
function completions(analysis, text, offset) {
  const found = offered(analysis, text, offset);
  let { from, to } = found;
  const lineFrom = text.lastIndexOf('\n', offset - 1) + 1;
  const lineTo = lineEnd(text, offset);
  from = Math.min(Math.max(from, lineFrom), offset);
  to = Math.max(Math.min(to, lineTo > 0 && text[lineTo - 1] === '\r' ? lineTo - 1 : lineTo), offset);
  if (found.open) {
    // A value whose closing quote is not typed yet: only the name under the cursor goes.
    to = offset + /^[^\s"'<>/=]*/.exec(text.slice(offset, to))[0].length;
  }
  const typed = text.slice(from, offset).toLowerCase();
  const items = [];
  let incomplete = false;
  for (const item of found.items) {
    if (!item.label.toLowerCase().startsWith(typed)) continue;
    if (items.length === MAX_ITEMS) {
      incomplete = true;
      break;
    }
    items.push(item);
  }
  return { from, to, items, incomplete };
}

// Everything that may stand at the offset, unfiltered: { from, to, items, open }.
function offered(analysis, text, offset) {
  const place = placeAt(text, offset);
  if (!place) return { from: offset, to: offset, items: [] };
  const { from, to } = place;
  if (place.kind === 'name') {
    const valid = CHILDREN.get(place.parent) || [];
    return { from, to, items: valid.map((name) => ({ label: name, kind: 'element', documentation: elementDoc(name) })) };
  }
  if (place.kind === 'closing') {
    return { from, to, items: place.parent ? [{ label: place.parent, kind: 'element' }] : [] };
  }
  if (place.kind === 'attribute') {
    const reads = ELEMENT_TABLE.get(place.element) || [];
    return {
      from, to,
      items: reads.filter((a) => !place.present.includes(a) || a === place.attribute)
        .map((a) => ({ label: a, kind: 'attribute', documentation: attributeDoc(place.element, a) })),
    };
  }
  const open = place.open;
  if (place.attribute === 'id' && (place.element === 'act' || place.element === 'input')) {
    return { from, to, open, items: memberItems(analysis, place.element === 'input' ? ['txt', 'wav'] : null) };
  }
  if (place.attribute === 'value' && place.element === 'case') return { from, to, open, items: memberItems(analysis, null) };
  return { from, to, items: [] };
}

// Hover at the offset: { from, to, markdown } or null.
function hover(analysis, text, offset) {
  const place = placeAt(text, offset);
  if (!place) return null;
  if (place.kind === 'name' || place.kind === 'closing') {
    const doc = elementDoc(place.element);
    if (doc) return { from: place.from, to: place.to, markdown: doc };
    const near = closest(place.element, ELEMENT_TABLE.keys());
    return {
      from: place.from, to: place.to,
      markdown: `**<${place.element}>** is not an element the engine knows: it is skipped with everything inside it` +
        `${near ? ` (did you mean \`<${near}>\`?)` : ''}.`,
    };
  }
  if (place.kind === 'attribute' && place.attribute) {
    const doc = attributeDoc(place.element, place.attribute);
    return doc ? { from: place.from, to: place.to, markdown: doc } : null;
  }
  if (place.kind === 'value') {
    const member = memberNamed(analysis, place);
    if (member) {
      const a = member.attributes;
      const file = a.src || a.file;
      return {
        from: place.from, to: place.to,
        markdown: `cast member **${a.id}** (<${member.name}>, line ${member.line})${a.text ? `: ${a.text}` : ''}${file ? `\n\nfile: \`${file}\`` : ''}`,
      };
    }
  }
  return null;
}

// The cast member an act's or an input's id, or a case's value, names.
function memberNamed(analysis, place) {
  const names = (place.attribute === 'id' && (place.element === 'act' || place.element === 'input')) ||
    (place.attribute === 'value' && place.element === 'case');
  if (!names) return null;
  return analysis.members.get(place.value) || null;
}

// The definition at the offset: the cast member's start tag { from, to }, or null.
function definition(analysis, text, offset) {
  const place = placeAt(text, offset);
  if (!place || place.kind !== 'value') return null;
  const member = memberNamed(analysis, place);
  return member ? { from: member.start, to: member.openEnd >= 0 ? member.openEnd : member.nameEnd } : null;
}

// Outline entries nested deeper than this are listed at this level: editors, and the
// protocol's own messages, take trees of a bounded depth.
const OUTLINE_LEVELS = 64;

// The outline: the scenes, their actions and random groups, and the actions' inputs, in
// document order, flat: { name, detail, kind, from, to, selectFrom, selectTo, parent } with
// parent the index of the entry it is in (-1 at the top). Walked without recursion.
function symbols(analysis) {
  const { lesson } = analysis;
  const textEnd = lesson.text.length;
  const out = [];
  const add = (element, kind, parent) => {
    const id = element.attributes.id;
    out.push({
      name: id ? `${element.name} ${id}` : element.name, kind, detail: `line ${element.line}`,
      from: element.start, to: element.end === null ? textEnd : element.end,
      selectFrom: element.start, selectTo: element.nameEnd, parent,
    });
    return out.length - 1;
  };
  if (!lesson.root) return out;
  // Each entry: an element whose children are still to be read, the outline entry they go
  // in, and how deep that entry is.
  const stack = [{ children: lesson.root.children, next: 0, parent: -1, level: 0 }];
  while (stack.length > 0) {
    const top = stack[stack.length - 1];
    if (top.next === top.children.length) {
      stack.pop();
      continue;
    }
    const child = top.children[top.next++];
    if (child.node < 0 && !(lesson.refused && child.known)) continue;
    const kind = child.name === 'scene' ? 'scene' : child.name === 'action' ? 'action' : child.name === 'actionrandom' ? 'random'
      : child.name === 'input' ? 'input' : null;
    if (kind === 'input') {
      add(child, kind, top.parent);
    } else if (kind) {
      const deeper = top.level < OUTLINE_LEVELS;
      const entry = add(child, kind, top.parent);
      stack.push({ children: child.children, next: 0, parent: deeper ? entry : top.parent, level: deeper ? top.level + 1 : top.level });
    } else if (!MEDIA.has(child.name) && child.name !== 'cast') {
      stack.push({ children: child.children, next: 0, parent: top.parent, level: top.level });
    }
  }
  return out;
}

// The server reads documents up to these: a larger or deeper one gets one finding saying
// so, and no other answer.
const MAX_TEXT = 16 * 1024 * 1024; // characters
const MAX_LEVELS = 100000;

function tooLarge(text) {
  return text.length > MAX_TEXT;
}

// The finding of a document past the limits, or null. The depth is counted on the tags
// alone, in one pass: every start tag not closed by "/>" opens a level, every closing tag
// ends one.
function limitProblem(text) {
  const whole = { start: 0, end: Math.min(lineEnd(text, 0), 200), severity: 'error' };
  if (tooLarge(text)) {
    return {
      ...whole, message: `this lesson has ${text.length} characters, more than the ${MAX_TEXT} the language server reads: ` +
        'it is not checked here (run check-lesson on it)',
    };
  }
  if (text.length < MAX_LEVELS * 3) return null; // too short to nest that deep
  let depth = 0;
  let deepest = 0;
  for (let at = text.indexOf('<'); at >= 0; at = text.indexOf('<', at + 1)) {
    const next = text.charCodeAt(at + 1);
    if (next === 47) { // </
      if (depth > 0) depth -= 1;
    } else if (next === 33 || next === 63) { // <! <?
      if (text.startsWith('<!--', at)) {
        const close = text.indexOf('-->', at + 4);
        if (close < 0) break;
        at = close;
      }
    } else {
      const close = text.indexOf('>', at);
      if (close < 0) break;
      if (text.charCodeAt(close - 1) !== 47) {
        depth += 1;
        if (depth > deepest) deepest = depth;
      }
      at = close;
    }
  }
  if (deepest <= MAX_LEVELS) return null;
  return {
    ...whole, message: `this lesson's elements nest ${deepest} levels deep, more than the ${MAX_LEVELS} the language server reads: ` +
      'it is not checked here (run check-lesson on it)',
  };
}

// The finding of a document whose reading failed.
function failure(error) {
  return {
    start: 0, end: 0, severity: 'error',
    message: `the language server could not check this lesson (${error && error.message ? error.message : error}); ` +
      'it reads it again at the next change',
  };
}

module.exports = {
  analyse, castOfAnalysis, membersOf, castText, diagnostics, completions, hover, definition, symbols, markupAt, limitProblem,
  tooLarge, failure,
};
