// What the lesson explorer needs to know of a lesson's XML: the engine's nodes in preorder
// (the numbering saved states name the last node by), the answers worth trying at each
// input with the branch each one takes, and which parts a path can reach.
'use strict';
const { readLesson } = require('../lib/lesson-reader.js');

const ACT_KINDS = new Set(['act', 'input', 'action', 'scene']);
const BRANCHES = new Set(['case', 'default', 'noinput', 'onmaxcount']);
const MARKERS = new Set(['rewind', 'endinput']);
const NONE = [];

// An answer that only a default can take: not equal to any text a case of `taken` matches.
function unmatchedAnswer(taken) {
  let text = 'no such answer';
  for (let n = 2; taken.has(text); n++) text = `no such answer ${n}`;
  return text;
}

// Whether play-lesson --answers can give `text`: it trims, splits at commas, and takes an
// empty item as no answer.
function canBeTyped(text) {
  return text !== '' && text.trim() === text && !/[,\n\r]/.test(text);
}

// How a branch's own walk ends: at its first rewind or endinput child, or by running out.
function branchEnd(branch) {
  for (const child of branch.children) if (MARKERS.has(child.name)) return child.name;
  return 'out';
}

// The acts a branch hands out once chosen, in order: its act children before its first
// rewind or endinput (anything else among them is passed over).
function branchActs(branch) {
  const acts = [];
  for (const child of branch.children) {
    if (MARKERS.has(child.name)) break;
    if (child.name === 'act') acts.push(child);
  }
  return acts;
}

class LessonModel {
  // `tree` is the engine's own reading: the root element with only the elements the
  // engine builds, in document order.
  constructor(tree) {
    this.nodes = []; // preorder: the root is 0
    this.byId = new Map(); // kind -> id -> elements of that kind and id
    this.inAction = new Map(); // action -> kind -> id -> those whose nearest action is that one
    this.inputs = new Map(); // input element -> { answers, noinput, maxcount }
    const castTexts = new Map(); // members of the first cast, built so far
    let firstCast = null;
    const add = (byKind, element) => {
      if (!byKind.has(element.name)) byKind.set(element.name, new Map());
      const byId = byKind.get(element.name);
      const id = element.attributes.id || '';
      if (!byId.has(id)) byId.set(id, []);
      byId.get(id).push(element);
    };
    const visit = (element, parent) => {
      element.nodeIndex = this.nodes.length; // the loader's numbering, which the engine's states use
      element.parentElement = parent;
      this.nodes.push(element);
      if (element.name === 'cast' && parent === tree && !firstCast) firstCast = element;
      if (parent === firstCast && firstCast && ['txt', 'wav', 'avi', 'img'].includes(element.name)) {
        const id = element.attributes.id || '';
        if (!castTexts.has(id)) castTexts.set(id, element.attributes.text || '');
      }
      // A branch reads its cast text when it is built: only members built before it count,
      // and a value that names no member has no cast text to match (not an empty one).
      if (BRANCHES.has(element.name)) {
        const text = castTexts.get(element.attributes.value || '');
        element.castText = text === undefined ? null : text;
      }
      let action = parent;
      while (action && action.name !== 'action') action = action.parentElement;
      element.action = action;
      if (ACT_KINDS.has(element.name)) {
        add(this.byId, element);
        if (action) {
          if (!this.inAction.has(action)) this.inAction.set(action, new Map());
          add(this.inAction.get(action), element);
        }
      }
      for (const child of element.children) visit(child, element);
    };
    visit(tree, null);
    this.root = tree;
    this.scene = tree.children.find((c) => c.name === 'scene') || null;
    this.ptgrade = tree.children.find((c) => c.name === 'ptgrade') || null;
    this.randomGroups = this.nodes.filter((e) => e.name === 'actionrandom');
    for (const element of this.nodes) if (element.name === 'input') this.inputs.set(element, this.inputPlan(element));
  }

  // The answers worth trying at an input: one for each branch an answer can take (the
  // answer text is all a branch sees, so two answers taking one branch lead to the same
  // place), preferring answers play-lesson can type; then no answer.
  inputPlan(input) {
    const sw = input.children.find((c) => c.name === 'switch');
    const cases = sw ? sw.children.filter((c) => c.name === 'case') : [];
    const fallback = sw ? sw.children.find((c) => c.name === 'default') || null : null;
    // The first case an answer matches, by its value or its cast text; looked up, not
    // searched: an input may have tens of thousands of cases.
    const first = new Map();
    for (const c of cases) {
      const value = c.attributes.value || '';
      if (!first.has(value)) first.set(value, c);
      if (c.castText !== null && !first.has(c.castText)) first.set(c.castText, c);
    }
    const select = (text) => first.get(text) || fallback;
    const texts = [];
    // A case written with a cast id is tried with the member's text first, as a learner types it.
    for (const c of cases) texts.push(...(c.castText !== null ? [c.castText] : []), c.attributes.value || '');
    texts.push(unmatchedAnswer(first), '');
    const byBranch = new Map();
    for (const text of texts) {
      const branch = sw ? select(text) : null;
      if (!branch) continue;
      const known = byBranch.get(branch);
      if (!known || (!canBeTyped(known) && canBeTyped(text))) byBranch.set(branch, text);
    }
    const answers = [...byBranch].map(([branch, text]) => ({ text, branch, end: branchEnd(branch), acts: branchActs(branch) }));
    const noinput = input.children.find((c) => c.name === 'noinput') || null;
    const onmaxcount = input.children.find((c) => c.name === 'onmaxcount') || null;
    const maxcount = parseInt(input.attributes.maxcount, 10) || 0;
    return {
      answers, noinput, noinputEnd: noinput ? branchEnd(noinput) : null, noinputActs: noinput ? branchActs(noinput) : [],
      onmaxcount, maxcount,
    };
  }

  // The elements an id of a handed-out node may stand for; with `action`, those whose
  // nearest enclosing action is that one.
  candidates(kind, id, action) {
    const byKind = action ? this.inAction.get(action) : this.byId;
    const byId = byKind && byKind.get(kind);
    return (byId && byId.get(id)) || NONE;
  }

  // Whether `element` lies inside `ancestor`.
  within(element, ancestor) {
    for (let e = element; e; e = e.parentElement) if (e === ancestor) return true;
    return false;
  }

  // The parts a path can reach and that the report names when none does.
  parts() {
    return this.nodes.filter((e) => e.name === 'act' || e.name === 'input' || e.name === 'action' || BRANCHES.has(e.name));
  }
}

// Reads a lesson's text; null when the engine would load nothing.
function readModel(text) {
  const lesson = readLesson(text);
  if (lesson.refused || lesson.nodes.length === 0) return null;
  // The engine's tree: the elements it builds, each with its preorder number.
  const copies = lesson.nodes.map((e) => ({ name: e.name, attributes: e.attributes, line: e.line, node: e.node, children: [] }));
  lesson.nodes.forEach((e, i) => {
    if (e.parent) copies[e.parent.node].children.push(copies[i]);
  });
  return new LessonModel(copies[0]);
}

module.exports = { LessonModel, readModel, canBeTyped, BRANCHES };
