// openLesson: a lesson played through mirelo as an object. Steps come out as plain objects
// (flags as booleans, the cast member parsed), answers say by name what came of them, and
// the play can be saved and resumed. Kept to node 6's syntax: applications on the host
// load it as it is.
'use strict';
const stateLayout = require('./state.js');
const lastNodeOf = stateLayout.lastNodeOf;
const steps = require('./steps.js');
const errors = require('./errors.js');

const apiError = errors.apiError;

const SAVE_FORMAT = 'mirelo-lesson';
// The node type of an input in a state text's node lines.
const INPUT_TYPE = 16;
const SAVE_VERSION = 1;
// An answer no case takes: it finds out whether the lesson has a default for the question.
const NO_CASE_ANSWER = '\u0001mirelo-lesson: no case takes this\u0001';

// The lesson open on this thread (the engine holds one).
let openOne = null;

function lessonError(code, message) {
  return apiError(code, message);
}

function needs(mirelo, name, what) {
  if (typeof mirelo[name] !== 'function') {
    throw lessonError('ENGINE_TOO_OLD', `${what} needs the engine's ${name}, which this build of mirelo lacks`);
  }
}

// "true" and "false" as booleans; anything else as it is.
function flag(value) {
  if (value === 'true') return true;
  if (value === 'false') return false;
  return value;
}

// Turns the description's flags into booleans. Each kind has its own flags, and a step
// converts only those: this runs at every step.
function convert(d, kind) {
  switch (kind) {
    case 'act':
      if (d.input === 'false') {
        d.input = false;
        d.block = flag(d.block);
        d.flashtype = flag(d.flashtype);
      }
      break;
    case 'input':
      d.input = true;
      d.voice = flag(d.voice);
      d.exercise = flag(d.exercise);
      break;
    case 'actionStart':
      d.action = true;
      if (d.hasInput !== undefined) d.hasInput = flag(d.hasInput);
      if (d.exercise !== undefined) d.exercise = flag(d.exercise);
      break;
    case 'actionEnd':
      d.actionend = true;
      break;
    case 'end':
      d.scene = true;
      break;
    default:
      break;
  }
}

// The step object of the callback's three texts; null when no node was handed out.
function makeStep(id, nodeJson, castJson) {
  if (nodeJson === '<null>') return null;
  const description = JSON.parse(nodeJson);
  // A description of no known kind is shown as an act.
  const kind = steps.stepKind(nodeJson) || 'act';
  convert(description, kind);
  return {
    kind: kind,
    id: id,
    description: description,
    cast: castJson === '' ? null : JSON.parse(castJson),
    raw: { id: id, description: nodeJson, cast: castJson },
  };
}

// A fresh copy of a step (its description and cast are flat objects).
function copyStep(step) {
  if (step.raw === null) return endWithoutScene();
  return {
    kind: step.kind,
    id: step.id,
    description: Object.assign({}, step.description),
    cast: step.cast === null ? null : Object.assign({}, step.cast),
    raw: { id: step.raw.id, description: step.raw.description, cast: step.raw.cast },
  };
}

// The step handed out when nothing could be: a lesson without a scene ends at once.
function endWithoutScene() {
  return { kind: 'end', id: null, description: null, cast: null, raw: null };
}

// The step handed out last, as save() keeps it: its three texts, or { end: true } for the
// end of a lesson without a scene.
function savedStep(step) {
  if (step === null) return null;
  if (step.raw === null) return { end: true };
  return [step.raw.id, step.raw.description, step.raw.cast];
}

// The record of the input handed out last in a state text: the number of the branch node
// it plays (-1 none) and its count of answers taken.
function inputRecord(state) {
  // The engine wrote the text just now: its header is read at its place, unchecked.
  const last = lastNodeOf(state);
  const fields = last === null ? null : stateLayout.nodeFields(state, last, INPUT_TYPE);
  if (fields === null) return { branch: -1, count: 0 };
  return { branch: fields.branch, count: fields.answerCount };
}

function outcomeOf(report) {
  if (report === 1) return 'asked-again';
  if (report === 2) return 'input-ended';
  return 'plays-on';
}

class Lesson {
  constructor(mirelo, file, options) {
    this._mirelo = mirelo;
    this._closed = null;
    this.path = file;
    this.history = [];
    this.current = null;
    this._started = false;
    this._ended = false;
    this._actionIndex = -1;
    this._lastActionEnded = false;
    this._marks = [];
    this._scoreActs = Boolean(options.scoreActs);
    this._lastRestored = null;
    this._defaults = Object.create(null);  // input node -> its default's node (-1 none)
    this.actionCount = mirelo.Notify('GetActionCount', '');
    this.inputCount = mirelo.Notify('GetInputCount', '');
    this.isPlacementTest = mirelo.Notify('IsPlacementTest', '') === 1;
    this.isMasteryTest = mirelo.Notify('IsMasteryTest', '') === 1;
    // The callback of every step; it keeps the texts for next().
    const self = this;
    this._id = null;
    this._node = null;
    this._castText = null;
    this._take = function (id, nodeJson, castJson) {
      self._id = id;
      self._node = nodeJson;
      self._castText = castJson;
    };
  }

  _live(what) {
    if (this._closed !== null) {
      throw lessonError('LESSON_CLOSED', `${what} on a closed lesson (${this.path}): ${this._closed}`);
    }
    return this._mirelo;
  }

  get ended() {
    return this._ended;
  }

  get waitingForAnswer() {
    return this.current !== null && this.current.kind === 'input';
  }

  get actionIndex() {
    return this._actionIndex;
  }

  // Hands out the next step; the first call starts the lesson.
  next() {
    const mirelo = this._live('next()');
    this._node = null;
    if (this._started) {
      mirelo.PlayNext(this._take);
    } else {
      this._started = true;
      mirelo.Start(this._take);
    }
    const step = this._node === null ? null : makeStep(this._id, this._node, this._castText);
    if (step === null) {
      // No scene: Start hands out nothing (or "null"), and so does every later step.
      this._ended = true;
      this.current = endWithoutScene();
      return this.current;
    }
    this._follow(step);
    this.current = step;
    return step;
  }

  _follow(step) {
    const d = step.description;
    switch (step.kind) {
      case 'actionStart':
        this._actionIndex = d.index;
        this._lastActionEnded = false;
        break;
      case 'actionEnd':
        if (d.index === this.actionCount - 1) this._lastActionEnded = true;
        break;
      case 'end':
        this._ended = true;
        break;
      case 'act': {
        const score = this._scoreActs ? steps.actScore(d.type) : null;
        if (score !== null) {
          this._mark(score);
          step.scored = score;
        }
        break;
      }
      default:
        break;
    }
  }

  _waitingInput(what) {
    this._live(what);
    if (!this.waitingForAnswer) {
      throw lessonError('NOT_WAITING', `${what}: no question is waiting (the last step was ${this.current === null ? 'none' : `a ${this.current.kind}`})`);
    }
    return this.current;
  }

  // The learner's answer to the question handed out last: its history entry.
  answer(text) {
    const input = this._waitingInput('answer()');
    if (typeof text !== 'string') throw lessonError('BAD_ARGUMENT', `answer() needs a text, not ${typeof text}`);
    return this._answer(input, text);
  }

  // The learner gave no answer (for example, the time ran out): its history entry.
  noAnswer() {
    const input = this._waitingInput('noAnswer()');
    return this._answer(input, null);
  }

  _answer(input, text) {
    const mirelo = this._mirelo;
    needs(mirelo, 'SaveState', 'answer()');
    const before = mirelo.SaveState();
    const report = text === null ? mirelo.Notify('SetNoInput', '') : mirelo.Notify('SetInput', text);
    // A command that no branch takes changes nothing in the engine.
    const after = mirelo.SaveState();
    const record = inputRecord(after);
    let branch = 'none';
    let outcome = 'no-branch';
    let branchNode = null;
    if (after !== before) {
      outcome = outcomeOf(report);
      branchNode = record.branch;
      if (text === null) {
        branch = 'no-answer';
      } else {
        branch = this._defaultBranch(before, after) === record.branch ? 'default' : 'case';
        const maxcount = input.description.maxcount;
        if (outcome === 'asked-again' && maxcount > 0 && record.count >= maxcount) {
          branch = 'too-many-tries';
          outcome = 'too-many-tries';
        }
      }
    }
    const entry = {
      input: input.id, answer: text, branch: branch, branchNode: branchNode, outcome: outcome, tries: record.count,
      at: new Date(),
    };
    this.history.push(entry);
    return entry;
  }

  // The number of the node an answer no case takes would go to from the state before the
  // answer (the input's default), or -1; the engine is then put back as it was after. The
  // engine takes an answer at the input handed out last and picks the default from that
  // input's own children, so the finding is kept for each input of this load.
  _defaultBranch(before, after) {
    const input = lastNodeOf(before);
    const known = this._defaults[input];
    if (known !== undefined) return known;
    const mirelo = this._mirelo;
    if (mirelo.RestoreState(before) !== 0) return -1;
    mirelo.Notify('SetInput', NO_CASE_ANSWER);
    const probe = mirelo.SaveState();
    if (mirelo.RestoreState(after) !== 0) throw lessonError('ENGINE_STATE', 'the engine did not take back its own state');
    const found = probe === before ? -1 : inputRecord(probe).branch;
    this._defaults[input] = found;
    return found;
  }

  _move(name) {
    const mirelo = this._live(`${name}()`);
    const engineName = { nextAction: 'PlayNextAction', previousAction: 'PlayPreAction', replayAction: 'ReplayAction' }[name];
    const wasEnded = this._ended;
    const moved = mirelo[engineName]() === 0 && !(name === 'replayAction' && wasEnded) && this._started;
    if (moved) this.current = null;
    return moved;
  }

  // Moves to the next action, back one, or to the start of this one: whether it moved.
  // The next step is then the new action's start marker.
  nextAction() {
    return this._move('nextAction');
  }

  previousAction() {
    return this._move('previousAction');
  }

  replayAction() {
    return this._move('replayAction');
  }

  // Reports the learner's answer as right or wrong to a placement test's scoring.
  markRight() {
    this._live('markRight()');
    return this._mark('right');
  }

  markWrong() {
    this._live('markWrong()');
    return this._mark('wrong');
  }

  _mark(kind) {
    this._marks.push({ action: this._actionIndex, kind: kind });
    return steps.reportScore(this._mirelo, kind);
  }

  // A placement test's summary; null for another lesson.
  placement() {
    const mirelo = this._live('placement()');
    if (!this.isPlacementTest) return null;
    const levelCount = mirelo.Notify('GetPTGrade', 'levelcount');
    const levels = steps.placementLevels(this.actionCount, levelCount);
    const perLevel = [];
    for (let level = 1; level <= levels; level++) perLevel.push({ level: level, right: 0, wrong: 0 });
    let right = 0;
    let wrong = 0;
    for (let i = 0; i < this._marks.length; i++) {
      const mark = this._marks[i];
      const level = steps.levelOfAction(mark.action, levelCount, levels);
      perLevel[level - 1][mark.kind] += 1;
      if (mark.kind === 'right') right += 1;
      else wrong += 1;
    }
    return {
      levelCount: levelCount,
      levels: levels,
      ans: mirelo.Notify('GetPTGrade', 'ans'),
      grade: mirelo.Notify('GetPTGrade', 'grade'),
      right: right,
      wrong: wrong,
      perLevel: perLevel,
      level: mirelo.Notify('GetRecommendLevel', ''),
      reachedAction: this._actionIndex + 1,
      stoppedEarly: this._ended && !this._lastActionEnded,
    };
  }

  // The play so far as text: the engine's state, the answers and this object's own
  // bookkeeping. openLesson(path, { state }) and restore() go on from it. With
  // { history: false } the answers are left out (a resume starts with none): a cheap save
  // for going back to many points of one play.
  save(options) {
    const mirelo = this._live('save()');
    needs(mirelo, 'SaveState', 'save()');
    const withHistory = !(options && options.history === false);
    return JSON.stringify({
      format: SAVE_FORMAT,
      version: SAVE_VERSION,
      engine: mirelo.SaveState(),
      started: this._started,
      ended: this._ended,
      actionIndex: this._actionIndex,
      lastActionEnded: this._lastActionEnded,
      current: savedStep(this.current),
      marks: this._marks,
      history: withHistory ? this.history.map((entry) => ({
        input: entry.input, answer: entry.answer, branch: entry.branch, branchNode: entry.branchNode,
        outcome: entry.outcome, tries: entry.tries, at: entry.at.getTime(),
      })) : [],
    });
  }

  // Goes back in place to a point that save() of this lesson (or of the same file) gave:
  // one restore of the engine's state, no load. The text is checked whole first; when it
  // is refused the lesson stays as it was.
  restore(saved) {
    const mirelo = this._live('restore()');
    if (typeof saved !== 'string') throw lessonError('BAD_ARGUMENT', 'restore() needs the text that save() gave');
    // Going back to one point again and again (trying each answer there) reads it once.
    let state = this._lastRestored;
    if (state === null || state.text !== saved) {
      state = { text: saved, value: readSaved(saved, this.path) };
      this._lastRestored = state;
    }
    needs(mirelo, 'RestoreState', 'restore()');
    this._apply(state.value);
  }

  _apply(saved) {
    const mirelo = this._mirelo;
    if (mirelo.RestoreState(saved.engine) !== 0) {
      // A text of this lesson that the engine still refuses was made up or edited.
      if (engineHeader(saved.engine).fingerprint === engineHeader(mirelo.SaveState()).fingerprint) {
        throw lessonError('STATE_INVALID', `${this.path}: the state is not a saved lesson (its engine state is damaged)`);
      }
      throw lessonError('STATE_MISMATCH', `${this.path}: the state does not fit this lesson (another lesson, or the file changed since)`);
    }
    this._started = saved.started;
    this._ended = saved.ended;
    this._actionIndex = saved.actionIndex;
    this._lastActionEnded = saved.lastActionEnded;
    // Copies: what the application does with these leaves the saved point as it was.
    this._marks = saved.marks.map((m) => ({ action: m.action, kind: m.kind }));
    this.current = saved.current === null ? null : copyStep(saved.current);
    this.history = saved.history.map((h) => ({
      input: h.input, answer: h.answer, branch: h.branch, branchNode: h.branchNode, outcome: h.outcome, tries: h.tries,
      at: new Date(h.at),
    }));
  }

  // Releases the lesson; every method then throws.
  close() {
    if (this._closed !== null) return;
    this._closed = 'it was closed';
    if (openOne === this) {
      openOne = null;
      this._mirelo.Clear();
    }
  }
}

const isText = (value) => typeof value === 'string';
// Whole numbers from `low` to the int limit, as the engine counts.
const inRange = (value, low) => typeof value === 'number' && Math.floor(value) === value && value >= low &&
  value <= 2147483647;
const isCount = (value) => inRange(value, -1);
// The times a Date can hold, in whole milliseconds.
const isTime = (value) => typeof value === 'number' && Math.floor(value) === value && Math.abs(value) <= 8.64e15;
const BRANCHES = ['case', 'default', 'no-answer', 'too-many-tries', 'none'];
const OUTCOMES = ['asked-again', 'input-ended', 'plays-on', 'too-many-tries', 'no-branch'];

// The fingerprint and started lines of an engine state, read at their places (the engine
// checks the whole text); null fields when the text has no such header.
function engineHeader(text) {
  const lines = text.slice(0, 128).split('\n');
  const fingerprint = /^fingerprint ([0-9a-f]{16})$/.exec(lines[1] || '');
  const started = /^started ([01])$/.exec(lines[2] || '');
  return {
    fingerprint: fingerprint === null ? null : fingerprint[1],
    started: started === null ? null : started[1] === '1',
  };
}

// What save() wrote, checked whole before anything is restored: a state that was cut or
// edited is refused rather than played from half-way.
function readSaved(text, file) {
  const invalid = (why) => lessonError('STATE_INVALID', `${file}: the state is not a saved lesson (${why})`);
  let saved;
  try {
    saved = JSON.parse(text);
  } catch (error) {
    throw invalid('not JSON');
  }
  if (saved === null || typeof saved !== 'object' || saved.format !== SAVE_FORMAT) throw invalid('not of openLesson');
  if (saved.version !== SAVE_VERSION) throw invalid(`version ${saved.version}; this library reads ${SAVE_VERSION}`);
  if (!isText(saved.engine)) throw invalid('no engine state');
  const header = engineHeader(saved.engine);
  if (header.fingerprint === null || header.started === null) throw invalid('its engine state is damaged');
  const marksOk = Array.isArray(saved.marks) && saved.marks.every((m) => m !== null && typeof m === 'object' &&
    isCount(m.action) && (m.kind === 'right' || m.kind === 'wrong'));
  const historyOk = Array.isArray(saved.history) && saved.history.every((h) => h !== null && typeof h === 'object' &&
    isText(h.input) && (h.answer === null || isText(h.answer)) && BRANCHES.indexOf(h.branch) >= 0 &&
    (h.branchNode === null || isCount(h.branchNode)) && OUTCOMES.indexOf(h.outcome) >= 0 &&
    inRange(h.tries, 0) && isTime(h.at));
  if (!marksOk || !historyOk ||
      typeof saved.started !== 'boolean' || typeof saved.ended !== 'boolean' || !isCount(saved.actionIndex) ||
      typeof saved.lastActionEnded !== 'boolean') {
    throw invalid('its record is damaged');
  }
  // Before the first step nothing has been handed out or answered.
  if (saved.started !== header.started || (!saved.started && (saved.ended || saved.lastActionEnded ||
      saved.actionIndex !== -1 || saved.current !== null || saved.history.length > 0))) {
    throw invalid('its record does not agree with its engine state');
  }
  let current = null;
  if (Array.isArray(saved.current) && saved.current.length === 3 && saved.current.every(isText)) {
    try {
      current = makeStep(saved.current[0], saved.current[1], saved.current[2]);
    } catch (error) {
      throw invalid('its last step is damaged');
    }
  } else if (saved.current !== null && !(saved.current && saved.current.end === true)) {
    throw invalid('its last step is damaged');
  } else if (saved.current !== null) {
    current = endWithoutScene();
  }
  return {
    engine: saved.engine,
    started: saved.started,
    ended: saved.ended,
    actionIndex: saved.actionIndex,
    lastActionEnded: saved.lastActionEnded,
    marks: saved.marks,
    current: current,
    history: saved.history,
  };
}

function checkSeed(seed) {
  if (typeof seed !== 'number' || !(seed >= 0 && seed <= 4294967295) || Math.floor(seed) !== seed) {
    throw lessonError('BAD_OPTION', `openLesson: seed must be a whole number from 0 to 4294967295, not ${String(seed)}`);
  }
}

// Opens a plain XML lesson; closes the lesson opened before on this thread.
function openLesson(file, options) {
  if (typeof file !== 'string' || file === '') throw lessonError('BAD_ARGUMENT', 'openLesson needs the path of a lesson');
  errors.checkPath(file, 'openLesson');
  const opts = options || {};
  if (opts.seed !== undefined) checkSeed(opts.seed);
  if (opts.state !== undefined && typeof opts.state !== 'string') {
    throw lessonError('BAD_OPTION', 'openLesson: state must be the text that save() gave');
  }
  const mirelo = require('./addons.js').load('mirelo');
  if (opts.seed !== undefined) needs(mirelo, 'SetRandomSeed', 'openLesson with a seed');
  if (openOne !== null) {
    openOne._closed = `another lesson was opened on this thread (${file}); the engine holds one at a time`;
    openOne = null;
  }
  let loaded;
  if (opts.seed !== undefined) {
    mirelo.SetRandomSeed(opts.seed);
    try {
      loaded = mirelo.Load(file);
    } finally {
      mirelo.SetRandomSeed();  // later loads draw from the clock again
    }
  } else {
    loaded = mirelo.Load(file);
  }
  if (loaded !== 0) {
    throw lessonError('LOAD_FAILED', `${file}: not loaded (missing, unreadable, or not an XML lesson with a <document> root)`);
  }
  const lesson = new Lesson(mirelo, file, opts);
  if (opts.state !== undefined) {
    try {
      lesson.restore(opts.state);
    } catch (error) {
      mirelo.Clear();
      throw error;
    }
  }
  openOne = lesson;
  return lesson;
}

module.exports = { openLesson };
