// The cycles of a graph, for the source checks: the strongly connected components (Tarjan)
// of `graph` (node -> Map of node -> the lines that make that edge) that hold more than one
// node or a node with an edge to itself, and how the checks print one.
'use strict';

function cycles(nodes, graph) {
  let counter = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const found = [];
  const next = (v) => (graph.has(v) ? [...graph.get(v).keys()] : []);
  function visit(v) {
    index.set(v, counter);
    low.set(v, counter);
    counter += 1;
    stack.push(v);
    onStack.add(v);
    for (const w of next(v)) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) {
        low.set(v, Math.min(low.get(v), index.get(w)));
      }
    }
    if (low.get(v) === index.get(v)) {
      const component = [];
      let w;
      do {
        w = stack.pop();
        onStack.delete(w);
        component.push(w);
      } while (w !== v);
      if (component.length > 1 || next(v).includes(v)) found.push(component);
    }
  }
  for (const v of nodes) if (!index.has(v)) visit(v);
  return found;
}

// Prints each cycle under `heading(members)` with the lines of its edges, on stderr.
function report(found, graph, heading) {
  for (const component of found) {
    const members = new Set(component);
    console.error(heading(component.sort().join(', ')));
    for (const from of component) {
      for (const [to, lines] of graph.get(from) || []) {
        if (members.has(to)) for (const line of lines) console.error(`  ${line}`);
      }
    }
  }
}

module.exports = { cycles, report };
