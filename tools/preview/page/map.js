// The lesson map of the side panel, drawn as SVG: the scene, its actions and random groups,
// their acts and inputs, and each input's branches with their acts and markers; elements
// with checker findings carry a mark, and the list below the map names their lines.

const SVG = 'http://www.w3.org/2000/svg';
const WIDTH = 370;
const ROW = 18;
const BRANCH_LABEL = { case: 'case', default: 'default', noinput: 'no answer', onmaxcount: 'too many' };
const MARKER = { rewind: '↺ ask again', endinput: '→ end of input' };

let drawn = new Map(); // map node key -> its group
let byId = new Map(); // node id -> [groups]

function svg(tag, attrs = {}, text) {
  const node = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  if (text !== undefined) node.textContent = text;
  return node;
}

function truncate(text, n) {
  return text.length > n ? `${text.slice(0, n - 1)}…` : text;
}

// Lays the tree out top to bottom; returns the height used.
function draw(root, map) {
  let y = 8;
  const put = (node, x, label, cls) => {
    const g = svg('g', { class: `map-node m-${cls.split(' ').join(' m-')}`, 'data-key': node.key, 'data-id': node.id || '' });
    g.append(svg('rect', { x, y, width: WIDTH - x - 8, height: ROW - 2, rx: 4 }));
    g.append(svg('text', { x: x + 6, y: y + 12 }, truncate(label, Math.floor((WIDTH - x - 30) / 6.2))));
    g.append(svg('title', {}, `${label} (line ${node.line})${node.findings ? `\n${node.findings.join('\n')}` : ''}`));
    if (node.findings) {
      g.classList.add('has-findings');
      g.append(svg('circle', { cx: WIDTH - 18, cy: y + 8, r: 6, class: 'finding-mark' }));
      g.append(svg('text', { x: WIDTH - 18, y: y + 12, class: 'finding-mark-text' }, '!'));
    }
    root.append(g);
    drawn.set(node.key, g);
    if (node.id) {
      if (!byId.has(node.id)) byId.set(node.id, []);
      byId.get(node.id).push(g);
    }
    y += ROW;
    return g;
  };
  const line = (x, y1, y2) => root.insertBefore(svg('line', { x1: x, y1, x2: x, y2, class: 'map-link' }), root.firstChild);
  const acts = (list, x) => {
    for (const act of list) put(act, x, `${act.id}${act.type ? ` [${act.type}]` : ''}`, 'act');
  };
  const walk = (node, x) => {
    const top = y;
    switch (node.kind) {
      case 'scene':
        put(node, x, `scene ${node.id}`, 'scene');
        for (const child of node.children) walk(child, x + 10);
        break;
      case 'random':
        put(node, x, `random ${node.id}: ${node.need} of ${node.children.length}${node.randomlist ? ` (${node.randomlist})` : ''}`, 'random');
        for (const child of node.children) walk(child, x + 10);
        break;
      case 'action':
        put(node, x, `action ${node.id}`, 'action');
        for (const child of node.children) walk(child, x + 12);
        y += 4;
        break;
      case 'input':
        put(node, x, `? ${node.id} (${node.type || 'input'}${node.inputtime ? `, ${node.inputtime / 1000} s` : ''}` +
          `${node.maxcount ? `, ${node.maxcount} tries` : ''})`, 'input');
        acts(node.acts, x + 12);
        for (const branch of node.branches) {
          const value = branch.branch === 'case' ? ` "${branch.value}"${branch.answer !== branch.value ? ` = "${branch.answer}"` : ''}` : '';
          put(branch, x + 12, `${BRANCH_LABEL[branch.branch]}${value}`, `branch branch-${branch.branch}`);
          acts(branch.acts, x + 24);
          if (branch.marker) {
            root.append(svg('text', { x: x + 30, y: y + 11, class: 'marker' }, MARKER[branch.marker]));
            y += ROW - 4;
          }
        }
        break;
      case 'act':
        acts([node], x);
        break;
      default:
        break;
    }
    if (node.kind !== 'act' && y - top > ROW) line(x + 4, top + ROW - 2, y - 6);
  };
  if (root && map.scene) walk(map.scene, 8);
  return y + 8;
}

export function renderMap(map) {
  const holder = document.getElementById('map');
  drawn = new Map();
  byId = new Map();
  const root = svg('svg', { class: 'lesson-map', role: 'img', 'aria-label': 'lesson map' });
  const height = map.scene ? draw(root, map) : 30;
  if (!map.scene) root.append(svg('text', { x: 8, y: 20 }, 'no scene'));
  // Drawn in its own units and scaled to the panel's width.
  root.setAttribute('viewBox', `0 0 ${WIDTH} ${height}`);
  root.style.aspectRatio = `${WIDTH} / ${height}`;
  holder.replaceChildren(root);

  const list = document.getElementById('findings');
  list.replaceChildren();
  if (map.findings.length === 0) {
    const li = document.createElement('li');
    li.className = 'clean';
    li.textContent = 'none: the checker found nothing';
    list.append(li);
  }
  // Each finding is a button: by mouse or keyboard it outlines its element in the map and
  // brings it into view.
  for (const finding of map.findings) {
    const li = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'finding';
    button.dataset.line = String(finding.line);
    const where = document.createElement('span');
    where.className = 'line';
    where.textContent = `line ${finding.line}`;
    button.append(where, ` ${finding.message}`);
    button.addEventListener('mouseenter', () => flash(finding.line, true));
    button.addEventListener('mouseleave', () => flash(finding.line, false));
    button.addEventListener('focus', () => flash(finding.line, true));
    button.addEventListener('blur', () => flash(finding.line, false));
    button.addEventListener('click', () => {
      const g = flash(finding.line, true);
      if (g) g.scrollIntoView({ block: 'nearest' });
    });
    li.append(button);
    list.append(li);
  }
}

// Outlines (or not) the elements on a line; answers the first of them.
function flash(line, on) {
  let first = null;
  for (const g of drawn.values()) {
    if (g.querySelector('title').textContent.includes(`(line ${line})`)) {
      g.classList.toggle('flash', on);
      first ??= g;
    }
  }
  return first;
}

// The current action and the node last handed out, highlighted.
export function highlightMap(view) {
  for (const g of drawn.values()) g.classList.remove('current', 'latest');
  if (view.waiting === 'end') {
    for (const g of drawn.values()) if (g.classList.contains('m-scene')) g.classList.add('current');
    return;
  }
  if (!view.action) return;
  const actions = byId.get(view.action.id) || [];
  for (const g of actions) if (g.classList.contains('m-action')) g.classList.add('current');
  const current = actions.find((g) => g.classList.contains('m-action'));
  if (!current || !view.node || view.node === view.action.id) return;
  // The node last handed out, looked for after the current action's row.
  const rows = [...drawn.values()];
  for (let i = rows.indexOf(current) + 1; i < rows.length; i++) {
    const g = rows[i];
    if (g.classList.contains('m-action') || g.classList.contains('m-random') || g.classList.contains('m-scene')) break;
    if (g.dataset.id === view.node) g.classList.add('latest');
  }
}
