// The preview page: follows the lesson's event stream, sends the learner's commands and
// answers, and wires the buttons and their keys.
import { renderView, renderSound, tickTimeLimit } from './stage.js';
import { renderMap, highlightMap } from './map.js';

const base = new URL('.', window.location.href);
let view = null;

async function send(command, text) {
  try {
    await fetch(new URL('command', base), {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ command, text }),
    });
  } catch {
    // The stream's state shows the lost connection.
  }
}

const connection = document.getElementById('connection');
const events = new EventSource(new URL('events', base));
events.addEventListener('open', () => {
  connection.textContent = 'live';
  connection.className = 'online';
});
events.addEventListener('error', () => {
  connection.textContent = 'disconnected';
  connection.className = 'offline';
});
events.addEventListener('map', (event) => renderMap(JSON.parse(event.data)));
events.addEventListener('view', (event) => {
  view = JSON.parse(event.data);
  view.receivedAt = performance.now();
  renderView(view);
  highlightMap(view);
});
events.addEventListener('sound', (event) => renderSound(JSON.parse(event.data)));

function tick() {
  if (view) tickTimeLimit(view);
  requestAnimationFrame(tick);
}
requestAnimationFrame(tick);

for (const button of document.querySelectorAll('#controls button')) {
  button.addEventListener('click', () => send(button.dataset.command));
}

const form = document.getElementById('input');
const field = document.getElementById('answer');
form.addEventListener('submit', (event) => {
  event.preventDefault();
  const text = field.value.trim();
  if (text === '') return;
  field.value = '';
  send('answer', text);
});
document.getElementById('no-answer').addEventListener('click', () => send('noanswer'));
document.getElementById('choices').addEventListener('click', (event) => {
  const choice = event.target.closest('button');
  if (choice) send('answer', choice.dataset.answer);
});

// Each key presses its button, so that a key does nothing while its button is off.
const KEYS = {
  n: 'btn-next', N: 'btn-next', ' ': 'btn-next',
  ArrowLeft: 'btn-prev-action', ArrowRight: 'btn-next-action',
  r: 'btn-replay', R: 'btn-replay', Home: 'btn-restart',
};
document.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  // Keys typed into the answer field are the answer's.
  if (event.target instanceof HTMLInputElement) return;
  // A focused button takes the space bar itself.
  if (event.key === ' ' && event.target.closest('button')) return;
  const button = KEYS[event.key] ? document.getElementById(KEYS[event.key]) : null;
  if (!button) return;
  event.preventDefault();
  if (!button.disabled) button.click();
});
