// The language server's reading of a lesson after a change: when the change lies inside
// one closed element of a lesson the engine reads without error, the engine reads only
// that element again (or only the text between two of its children), inside a <document>
// of its own, and the rest of the last reading is moved along; otherwise it reads the
// whole text. Either way the result is what readLesson(text) gives.
'use strict';
const { readLesson, MAX_DEPTH } = require('./lesson-reader.js');

const WRAP_OPEN = '<document>';
const WRAP_CLOSE = '</document>';
// Changes that may change what the engine counts (actions, inputs, the random groups'
// draws) are read whole.
const COUNTED = new Set(['action', 'input', 'actionrandom']);
// A part larger than this share of the text is not worth reading apart: the engine may
// still stop in it, and the whole text is then read after it.
const LARGEST_PART = 0.25;

// The lesson read from `text`, which is `previous.text` with the characters from `start`
// to `end` replaced by `inserted` ones (`previous` is used up).
function updateLesson(previous, text, start, end, inserted) {
  if (!previous || previous.error || previous.refused || !previous.root || !previous.engine || text.indexOf('\0') >= 0) {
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
  if (!target) return readLesson(text);
  for (let e = target; e; e = e.parent) if (e.name === 'actionrandom') return readLesson(text);
  const delta = inserted - (end - start);
  const between = betweenChildren(previous.text, target, start, end);
  if (between) {
    // Only the text between two children is read again, inside a copy of its parent's tags.
    const { from, to, index } = between;
    const open = `<${target.name}>`;
    const body = text.slice(from, to + delta);
    if (body.length > text.length * LARGEST_PART) return readLesson(text);
    const fragment = readLesson(`${WRAP_OPEN}${open}${body}</${target.name}>${WRAP_CLOSE}`);
    const top = whole(fragment, WRAP_OPEN.length + open.length * 2 + 1 + body.length);
    if (!top) return readLesson(text);
    const added = fragment.elements.slice(2);
    if (!sameCounts(target, [], added)) return readLesson(text);
    for (const e of top.children) e.parent = target;
    const at = index < target.children.length ? previous.elements.indexOf(target.children[index]) : subtreeEnd(previous.elements, target);
    return splice(previous, text, {
      holder: target, added, offset: from - WRAP_OPEN.length - open.length, depth: target.depth - 2, children: top.children, index,
      removed: 0, elementsFrom: at, elementsTo: at, delta,
    });
  }
  const from = target.start;
  const body = text.slice(from, target.end + delta);
  if (body.length > text.length * LARGEST_PART) return readLesson(text);
  const fragment = readLesson(`${WRAP_OPEN}${body}${WRAP_CLOSE}`);
  const top = whole(fragment, WRAP_OPEN.length + body.length);
  if (!top) return readLesson(text);
  const first = previous.elements.indexOf(target);
  const last = subtreeEnd(previous.elements, target);
  const added = fragment.elements.slice(1);
  if (!sameCounts(target.parent, previous.elements.slice(first, last), added)) return readLesson(text);
  top.parent = target.parent;
  return splice(previous, text, {
    holder: target.parent, added, offset: from - WRAP_OPEN.length, depth: target.depth - 2, children: [top],
    index: target.parent.children.indexOf(target), removed: 1, elementsFrom: first, elementsTo: last, delta,
  });
}

// The one element a fragment read inside WRAP_OPEN holds, when the engine read it whole,
// without error, ending at `end`; else null.
function whole(fragment, end) {
  const { root } = fragment;
  if (fragment.error || fragment.refused || !root || root.end === null || root.children.length !== 1) return null;
  const top = root.children[0];
  return top.end === end && root.end === end + WRAP_CLOSE.length ? top : null;
}

// Whether what was read again holds as many of each counted node as what it replaces
// (in a holder the engine builds no node for, nothing counts).
function sameCounts(holder, removed, added) {
  if (!holder || holder.node < 0) return true;
  const count = (list) => {
    const n = { action: 0, input: 0, actionrandom: 0 };
    for (const e of list) if (e.node >= 0 && COUNTED.has(e.name)) n[e.name] += 1;
    return `${n.action} ${n.input} ${n.actionrandom}`;
  };
  return count(removed) === count(added);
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

// Line (1-based) and column of an offset, from the line starts.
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

// Puts what was read again in place of what it replaces, moves what follows, and
// numbers the nodes again; null when the result would nest past the engine's limit.
function splice(previous, text, { holder, added, offset, depth, children, index, removed, elementsFrom, elementsTo, delta }) {
  const { elements } = previous;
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
  let deepest = 0;
  for (const e of added) if (e.depth + depth > deepest) deepest = e.depth + depth;
  if (deepest > MAX_DEPTH) return readLesson(text);
  const addedNodes = [];
  for (const e of added) {
    if (e.known && (e.parent === null || e.parent.node >= 0)) {
      e.node = base + addedNodes.length;
      addedNodes.push(e);
    } else {
      e.node = -1;
      e.type = 0;
    }
  }
  const shift = addedNodes.length - removedNodes;
  // Move what follows the change, and the ends of the elements around it.
  let lineIndex = -1;
  for (let i = elementsTo; i < elements.length; i++) {
    const e = elements[i];
    if (e.node >= 0) e.node += shift;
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
  // The deepest level changes only with what was read again, unless what it replaced
  // reached it.
  let replacedDeepest = false;
  for (let i = elementsFrom; i < elementsTo && !replacedDeepest; i++) replacedDeepest = elements[i].depth >= previous.depth;
  if (replacedDeepest) {
    deepest = 0;
    for (const e of all) if (e.depth > deepest) deepest = e.depth;
  } else {
    deepest = Math.max(deepest, previous.depth);
  }
  const nodes = previous.nodes.slice(0, base).concat(addedNodes, previous.nodes.slice(base + removedNodes));
  return {
    text, root: previous.root, elements: all, error: null, warnings: [], depth: deepest, refused: null, nodes,
    position: (at) => positionIn(starts, at), starts,
    engine: { ...previous.engine, nodeCount: previous.engine.nodeCount + shift },
  };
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

module.exports = { updateLesson };
