// The lesson's map for the preview's side panel: the first scene's actions, random groups,
// acts, inputs and their branches, each with its line, and the checker's findings put at
// the elements they are about.
'use strict';
const { SaxesParser } = require('saxes');
// The checker's element table: elements the engine builds (the rest is skipped with all it
// holds), and its cast member and answer branch names.
const { checkLesson, ELEMENTS: KNOWN, MEDIA, BRANCHES } = require('../bin/check-lesson.js');

const KIND_WORD = { scene: '<scene>', action: 'action', random: 'actionrandom', act: 'act', input: 'input' };

// Returns { scene: { id, line, children }, members, findings, elsewhere, fatal }. Children
// are { kind: 'action' | 'random' | 'act', ... } as the panel draws them; a branch lists
// its acts and its marker ('rewind', 'endinput' or null).
function buildLessonMap(text) {
  const members = new Map(); // first cast: id -> { text, kind, file, line }
  let castState = 'none'; // 'none' | 'open' | 'closed'
  let scene = null;
  let sceneDone = false;
  const stack = []; // { name, node } for every open element
  let skipping = 0;
  let depthInScene = -1;
  let startLine = 1;
  let nextId = 0;
  const nodes = []; // every map node with a line, for the findings

  const parser = new SaxesParser();
  parser.on('opentagstart', () => {
    startLine = parser.line;
  });
  parser.on('opentag', (tag) => {
    const line = startLine;
    const parentEntry = stack[stack.length - 1];
    const entry = { name: tag.name, node: null };
    stack.push(entry);
    if (skipping > 0 || (stack.length > 1 && !KNOWN.has(tag.name))) {
      skipping += 1;
      return;
    }
    const attr = tag.attributes;
    const parent = parentEntry ? parentEntry.node : null;
    const add = (node) => {
      node.key = `n${nextId++}`;
      node.line = line;
      nodes.push(node);
      entry.node = node;
      return node;
    };
    if (tag.name === 'cast' && stack.length === 2 && castState === 'none') castState = 'open';
    if (MEDIA.has(tag.name) && castState === 'open' && stack.length === 3 && !members.has(attr.id || '')) {
      members.set(attr.id || '', { text: attr.text || '', kind: tag.name, file: attr.src || attr.file || '', line });
    }
    if (tag.name === 'scene' && stack.length === 2 && !scene && !sceneDone) {
      scene = add({ kind: 'scene', id: attr.id || '', children: [] });
      depthInScene = stack.length;
      return;
    }
    if (!parent) return;
    switch (tag.name) {
      case 'action':
        if (parent.kind === 'scene' || parent.kind === 'random') {
          parent.children.push(add({ kind: 'action', id: attr.id || '', children: [] }));
        }
        break;
      case 'actionrandom':
        if (parent.kind === 'scene') {
          parent.children.push(add({
            kind: 'random', id: attr.id || '', need: parseInt(attr.need, 10) || 0,
            randomlist: attr.randomlist || '', children: [],
          }));
        }
        break;
      case 'act':
        if (parent.kind === 'scene' || parent.kind === 'action' || parent.kind === 'input' || parent.kind === 'branch') {
          (parent.acts || parent.children).push(add({ kind: 'act', id: attr.id || '', type: attr.type || '' }));
        }
        break;
      case 'input':
        if (parent.kind === 'action') {
          parent.children.push(add({
            kind: 'input', id: attr.id || '', type: attr.type || '',
            maxcount: parseInt(attr.maxcount, 10) || 0, inputtime: parseInt(attr.inputtime, 10) || 0,
            acts: [], branches: [],
          }));
        }
        break;
      case 'switch':
        if (parent.kind === 'input') entry.node = { kind: 'switch', input: parent };
        break;
      default:
        if (BRANCHES.has(tag.name)) {
          const input = parent.kind === 'switch' && (tag.name === 'case' || tag.name === 'default') ? parent.input
            : parent.kind === 'input' && (tag.name === 'noinput' || tag.name === 'onmaxcount') ? parent : null;
          if (input) {
            const value = tag.name === 'case' ? attr.value || '' : null;
            // A case value naming a member of a cast read before it matches the member's text.
            const member = value !== null && castState === 'closed' ? members.get(value) : undefined;
            input.branches.push(add({
              kind: 'branch', branch: tag.name, value, answer: member ? member.text : value,
              acts: [], marker: null,
            }));
          }
        } else if ((tag.name === 'rewind' || tag.name === 'endinput') && parent.kind === 'branch') {
          parent.marker ??= tag.name;
        }
        break;
    }
  });
  parser.on('closetag', () => {
    const entry = stack.pop();
    if (skipping > 0) {
      skipping -= 1;
      return;
    }
    if (entry.name === 'cast' && stack.length === 1 && castState === 'open') castState = 'closed';
    if (entry.name === 'scene' && stack.length + 1 === depthInScene && entry.node) sceneDone = true;
  });
  try {
    parser.write(text).close();
  } catch {
    // The engine uses what came before the error; so does the map.
  }

  const { problems, fatal } = checkLesson(text);
  const byLine = new Map();
  for (const node of nodes) {
    if (!byLine.has(node.line)) byLine.set(node.line, []);
    byLine.get(node.line).push(node);
  }
  const elsewhere = [];
  for (const problem of problems) {
    // Of the elements on the finding's line, the one the message is about (it names its kind first).
    const here = byLine.get(problem.line) || [];
    const node = here.find((n) => problem.message.startsWith(`${n.branch || KIND_WORD[n.kind]} `)) || here[0];
    if (node) (node.findings ??= []).push(problem.message);
    else elsewhere.push(problem);
  }
  return {
    scene,
    members: Object.fromEntries(members),
    findings: problems,
    elsewhere,
    fatal,
  };
}

module.exports = { buildLessonMap };
