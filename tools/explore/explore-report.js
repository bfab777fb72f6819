// What the lesson explorer reports, worked out from the graph of states its search left:
// the parts no path reaches, the loops with no way out, the placement levels reached, the
// number of paths, and a small set of answer sequences that together take every branch
// reached (for transcripts).
'use strict';
const { canBeTyped, BRANCHES } = require('./explore-model.js');
const { placementLevels, firstActionOfLevel } = require('../../lib/steps.js');

const PART_NAMES = new Set(['act', 'input', 'action', ...BRANCHES]);
const TERMINAL = new Set(['end', 'nothing']);

// Strongly connected components, iteratively (Tarjan); each component comes after every
// component it leads to.
function components(count, out, edges) {
  const index = new Int32Array(count).fill(-1);
  const low = new Int32Array(count);
  const onStack = new Uint8Array(count);
  const component = new Int32Array(count).fill(-1);
  const stack = [];
  const order = [];
  let next = 0;
  for (let root = 0; root < count; root++) {
    if (index[root] >= 0) continue;
    const work = [[root, 0]];
    index[root] = low[root] = next++;
    stack.push(root);
    onStack[root] = 1;
    while (work.length > 0) {
      const frame = work[work.length - 1];
      const v = frame[0];
      if (frame[1] < out[v].length) {
        const w = edges[out[v][frame[1]++]].to;
        if (index[w] < 0) {
          index[w] = low[w] = next++;
          stack.push(w);
          onStack[w] = 1;
          work.push([w, 0]);
        } else if (onStack[w]) {
          low[v] = Math.min(low[v], index[w]);
        }
        continue;
      }
      work.pop();
      if (work.length > 0) {
        const u = work[work.length - 1][0];
        low[u] = Math.min(low[u], low[v]);
      }
      if (low[v] === index[v]) {
        const members = [];
        let w;
        do {
          w = stack.pop();
          onStack[w] = 0;
          component[w] = order.length;
          members.push(w);
        } while (w !== v);
        order.push(members);
      }
    }
  }
  return { component, order };
}

function describe(element) {
  if (!element) return 'the lesson';
  const a = element.attributes;
  if (element.name === 'case') return `<case value=${JSON.stringify(a.value || '')}>`;
  if (a.id !== undefined) return `<${element.name} id=${JSON.stringify(a.id)}>`;
  return `<${element.name}>`;
}

// The input or action a part belongs to, to say where it stands.
function context(element) {
  for (let e = element.parentElement; e; e = e.parentElement) {
    if (e.name === 'input' || e.name === 'action') return describe(e);
  }
  return null;
}

function moveText(move) {
  switch (move.type) {
    case 'answer': return JSON.stringify(move.text);
    case 'noanswer': return '(no answer)';
    case 'nextAction': return '(next action)';
    case 'previousAction': return '(previous action)';
    case 'replayAction': return '(replay action)';
    default: return null;
  }
}

class Report {
  constructor(explorer) {
    this.x = explorer;
    const { states, edges, out } = explorer;
    this.graph = components(states.length, out, edges);
    this.covered = new Uint8Array(explorer.model.nodes.length);
    for (const n of explorer.startCovers) this.covered[n] = 1;
    for (const edge of edges) for (const n of edge.covers) this.covered[n] = 1;
  }

  // The moves from a start to a state, along the search's shortest path.
  movesTo(index) {
    const moves = [];
    for (let s = index; this.x.states[s].parent >= 0; s = this.x.states[s].parent) moves.push(this.x.states[s].via);
    return moves.reverse();
  }

  answersTo(index) {
    return this.movesTo(index).map(moveText).filter((t) => t !== null);
  }

  // Parts no path reaches; a part inside another unreached part is not named again.
  unreachable() {
    const found = [];
    const reported = new Set();
    for (const element of this.x.model.nodes) {
      if (!PART_NAMES.has(element.name) || this.covered[element.nodeIndex]) continue;
      let inner = false;
      for (let e = element.parentElement; e; e = e.parentElement) if (reported.has(e)) inner = true;
      if (inner) continue;
      reported.add(element);
      found.push({ line: element.line, element: element.name, id: element.attributes.id, what: describe(element), within: context(element) });
    }
    return found;
  }

  // States from which no path ends the lesson, in components that nothing leads out of:
  // the learner is held there for ever. States the bound left unexplored count as ending.
  loops() {
    const { states, edges, out } = this.x;
    const into = states.map(() => []);
    for (const edge of edges) into[edge.to].push(edge.from);
    const ends = new Uint8Array(states.length);
    const queue = [];
    states.forEach((s, i) => {
      if (TERMINAL.has(s.kind) || !s.expanded) {
        ends[i] = 1;
        queue.push(i);
      }
    });
    for (let head = 0; head < queue.length; head++) {
      for (const from of into[queue[head]]) {
        if (!ends[from]) {
          ends[from] = 1;
          queue.push(from);
        }
      }
    }
    const { component, order } = this.graph;
    const found = [];
    const named = new Set();
    for (const members of order) {
      if (ends[members[0]]) continue;
      const c = component[members[0]];
      const leaves = members.some((s) => out[s].some((e) => component[edges[e].to] !== c));
      if (leaves) continue;
      const first = members.reduce((a, b) => Math.min(a, b));
      const element = states[first].element;
      const key = element ? element.nodeIndex : -1;
      if (named.has(key)) continue;
      named.add(key);
      found.push({
        line: element ? element.line : 1, element: element ? element.name : null,
        id: element ? element.attributes.id : undefined, what: describe(element),
        answers: this.answersTo(first), seed: states[first].seed,
      });
    }
    return found.sort((a, b) => a.line - b.line);
  }

  // Paths from a start to an end, taking each loop's way out but not going round it.
  paths() {
    const { states, edges, out } = this.x;
    const { component, order } = this.graph;
    const ways = new Array(order.length).fill(0n);
    order.forEach((members, c) => {
      let sum = 0n;
      for (const s of members) {
        if (TERMINAL.has(states[s].kind)) sum += 1n;
        for (const e of out[s]) if (component[edges[e].to] !== c) sum += ways[component[edges[e].to]];
      }
      ways[c] = sum;
    });
    let total = 0n;
    const counted = new Set();
    for (const s of this.x.startStates) {
      if (counted.has(component[s])) continue;
      counted.add(component[s]);
      total += ways[component[s]];
    }
    return total;
  }

  // For a placement test: each level reached, with the first answers found to reach it,
  // and each level that no answers reach, at its first action.
  placement() {
    const x = this.x;
    if (!x.placement) return null;
    const reached = new Map();
    x.states.forEach((s, i) => {
      if (s.kind === 'end' && s.level !== null && !reached.has(s.level)) reached.set(s.level, i);
    });
    const levels = placementLevels(x.actionCount, x.levelCount);
    const firstActions = actionNumbering(x.model);
    const unreached = [];
    for (let level = 1; level <= levels; level++) {
      if (reached.has(level)) continue;
      const element = firstActions[firstActionOfLevel(level, x.levelCount)] || x.model.ptgrade;
      unreached.push({ level, line: element ? element.line : 1, what: describe(element) });
    }
    return {
      levels,
      reached: [...reached].sort((a, b) => a[0] - b[0])
        .map(([level, s]) => ({ level, answers: this.answersTo(s), seed: x.states[s].seed })),
      unreached,
    };
  }

  // Answer sequences that play-lesson can replay (moves it can make, answers it can type)
  // and that together take every branch some path takes; at least one sequence.
  replayable() {
    const { states, edges, out } = this.x;
    const allowed = (edge) => edge.move.type === 'continue' || edge.move.type === 'noanswer' ||
      (edge.move.type === 'answer' && canBeTyped(edge.move.text));
    // Shortest replayable way to each state, and from each state to an end.
    const before = new Int32Array(states.length).fill(-2);
    const beforeLength = new Int32Array(states.length);
    const queue = [];
    for (const s of this.x.startStates) {
      if (before[s] === -2) {
        before[s] = -1;
        queue.push(s);
      }
    }
    for (let head = 0; head < queue.length; head++) {
      for (const e of out[queue[head]]) {
        const edge = edges[e];
        if (allowed(edge) && before[edge.to] === -2) {
          before[edge.to] = e;
          beforeLength[edge.to] = beforeLength[queue[head]] + 1;
          queue.push(edge.to);
        }
      }
    }
    const into = states.map(() => []);
    edges.forEach((edge, e) => { if (allowed(edge)) into[edge.to].push(e); });
    const after = new Int32Array(states.length).fill(-2);
    const afterLength = new Int32Array(states.length);
    const back = [];
    states.forEach((s, i) => {
      if (TERMINAL.has(s.kind)) {
        after[i] = -1;
        back.push(i);
      }
    });
    for (let head = 0; head < back.length; head++) {
      for (const e of into[back[head]]) {
        const from = edges[e].from;
        if (after[from] === -2) {
          after[from] = e;
          afterLength[from] = afterLength[back[head]] + 1;
          back.push(from);
        }
      }
    }
    const pathThrough = (e) => {
      const edge = edges[e];
      if (before[edge.from] === -2 || after[edge.to] === -2) return null;
      const list = [];
      for (let s = edge.from; before[s] >= 0; s = edges[before[s]].from) list.push(before[s]);
      list.reverse().push(e);
      for (let s = edge.to; after[s] >= 0; s = edges[after[s]].to) list.push(after[s]);
      return list;
    };
    // What the transcripts take: every part some path reaches (each branch, and with random
    // groups each drawn action), the start of each draw's play included.
    const nodes = this.x.model.nodes;
    const isTarget = (n) => PART_NAMES.has(nodes[n].name);
    const startTargets = (s) => (states[s].startCovers || []).filter(isTarget);
    const branchesOf = (list, start) => {
      const set = new Set(startTargets(start));
      for (const e of list) for (const n of edges[e].covers) if (isTarget(n)) set.add(n);
      return set;
    };
    // One candidate for each part reached: the shortest replayable path through it.
    const through = new Map(); // part -> the edge of its shortest path
    const reachedBranches = new Set();
    for (const s of this.x.startStates) for (const n of startTargets(s)) reachedBranches.add(n);
    edges.forEach((edge, e) => {
      for (const n of edge.covers) {
        if (!isTarget(n)) continue;
        reachedBranches.add(n);
        if (!allowed(edge) || before[edge.from] === -2 || after[edge.to] === -2) continue;
        const length = beforeLength[edge.from] + afterLength[edge.to];
        const known = through.get(n);
        if (known === undefined || known.length > length) through.set(n, { e, length });
      }
    });
    const candidates = new Map([...through].map(([n, { e }]) => [n, pathThrough(e)]));
    const chosen = []; // { start, list }
    const done = new Set();
    const gainOf = (set) => {
      let g = 0;
      for (const n of set) if (!done.has(n)) g++;
      return g;
    };
    // Walks from a start taking as many branches not yet taken as one path can: inside a
    // loop (a component of the graph) every move that takes a new branch, then out of it by
    // the move worth most, counting what the best path on from there takes (the
    // components, in the order that puts each after those it leads to, make that one pass).
    const { component, order } = this.graph;
    const newBranches = (e, taken) => {
      let g = 0;
      for (const n of edges[e].covers) if (isTarget(n) && !done.has(n) && !taken.has(n)) g++;
      return g;
    };
    const worth = () => {
      const value = new Float64Array(order.length).fill(-Infinity);
      order.forEach((members, c) => {
        for (const s of members) {
          if (TERMINAL.has(states[s].kind)) value[c] = Math.max(value[c], 0);
          for (const e of out[s]) {
            const d = component[edges[e].to];
            if (d !== c && allowed(edges[e])) value[c] = Math.max(value[c], newBranches(e, new Set()) + value[d]);
          }
        }
      });
      return value;
    };
    const walk = (start, value) => {
      const list = [];
      const taken = new Set();
      const used = new Set();
      let s = start;
      for (let guard = 0; !TERMINAL.has(states[s].kind) && guard < states.length + edges.length; guard++) {
        let best = -1;
        let score = -Infinity;
        for (const e of out[s]) {
          const edge = edges[e];
          if (!allowed(edge) || after[edge.to] === -2 || used.has(e)) continue;
          const g = newBranches(e, taken);
          const inside = component[edge.to] === component[s];
          if (inside && g === 0) continue;
          // A new branch inside the loop first, then the exit worth most, the shortest at a tie.
          const v = inside ? Infinity : g + value[component[edge.to]];
          if (v > score || (v === score && best >= 0 && afterLength[edge.to] < afterLength[edges[best].to])) {
            best = e;
            score = v;
          }
        }
        if (best < 0) best = after[s];
        if (best < 0) break;
        used.add(best);
        list.push(best);
        for (const n of edges[best].covers) taken.add(n);
        s = edges[best].to;
      }
      return { start, list, branches: branchesOf(list, start) };
    };
    const starts = this.x.startStates.filter((s) => before[s] === -1 && after[s] !== -2);
    for (;;) {
      let best = null;
      const value = worth();
      for (const start of starts) {
        const w = walk(start, value);
        if (!best || gainOf(w.branches) > gainOf(best.branches)) best = w;
      }
      if (!best || gainOf(best.branches) === 0) break;
      chosen.push(best);
      for (const n of best.branches) done.add(n);
    }
    // What the walks leave: the shortest path through each part still not taken.
    const pool = [...candidates.values()].map((list) => {
      const start = edges[list[0]].from;
      return { start, list, branches: branchesOf(list, start) };
    });
    for (;;) {
      let best = null;
      let gain = 0;
      for (const c of pool) {
        const g = gainOf(c.branches);
        if (g > gain || (g === gain && g > 0 && c.list.length < best.list.length)) {
          best = c;
          gain = g;
        }
      }
      if (!best) break;
      chosen.push(best);
      for (const n of best.branches) done.add(n);
    }
    if (chosen.length === 0 && starts.length > 0) chosen.push(walk(starts[0], worth()));
    const left = [...reachedBranches].filter((n) => !done.has(n)).map((n) => this.x.model.nodes[n]);
    return {
      runs: chosen.map(({ start, list }) => {
        return {
          seed: states[start].seed,
          answers: list.map((e) => edges[e].move).filter((m) => m.type !== 'continue')
            .map((m) => (m.type === 'answer' ? m.text : '')),
          steps: list.reduce((sum, e) => sum + edges[e].covers.length, (states[start].startCovers || this.x.startCovers).length),
        };
      }),
      left: left.map((element) => ({ line: element.line, what: describe(element), within: context(element) })),
    };
  }

  summary() {
    const x = this.x;
    return {
      lesson: x.lessonPath,
      states: x.states.length,
      paths: this.paths().toString(),
      moves: x.edges.length,
      cut: x.cut !== false,
      stoppedBy: x.cut === false ? null : x.cut,
      maxStates: x.maxStates,
      maxSeconds: x.maxMs === Infinity ? null : x.maxMs / 1000,
      seconds: x.ms / 1000,
      seeds: x.seeds.filter((s) => s !== null),
      draws: x.draws.map((d) => ({ seeds: d.seeds, actions: d.actions })),
      noScene: x.noScene,
      unreachable: this.unreachable(),
      loops: this.loops(),
      placement: this.placement(),
    };
  }
}

// The first action element of each action number, as the loader numbers them (a random
// group's numbers all point at the group: which actions it draws depends on the draw).
function actionNumbering(model) {
  const numbers = [];
  const visit = (element) => {
    if (element.name === 'action') {
      numbers.push(element);
      return;
    }
    if (element.name === 'actionrandom') {
      const actions = element.children.filter((c) => c.name === 'action').length;
      const need = Math.max(0, parseInt(element.attributes.need, 10) || 0);
      for (let i = 0; i < Math.min(need, actions); i++) numbers.push(element);
      return;
    }
    for (const child of element.children) visit(child);
  };
  visit(model.root);
  return numbers;
}

module.exports = { Report, describe };
