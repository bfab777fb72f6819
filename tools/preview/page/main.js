// The preview page: follows the lesson's event stream (and says so plainly when it is lost,
// reconnecting with a growing delay), sends the learner's commands and answers, and wires
// the buttons and their keys.
import { renderView, renderSound, tickTimeLimit, setOnline, fitStage } from './stage.js';
import { renderMap, highlightMap } from './map.js';

const base = new URL('.', window.location.href);
// The server pings every 2 s; this long without a word and the stream counts as lost.
const SILENCE_MS = 6000;
// A new stream that has not opened by then is given up and tried again.
const OPEN_TIMEOUT_MS = 5000;
const FIRST_RETRY_MS = 500;
const LAST_RETRY_MS = 10000;

let view = null;
let events = null;
let online = false;
let heardAt = 0;
let openTimer = null;
let retryTimer = null;
let retryMs = FIRST_RETRY_MS;
let retryAt = 0;
let lostReason = '';

async function send(command, text) {
  if (!online) return;
  try {
    await fetch(new URL('command', base), {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ command, text }),
    });
  } catch {
    // The stream's watch shows the lost connection.
  }
}

const connection = document.getElementById('connection');
const banner = document.getElementById('banner');
const bannerText = document.getElementById('banner-text');

function showOnline(on) {
  online = on;
  connection.textContent = on ? 'live' : 'disconnected';
  connection.className = on ? 'online' : 'offline';
  document.body.classList.toggle('offline', !on);
  banner.hidden = on;
  setOnline(on);
}

function showRetry() {
  if (online) return;
  const left = Math.max(0, Math.ceil((retryAt - Date.now()) / 1000));
  bannerText.textContent = `${lostReason} ${retryTimer ? `Trying again in ${left} s.` : 'Trying again now.'}`.trim();
}

function connect() {
  clearTimeout(retryTimer);
  retryTimer = null;
  showRetry();
  const stream = new EventSource(new URL('events', base));
  events = stream;
  const heard = () => {
    heardAt = Date.now();
  };
  clearTimeout(openTimer);
  openTimer = setTimeout(() => lost('The preview does not answer.'), OPEN_TIMEOUT_MS);
  stream.addEventListener('open', () => {
    clearTimeout(openTimer);
    retryMs = FIRST_RETRY_MS;
    heard();
    showOnline(true);
  });
  stream.addEventListener('error', () => lost('The preview cannot be reached.'));
  stream.addEventListener('ping', heard);
  stream.addEventListener('map', (event) => {
    heard();
    renderMap(JSON.parse(event.data));
    if (view) highlightMap(view);
  });
  stream.addEventListener('view', (event) => {
    heard();
    view = JSON.parse(event.data);
    view.receivedAt = performance.now();
    renderView(view);
    highlightMap(view);
  });
  stream.addEventListener('sound', (event) => {
    heard();
    renderSound(JSON.parse(event.data));
  });
}

// The stream is gone (an error, or silence): every control goes off until it is back.
function lost(reason) {
  clearTimeout(openTimer);
  if (events) events.close();
  events = null;
  lostReason = reason;
  showOnline(false);
  if (retryTimer) return;
  const delay = retryMs * (0.8 + Math.random() * 0.4);
  retryMs = Math.min(LAST_RETRY_MS, retryMs * 2);
  retryAt = Date.now() + delay;
  retryTimer = setTimeout(connect, delay);
  showRetry();
  explain();
}

// A server that answers but refuses this address was started again with a new one.
async function explain() {
  try {
    const res = await fetch(base, { method: 'HEAD', cache: 'no-store' });
    if (res.status === 403 && !online) {
      lostReason = 'The preview was started again with a new address: open the address it printed.';
      showRetry();
    }
  } catch {
    // not reachable: the reason given stands
  }
}

setInterval(() => {
  if (events && online && Date.now() - heardAt > SILENCE_MS) lost('The preview stopped answering.');
  showRetry();
}, 1000);

document.getElementById('reconnect').addEventListener('click', () => {
  if (events) events.close();
  events = null;
  connect();
});

function tick() {
  if (view) tickTimeLimit(view);
  requestAnimationFrame(tick);
}
requestAnimationFrame(tick);

new ResizeObserver(() => fitStage()).observe(document.getElementById('stage-box'));

for (const button of document.querySelectorAll('#controls button')) {
  button.addEventListener('click', () => send(button.dataset.command));
}

const form = document.getElementById('input');
const field = document.getElementById('answer');
form.addEventListener('submit', (event) => {
  event.preventDefault();
  const text = field.value.trim();
  if (text === '' || !online) return;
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

connect();
