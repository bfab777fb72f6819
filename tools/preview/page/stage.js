// What the learner sees: acts placed by their descriptions on the stage (the lesson's
// 800 x 480 coordinates, scaled to the width the page has), texts and sounds without a
// place in the flow below it, the input with its time limit, the action strip, the
// buttons' states and, at the end, the result. Acts already on show keep their elements,
// so that the live regions announce only what is new.

const $ = (id) => document.getElementById(id);
const STAGE_WIDTH = 800;
const POSITIONS = new Set(['center', 'top', 'bottom', 'left', 'right', 'topleft', 'topright', 'bottomleft', 'bottomright']);
const ALIGN = { 1: 'center', 2: 'right' };
const KIND_WORD = { img: 'picture', wav: 'sound', avi: 'video' };

let online = false;
let lastView = null;

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// A lesson file's address below the page: each part of its name escaped on its own.
function lessonUrl(file) {
  return `lesson/${file.split('/').map(encodeURIComponent).join('/')}`;
}

function seconds(ms) {
  return `${(ms / 1000).toFixed(1)} s`;
}

function placed(node) {
  return node.x !== 0 || node.y !== 0 || node.width > 0 || node.height > 0;
}

function onStage(act) {
  return placed(act.node) || (POSITIONS.has(act.node.position) && act.kind !== 'wav');
}

function styleText(box, node) {
  if (node.fontsize > 0) box.style.fontSize = `${node.fontsize}px`;
  if (node.fontname) box.style.fontFamily = `"${node.fontname.replace(/["\\]/g, '')}", sans-serif`;
  if (ALIGN[node.align]) box.style.textAlign = ALIGN[node.align];
}

// A picture, sound or video the preview could not show: its name and why, in neutral words.
function placeholder(kind, name, reason) {
  const box = el('div', 'placeholder');
  box.append(el('span', 'placeholder-kind', `${KIND_WORD[kind] || 'file'} not available`),
    el('span', 'placeholder-name', name || '(no file named)'), el('span', 'placeholder-reason', reason));
  return box;
}

function renderAct(act) {
  const { node } = act;
  const box = el('div', `act kind-${act.kind || 'none'}`);
  box.dataset.act = act.id;
  if (act.feedback) box.classList.add('feedback');
  if (node.type) box.classList.add(`type-${node.type}`);
  switch (act.kind) {
    case 'img': {
      if (act.media) {
        box.append(placeholder('img', act.media.name, act.media.reason));
        box.classList.add('problem-media');
        break;
      }
      const img = el('img');
      img.src = lessonUrl(act.file);
      img.alt = act.text || act.id;
      if (node.width > 0) img.width = node.width;
      if (node.height > 0) img.height = node.height;
      img.addEventListener('error', () => {
        box.classList.add('problem-media');
        img.replaceWith(placeholder('img', act.file, 'cannot be shown'));
      });
      box.append(img);
      break;
    }
    case 'wav': {
      box.append(el('span', 'icon', '♪'), el('span', 'text', act.text || act.file));
      if (act.media) {
        box.classList.add('problem-media');
        box.append(el('span', 'problem', `sound not played: ${act.media.name || '(no file named)'}: ${act.media.reason}`));
        break;
      }
      const bar = el('div', 'progress');
      bar.setAttribute('role', 'progressbar');
      bar.setAttribute('aria-label', `sound ${act.text || act.file}`);
      bar.setAttribute('aria-valuemin', '0');
      bar.append(el('div', 'fill'));
      box.append(bar, el('span', 'time'), el('span', 'problem'));
      break;
    }
    case 'avi':
      box.append(el('span', 'icon', '▶'), el('span', 'text', `${act.text || ''} (video ${act.file})`));
      if (act.media) {
        box.classList.add('problem-media');
        box.append(el('span', 'problem', `video not available: ${act.media.reason}`));
      }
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
  if (onStage(act)) {
    if (placed(node)) {
      box.classList.add('placed');
      box.style.left = `${node.x}px`;
      box.style.top = `${node.y}px`;
      if (node.width > 0) box.style.width = `${node.width}px`;
      if (node.height > 0) box.style.height = `${node.height}px`;
    } else {
      box.classList.add('at', `at-${node.position}`);
    }
  }
  return box;
}

// The sound's bar and time: moving while it plays, full with a tick once it ended, where it
// was when it was cut short, and no bar at all when it could not be played.
function updateSoundBox(box, sound) {
  const fill = box.querySelector('.fill');
  if (!fill) return;
  const bar = box.querySelector('.progress');
  const time = box.querySelector('.time');
  const problem = box.querySelector('.problem');
  const state = sound ? sound.state : 'waiting';
  box.classList.toggle('playing', state === 'playing');
  box.classList.toggle('failed', state === 'failed');
  bar.hidden = state === 'failed';
  problem.textContent = state === 'failed' ? `not played: ${sound.error}` : '';
  if (!sound || state === 'failed') {
    fill.style.width = '0%';
    time.textContent = '';
    return;
  }
  const ratio = sound.duration > 0 ? Math.min(1, sound.position / sound.duration) : state === 'ended' ? 1 : 0;
  fill.style.width = `${(ratio * 100).toFixed(1)}%`;
  box.dataset.position = String(sound.position);
  bar.setAttribute('aria-valuemax', String(Math.round(sound.duration)));
  bar.setAttribute('aria-valuenow', String(Math.round(Math.min(sound.position, sound.duration || sound.position))));
  bar.setAttribute('aria-valuetext', `${seconds(sound.position)} of ${seconds(sound.duration)}`);
  const tail = state === 'ended' ? ' ✓' : state === 'stopped' ? ' (stopped)' : '';
  // A sound that played before a resume or an edit, in a run that never timed it, shows its tick alone.
  time.textContent = state === 'ended' && !sound.duration ? '✓' : `${seconds(sound.position)} / ${seconds(sound.duration)}${tail}`;
}

export function renderSound(sound) {
  const box = document.querySelector(`#flow [data-act="${CSS.escape(sound.act)}"], #stage [data-act="${CSS.escape(sound.act)}"]`);
  if (box) updateSoundBox(box, { ...sound, state: 'playing' });
}

// Everything of an act that its element shows, but the sound's progress.
function actKey(act) {
  return JSON.stringify([act.kind, act.text, act.file, act.role, act.feedback, act.node, act.media || null, act.problem || null]);
}

// Puts the acts' elements into a holder in order, keeping those already there.
function place(holder, acts, extra) {
  const old = new Map();
  for (const child of holder.querySelectorAll(':scope > .act')) old.set(child.dataset.act, child);
  const boxes = acts.map((act) => {
    const key = actKey(act);
    const kept = old.get(act.id);
    const box = kept && kept.dataset.key === key ? kept : renderAct(act);
    box.dataset.key = key;
    if (act.kind === 'wav') updateSoundBox(box, act.sound || null);
    box.classList.toggle('latest', act.id === lastView.node);
    return box;
  });
  const wanted = [...boxes, ...extra];
  // Only what changed is touched, so an unchanged element keeps its place in the live region.
  [...holder.children].forEach((child) => {
    if (!wanted.includes(child)) child.remove();
  });
  wanted.forEach((box, i) => {
    if (holder.children[i] !== box) holder.insertBefore(box, holder.children[i] || null);
  });
}

function renderStage(view) {
  const staged = view.acts.filter(onStage);
  const flowing = view.acts.filter((act) => !onStage(act));
  const label = $('stage').querySelector('.stage-label') || el('div', 'stage-label');
  label.setAttribute('aria-hidden', 'true');
  label.textContent = view.action ? view.action.id : '';
  place($('stage'), staged, view.action ? [label] : []);
  place($('flow'), flowing, []);
  // No act placed: no stage, rather than an empty box above the question. While the lesson
  // moves on by itself the stage stays as it was, so it does not blink between steps.
  if (view.waiting !== 'busy') $('stage-box').hidden = staged.length === 0;
  fitStage();
}

// The stage's lesson coordinates scaled to the width its box has.
export function fitStage() {
  const box = $('stage-box');
  if (box.hidden) return;
  const scale = box.clientWidth / STAGE_WIDTH;
  if (scale > 0) $('stage').style.transform = `scale(${scale})`;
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
  $('time-bar').setAttribute('aria-valuemax', String(Math.ceil(input.inputtime / 1000)));
  tickTimeLimit(view);
  renderControls(view);
  if (!asChoices && online) field.focus();
}

// The time left to answer, counted down from what the server said when the view came.
export function tickTimeLimit(view) {
  const input = view.input;
  if (!input || !input.inputtime || input.left === null || input.left === undefined) return;
  const left = Math.max(0, input.left - (performance.now() - view.receivedAt));
  const whole = Math.ceil(left / 1000);
  const text = `${whole} s left`;
  if ($('time-left').textContent !== text) {
    $('time-left').textContent = text;
    const bar = $('time-bar');
    bar.setAttribute('aria-valuenow', String(whole));
    bar.setAttribute('aria-valuetext', text);
  }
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
  const shown = view.waiting === 'end' || view.waiting === 'error';
  const key = shown ? JSON.stringify([view.waiting, view.error, view.result]) : '';
  if (box.dataset.key === key) return;
  box.dataset.key = key;
  box.hidden = !shown;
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

// Every control is off while the page has no connection: what it sent would be lost.
function renderControls(view) {
  const w = view ? view.waiting : null;
  const ready = online && view !== null && view.info !== null;
  $('btn-next').disabled = !ready || !['next', 'sound', 'duration'].includes(w);
  $('btn-next').classList.toggle('primary', w === 'next');
  const moving = ready && w !== 'error' && w !== 'end';
  $('btn-prev-action').disabled = !moving;
  $('btn-next-action').disabled = !moving;
  $('btn-replay').disabled = !moving;
  $('btn-restart').disabled = !ready;
  const answering = ready && w === 'input';
  for (const control of $('input').querySelectorAll('input, button')) control.disabled = !answering;
}

export function setOnline(on) {
  online = on;
  renderControls(lastView);
}

export function renderView(view) {
  lastView = view;
  document.body.dataset.waiting = view.waiting || '';
  if (!view.info) {
    renderControls(view);
    return;
  }
  $('lesson-name').textContent = view.info.name + (view.info.placement ? ' · placement test' : view.info.mastery ? ' · mastery test' : '');
  renderStage(view);
  renderInput(view);
  renderStrip(view);
  renderResult(view);
  renderControls(view);
  $('message').textContent = view.message || '';
}
