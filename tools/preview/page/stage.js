// What the learner sees: acts placed by their descriptions on the stage, texts and sounds
// without a place in the flow below it, the input with its time limit, the action strip,
// the buttons' states and, at the end, the result.

const $ = (id) => document.getElementById(id);
const POSITIONS = new Set(['center', 'top', 'bottom', 'left', 'right', 'topleft', 'topright', 'bottomleft', 'bottomright']);
const ALIGN = { 1: 'center', 2: 'right' };

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// A lesson file's address below the page: each part of its path escaped on its own.
function lessonUrl(file) {
  return `lesson/${file.split('/').map(encodeURIComponent).join('/')}`;
}

function seconds(ms) {
  return `${(ms / 1000).toFixed(1)} s`;
}

function placed(node) {
  return node.x !== 0 || node.y !== 0 || node.width > 0 || node.height > 0;
}

function styleText(box, node) {
  if (node.fontsize > 0) box.style.fontSize = `${node.fontsize}px`;
  if (node.fontname) box.style.fontFamily = `"${node.fontname.replace(/["\\]/g, '')}", sans-serif`;
  if (ALIGN[node.align]) box.style.textAlign = ALIGN[node.align];
}

function renderAct(act, view) {
  const { node } = act;
  const box = el('div', `act kind-${act.kind || 'none'}`);
  box.dataset.act = act.id;
  if (act.feedback) box.classList.add('feedback');
  if (node.type) box.classList.add(`type-${node.type}`);
  if (act.id === view.node) box.classList.add('latest');
  switch (act.kind) {
    case 'img': {
      const img = el('img');
      img.src = lessonUrl(act.file);
      img.alt = act.text || act.id;
      if (node.width > 0) img.width = node.width;
      if (node.height > 0) img.height = node.height;
      box.append(img);
      break;
    }
    case 'wav': {
      const sound = view.sound && view.sound.act === act.id ? view.sound : null;
      box.append(el('span', 'icon', '♪'), el('span', 'text', act.text || act.file));
      const bar = el('div', 'progress');
      bar.append(el('div', 'fill'));
      const time = el('span', 'time');
      box.append(bar, time);
      if (sound && sound.error) box.append(el('div', 'problem', sound.error));
      updateSoundBox(box, sound);
      break;
    }
    case 'avi':
      box.append(el('span', 'icon', '▶'), el('span', 'text', `${act.text || ''} (video ${act.file})`));
      break;
    case 'txt':
      box.append(el('span', 'text', act.text));
      break;
    default:
      box.append(el('span', 'problem', `${act.id}: ${act.problem || 'nothing to show'}`));
      break;
  }
  styleText(box, node);
  if (act.role) box.dataset.role = act.role;
  return box;
}

function updateSoundBox(box, sound) {
  const fill = box.querySelector('.fill');
  const time = box.querySelector('.time');
  if (!fill) return;
  if (!sound) {
    fill.style.width = '0%';
    time.textContent = '';
    return;
  }
  const ratio = sound.duration > 0 ? Math.min(1, sound.position / sound.duration) : sound.ended ? 1 : 0;
  fill.style.width = `${(ratio * 100).toFixed(1)}%`;
  box.dataset.position = String(sound.position);
  box.classList.toggle('playing', !sound.ended);
  time.textContent = `${seconds(sound.position)} / ${seconds(sound.duration)}${sound.ended ? ' ✓' : ''}`;
}

export function renderSound(sound) {
  const box = document.querySelector(`#flow [data-act="${CSS.escape(sound.act)}"], #stage [data-act="${CSS.escape(sound.act)}"]`);
  if (box) updateSoundBox(box, { ...sound, ended: false });
}

function renderStage(view) {
  const stage = $('stage');
  const flow = $('flow');
  stage.replaceChildren();
  flow.replaceChildren();
  for (const act of view.acts) {
    const box = renderAct(act, view);
    const { node } = act;
    if (placed(node)) {
      box.classList.add('placed');
      box.style.left = `${node.x}px`;
      box.style.top = `${node.y}px`;
      if (node.width > 0) box.style.width = `${node.width}px`;
      if (node.height > 0) box.style.height = `${node.height}px`;
      stage.append(box);
    } else if (POSITIONS.has(node.position) && act.kind !== 'wav') {
      box.classList.add('at', `at-${node.position}`);
      stage.append(box);
    } else {
      flow.append(box);
    }
  }
  if (view.action) stage.append(el('div', 'stage-label', view.action.id));
  else if (view.waiting !== 'end') stage.append(el('div', 'empty', 'waiting for the lesson…'));
}

function renderInput(view) {
  const form = $('input');
  const input = view.input;
  form.hidden = !input;
  if (!input) return;
  if (form.dataset.for === String(input.asked)) return;
  form.dataset.for = String(input.asked);
  form.dataset.type = input.type || '';
  $('question').textContent = input.question || `(input ${input.id})`;
  const field = $('answer');
  const choices = $('choices');
  choices.replaceChildren();
  const asChoices = input.choices.length > 0;
  field.hidden = asChoices;
  $('submit').hidden = asChoices;
  field.type = input.type === 'number' ? 'number' : 'text';
  field.value = '';
  for (const choice of input.choices) {
    const button = el('button', 'choice', choice);
    button.type = 'button';
    button.dataset.answer = choice;
    choices.append(button);
  }
  $('time-limit').hidden = !input.inputtime;
  tickTimeLimit(view);
  if (!asChoices) field.focus();
}

// The time left to answer, counted down from what the server said when the view came.
export function tickTimeLimit(view) {
  const input = view.input;
  if (!input || !input.inputtime || input.left === null) return;
  const left = Math.max(0, input.left - (performance.now() - view.receivedAt));
  $('time-left').textContent = `${Math.ceil(left / 1000)} s left`;
  $('time-bar').firstElementChild.style.width = `${((left / input.inputtime) * 100).toFixed(1)}%`;
  $('time-limit').classList.toggle('short', left < 5000);
}

function renderStrip(view) {
  const total = view.info.actions;
  const marks = $('strip-marks');
  if (marks.children.length !== total) {
    marks.replaceChildren(...Array.from({ length: total }, (_, i) => {
      const mark = el('li');
      mark.title = `action ${i + 1}`;
      return mark;
    }));
  }
  const current = view.action ? view.action.index : -1;
  [...marks.children].forEach((mark, i) => {
    mark.className = i === current ? 'current' : view.visited.includes(i) ? 'visited' : '';
  });
  $('strip-text').textContent = current >= 0 ? `action ${current + 1} of ${total}${view.action.ended ? ' (ended)' : ''}`
    : `${total} action${total === 1 ? '' : 's'}`;
}

function renderResult(view) {
  const box = $('result');
  box.hidden = view.waiting !== 'end' && view.waiting !== 'error';
  box.replaceChildren();
  box.className = view.waiting === 'error' ? 'error' : '';
  if (view.waiting === 'error') {
    box.append(el('strong', '', 'The lesson stopped: '), el('span', '', view.error));
    return;
  }
  if (view.waiting !== 'end') return;
  box.append(el('h2', '', 'End of the lesson'));
  const r = view.result || {};
  const rows = [];
  if (r.placement) {
    rows.push(['Right answers', r.right], ['Wrong answers', r.wrong],
      ['Level reached', `${r.level} of ${r.levels}`], ['Grade', r.grade],
      ['Reached action', `${r.reached} of ${r.actions}`], ['Stopped early', r.stoppedEarly ? 'yes' : 'no']);
  } else if (r.right + r.wrong > 0 || view.info.mastery) {
    rows.push(['Right answers', r.right], ['Wrong answers', r.wrong]);
  }
  if (rows.length > 0) {
    const table = el('table');
    for (const [name, value] of rows) {
      const tr = el('tr');
      tr.dataset.row = name.toLowerCase().replace(/ /g, '-');
      tr.append(el('th', '', name), el('td', '', String(value)));
      table.append(tr);
    }
    box.append(table);
  }
  box.append(el('p', 'hint', 'Restart (Home) plays it again.'));
}

function renderControls(view) {
  const w = view.waiting;
  $('btn-next').disabled = !['next', 'sound', 'duration'].includes(w);
  $('btn-next').classList.toggle('primary', w === 'next');
  const moving = w !== 'error' && w !== 'end';
  $('btn-prev-action').disabled = !moving;
  $('btn-next-action').disabled = !moving;
  $('btn-replay').disabled = !moving;
}

export function renderView(view) {
  $('lesson-name').textContent = view.info.name + (view.info.placement ? ' · placement test' : view.info.mastery ? ' · mastery test' : '');
  document.body.dataset.waiting = view.waiting || '';
  renderStage(view);
  renderInput(view);
  renderStrip(view);
  renderResult(view);
  renderControls(view);
  $('message').textContent = view.message || '';
}
