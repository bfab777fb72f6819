// The lesson's map for the preview's side panel: the first scene's actions, random groups,
// acts, inputs and their branches, each with its line, and the checker's findings put at
// the elements they are about.
'use strict';
const { visit } = require('../lib/lesson-reader.js');
// The checker's element table: elements the engine builds (the rest is skipped with all it
// holds), and its cast member and answer branch names.
const { checkLesson, ELEMENTS: KNOWN, MEDIA, BRANCHES } = require('../lib/lesson-check.js');

const KIND_WORD = { scene: '<scene>', action: 'action', random: 'actionrandom', act: 'act', input: 'input' };

// Returns { scene: { id, line, children }, members, findings, elsewhere, fatal }. Children
// are { kind: 'action' | 'random' | 'act', ... } as the panel draws them; a branch lists
// its acts and its marker ('rewind', 'endinput' or null).
function buildLessonMap(text, options = {}) {
  const members = new Map(); // first cast: id -> { text, kind, file, line }
  let castState = 'none'; // 'none' | 'open' | 'closed'
  let scene = null;
  let nextId = 0;
  const nodes = []; // every map node with a line, for the findings
  const mapNode = new Map(); // element -> its map node
  // The engine uses what came before an XML error; so does the map.
  const { problems, fatal, lesson } = checkLesson(text, options);

  visit(lesson, {
    open(element) {
      const depth = element.depth;
      if (depth > 1 && !KNOWN.has(element.name)) return false;
      const attr = element.attributes;
      const parent = element.parent ? mapNode.get(element.parent) || null : null;
      const add = (node) => {
        node.key = `n${nextId++}`;
        node.line = element.line;
        nodes.push(node);
        mapNode.set(element, node);
        return node;
      };
      const name = element.name;
      if (name === 'cast' && depth === 2 && castState === 'none') castState = 'open';
      if (MEDIA.has(name) && castState === 'open' && depth === 3 && !members.has(attr.id || '')) {
        members.set(attr.id || '', { text: attr.text || '', kind: name, file: attr.src || attr.file || '', line: element.line });
      }
      if (name === 'scene' && depth === 2 && !scene) {
        scene = add({ kind: 'scene', id: attr.id || '', children: [] });
        return true;
      }
      if (!parent) return true;
      switch (name) {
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
          if (parent.kind === 'input') mapNode.set(element, { kind: 'switch', input: parent });
          break;
        default:
          if (BRANCHES.has(name)) {
            const input = parent.kind === 'switch' && (name === 'case' || name === 'default') ? parent.input
              : parent.kind === 'input' && (name === 'noinput' || name === 'onmaxcount') ? parent : null;
            if (input) {
              const value = name === 'case' ? attr.value || '' : null;
              // A case value naming a member of a cast read before it matches the member's text.
              const member = value !== null && castState === 'closed' ? members.get(value) : undefined;
              input.branches.push(add({
                kind: 'branch', branch: name, value, answer: member ? member.text : value,
                acts: [], marker: null,
              }));
            }
          } else if ((name === 'rewind' || name === 'endinput') && parent.kind === 'branch') {
            parent.marker ??= name;
          }
          break;
      }
      return true;
    },
    close(element) {
      if (element.name === 'cast' && element.depth === 2 && castState === 'open') castState = 'closed';
    },
  });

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
