// What the engine hands out, in one vocabulary for the lesson object and the explorer:
// the kind of a step read from its description's text, the placement score an act
// reports, and a placement test's levels. Kept to node 6's syntax: applications load it.
'use strict';

// The kinds of step: an act shown, an input waiting for an answer, an action's start and
// end markers, and the end of the lesson (the scene handed out again).
var KINDS = ['act', 'input', 'actionStart', 'actionEnd', 'end'];

// The kind of a step from the description's JSON text as the engine writes it, or null
// when it is none of them. The writer puts the keys in order, so the first key tells the
// kind at once; otherwise the texts of the kind's flags tell it (the writer's escaping
// keeps them out of string values). Cheap enough for every step of a search.
function stepKind(json) {
  if (json.startsWith('"align"', 5)) return 'act';
  if (json.startsWith('"exercise"', 5)) return 'input';
  if (json.startsWith('"actionend"', 5)) return 'actionEnd';
  if (json.startsWith('"actid"', 5) || json.startsWith('"action"', 5)) return 'actionStart';
  if (json.indexOf('"input" : "false"') >= 0) return 'act';
  if (json.indexOf('"input" : "true"') >= 0) return 'input';
  if (json.indexOf('"actionend" : "true"') >= 0) return 'actionEnd';
  if (json.indexOf('"action" : "true"') >= 0) return 'actionStart';
  if (json.indexOf('"scene" : "true"') >= 0) return 'end';
  return null;
}

// The placement score an act of this type reports when it is shown: 'right', 'wrong' or
// null (a player scores acts of these two types as the learner's answer).
function actScore(type) {
  return type === 'right' || type === 'wrong' ? type : null;
}

// Reports a score ('right' or 'wrong') to the engine's placement test; answers what the
// engine does.
function reportScore(mirelo, score) {
  return mirelo.Notify(score === 'right' ? 'ActionRight' : 'ActionWrong', '');
}

// The number of levels of a placement test of `actionCount` actions, `levelCount` to a
// level (0: one level).
function placementLevels(actionCount, levelCount) {
  return levelCount > 0 ? Math.max(1, Math.ceil(actionCount / levelCount)) : 1;
}

// The level (from 1) the action numbered `action` belongs to.
function levelOfAction(action, levelCount, levels) {
  return levelCount > 0 ? Math.min(levels, Math.floor(Math.max(0, action) / levelCount) + 1) : 1;
}

// The number of the first action of `level` (from 1).
function firstActionOfLevel(level, levelCount) {
  return (level - 1) * (levelCount > 0 ? levelCount : 0);
}

module.exports = {
  KINDS: KINDS,
  stepKind: stepKind,
  actScore: actScore,
  reportScore: reportScore,
  placementLevels: placementLevels,
  levelOfAction: levelOfAction,
  firstActionOfLevel: firstActionOfLevel,
};
