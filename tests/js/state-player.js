// Plays a list of calls on mirelo and records everything they answer and every callback
// they make. Required by state.test.js, and run by it as a separate process:
//   node state-player.js JOB.json    (JOB: {lesson, state, calls}; prints the records)
// where the lesson is loaded, the state restored, and the calls played. Kept to node 6's
// syntax: the suite runs there too.
'use strict';
var fs = require('fs');
var path = require('path');

// What a user interface may ask after any call.
var kQueries = [['GetActionCount', ''], ['GetInputCount', ''], ['GetRecommendLevel', ''],
  ['GetPTGrade', 'index'], ['IsPlacementTest', '']];

// One call: "start", "next", "nextaction", "preaction", "replay", or "Command:argument"
// for Notify. Its record: the answer, the callbacks' texts, the queries' answers.
function play(mirelo, call) {
  var texts = [];
  var callback = function (id, json, cast) { texts.push([id, json, cast]); };
  var answer;
  if (call === 'start') answer = mirelo.Start(callback);
  else if (call === 'next') answer = mirelo.PlayNext(callback);
  else if (call === 'nextaction') answer = mirelo.PlayNextAction(callback);
  else if (call === 'preaction') answer = mirelo.PlayPreAction(callback);
  else if (call === 'replay') answer = mirelo.ReplayAction(callback);
  else {
    var colon = call.indexOf(':');
    answer = colon < 0 ? mirelo.Notify(call, '') : mirelo.Notify(call.slice(0, colon), call.slice(colon + 1));
  }
  return {
    call: call,
    answer: answer,
    texts: texts,
    queries: kQueries.map(function (q) { return mirelo.Notify(q[0], q[1]); }),
  };
}

function playAll(mirelo, calls) {
  return calls.map(function (call) { return play(mirelo, call); });
}

module.exports = { play: play, playAll: playAll };

if (require.main === module) {
  var job = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
  var mirelo = require(path.join(__dirname, '..', '..', 'index.js')).mirelo;
  var loaded = mirelo.Load(job.lesson);
  var restored = mirelo.RestoreState(job.state);
  process.stdout.write(JSON.stringify({
    loaded: loaded,
    restored: restored,
    records: playAll(mirelo, job.calls),
    state: mirelo.SaveState(),
  }));
}
