#!/usr/bin/env node
// Events per second from a native thread to a JS function: brisola's delivery (one async
// handle, a locked queue, node::MakeCallback) against a napi_threadsafe_function, in the
// same process, alternating rounds. Usage: node bench/audio_events.js [build folder] [count]
'use strict';
const path = require('node:path');

const buildDir = path.resolve(process.argv[2] || path.join(__dirname, '..', 'build'));
const count = Number(process.argv[3] || 200000);
const rounds = 5;
const brisola = require(path.join(buildDir, 'bench', 'brisola_events_bench.node'));
const tsfn = require(path.join(buildDir, 'bench', 'tsfn_events_bench.node'));

// Resolves with the events per second once the function has received every event.
function measure(addon) {
  return new Promise((resolve, reject) => {
    const keep = setTimeout(() => reject(new Error('events missing')), 60000);
    let received = 0;
    let lastPosition = -1;
    const start = process.hrtime.bigint();
    addon.Run(count, (code, position) => {
      ++received;
      if (code === 4) {
        if (position < lastPosition) reject(new Error('positions out of order'));
        lastPosition = position;
      }
      if (received === count + 1) {
        clearTimeout(keep);
        const seconds = Number(process.hrtime.bigint() - start) / 1e9;
        setImmediate(() => resolve((count + 1) / seconds));
      }
    });
  });
}

(async () => {
  const results = { brisola: [], tsfn: [] };
  await measure(brisola);  // warm-up
  await measure(tsfn);
  for (let i = 0; i < rounds; ++i) {
    results.brisola.push(await measure(brisola));
    results.tsfn.push(await measure(tsfn));
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const b = median(results.brisola);
  const t = median(results.tsfn);
  console.log(`events per round: ${count}, rounds: ${rounds} (median)`);
  console.log(`brisola delivery:          ${Math.round(b).toLocaleString('en')} events/s`);
  console.log(`napi_threadsafe_function:  ${Math.round(t).toLocaleString('en')} events/s`);
  console.log(`ratio brisola / tsfn:      ${(b / t).toFixed(2)}`);
})().catch((err) => {
  console.error(err);
  process.exit(1);
});
