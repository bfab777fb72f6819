// What the lesson language server answers, on a lesson's text and an offset in it: the
// checker's findings, completions, hovers, definitions and the outline. Positions are
// offsets into the text (UTF-16 code units, as editors count them); the server turns
// them into lines and characters.
'use strict';
const { readLesson, updateLesson, castOf, childNamed, attributeRanges, tagEnd, ELEMENT_TABLE, MEDIA } = require('./lesson-reader.js');
const { checkLesson, closest } = require('./lesson-check.js');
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


function elementDoc(name) {
  const row = format.elements.find((r) => r.elements.includes(name));
  if (!row) return null;
  return `**<${name}>**: ${row.does}\n\nAttributes it reads: ${row.reads}. Stands ${row.stands}.`;
}

function attributeDoc(element, attribute) {
  const row = format.attributes.find((r) => r.elements.includes(element) && r.attributes.includes(attribute));
  if (row) return `**${attribute}** of <${element}>: ${row.does}`;
  if (!ELEMENT_TABLE.has(element)) return null;
  const near = closest(attribute, ELEMENT_TABLE.get(element));
  return `**${attribute}**: <${element}> does not read it, so it has no effect${near ? ` (did you mean \`${near}\`?)` : ''}.`;
}

// Runs the checker and keeps what the other answers need. `dir` is the lesson's folder
// (for the media files), or null. Given the analysis of the text before a change (which
// is then used up), only the part of the lesson the change lies in is read again.
function analyse(text, dir, before) {
  let lesson;
  if (before) {
    const old = before.text;
    const shortest = Math.min(old.length, text.length);
    // The common start and end.
    const start = alike(old, text, shortest, false);
    const tail = alike(old, text, shortest - start, true);
    // The change widened to whole tags: the shortest difference may begin or end inside
    // one (typing "<act" before "<input" differs from the "i" on).
    const end = old.length - tail;
    const from = old.lastIndexOf('>', start - 1) + 1;
    const next = old.indexOf('<', end);
    const to = next < 0 ? old.length : next;
    lesson = updateLesson(before.lesson, text, from, to, text.length - tail - start + (start - from) + (to - end));
  }
  const result = checkLesson(text, { dir: dir || undefined, lesson, previous: before ? before.check : null });
  return { text, lesson: result.lesson, problems: result.problems, fatal: result.fatal, check: result, cast: null };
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
  if (fatal) {
    const line = lesson.refused ? lesson.refused.line : 1;
    const start = lineStart(text, line);
    return [{ start, end: lineEnd(text, start), message: fatal, severity: 'error' }];
  }
  return problems.map((p) => {
    let { start, end } = p;
    if (start < 0) {
      start = lineStart(text, p.line);
      end = lineEnd(text, start);
    }
    return { start, end: Math.max(end, start), message: p.message, severity: p.severity };
  });
}

function lineStart(text, line) {
  let offset = 0;
  for (let l = 1; l < line; l++) {
    const next = text.indexOf('\n', offset);
    if (next < 0) return text.length;
    offset = next + 1;
  }
  return offset;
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
  const open = i >= 0 ? points[i].open.slice() : [];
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
        const at = open.map((e) => e.name).lastIndexOf(m[2]);
        if (at >= 0) open.length = at;
      } else if (text[end - 2] !== '/') {
        open.push({ name: m[2], start: m.index });
      }
    }
    if (end >= nextPoint) {
      if (points.length === 0 || points[points.length - 1].at < end) {
        const at = points.findIndex((p) => p.at > end);
        points.splice(at < 0 ? points.length : at, 0, { at: end, open: open.slice() });
      }
      nextPoint = end + STRIDE;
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
// attribute, parent, from, to } (from/to: the word the answer replaces), or null.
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
    const whole = attributeRanges(text, tag.start, tagEnd(text, tag.start)).find((r) => r.start === last.start) || last;
    return {
      kind: 'value', element: tag.name, attribute: last.name, parent, from: last.valueStart,
      to: whole.valueEnd >= 0 ? whole.valueEnd : offset, value: whole.raw || '', present,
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

// Completions at the offset: { from, to, items: [{ label, kind, detail, documentation }] };
// `analysis` here and below is { members } as membersOf() gives them.
function completions(analysis, text, offset) {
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
  if (place.attribute === 'id' && (place.element === 'act' || place.element === 'input')) {
    return { from, to, items: memberItems(analysis, place.element === 'input' ? ['txt', 'wav'] : null) };
  }
  if (place.attribute === 'value' && place.element === 'case') return { from, to, items: memberItems(analysis, null) };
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

// The outline: the scenes, their actions and random groups, and the actions' inputs, as
// { name, detail, kind, from, to, selectFrom, selectTo, children }.
function symbols(analysis) {
  const { lesson } = analysis;
  const textEnd = lesson.text.length;
  const symbol = (element, kind) => {
    const id = element.attributes.id;
    return {
      name: id ? `${element.name} ${id}` : element.name, kind, detail: `line ${element.line}`,
      from: element.start, to: element.end === null ? textEnd : element.end,
      selectFrom: element.start, selectTo: element.nameEnd, children: [],
    };
  };
  const walk = (element, into) => {
    for (const child of element.children) {
      if (child.node < 0 && !(lesson.refused && child.known)) continue;
      if (child.name === 'scene') {
        const s = symbol(child, 'scene');
        into.push(s);
        walk(child, s.children);
      } else if (child.name === 'action' || child.name === 'actionrandom') {
        const s = symbol(child, child.name === 'action' ? 'action' : 'random');
        into.push(s);
        walk(child, s.children);
      } else if (child.name === 'input') {
        into.push(symbol(child, 'input'));
      } else if (!MEDIA.has(child.name) && child.name !== 'cast') {
        walk(child, into);
      }
    }
  };
  const out = [];
  if (lesson.root) walk(lesson.root, out);
  return out;
}

module.exports = { analyse, membersOf, castText, diagnostics, completions, hover, definition, symbols, placeAt, markupAt, readLesson };
