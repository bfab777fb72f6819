// The lesson explorer's search: plays every path of a lesson through the mirelo add-on,
// branching from saved states (RestoreState) instead of playing again from the start, and
// merging states it has seen. What it finds (parts no path reaches, loops with no way out,
// the placement levels reached) is worked out from the graph of states it leaves.
'use strict';
const { performance } = require('node:perf_hooks');
const path = require('node:path');
const addons = require('../../index.js');
const { loadLessonFile, LessonFileError } = require('../lib/lesson-file.js');
const { isProtectedFile } = require('../lib/protected-form.js');
const { readModel, canBeTyped, BRANCHES } = require('./explore-model.js');
const stateKeys = require('./explore-state.js');
const { stepKind, actScore, reportScore } = require('../../lib/steps.js');
const { NODE_LAYOUT, readNodeLine } = require('../../lib/state.js');

const DEFAULT_MAX_STATES = 100000;
const RANDOM_SEEDS = 32;
// Steps without a question after which a play is watched for a state that comes back.
const WATCH_AFTER_STEPS = 1000;
const GIVE_UP_STEPS = 100000;

class ExploreError extends Error {
  constructor(message, code) {
    super(message);
    this.code = code;
  }
}

// Whether the scene plays an action through, so that the acts handed out until its end
// marker are its own: an action of the scene (or drawn by a group of the scene), and not
// one with a branch among its children, which can end it without its end marker. (One
// inside another hands out its start marker alone.)
function playedThrough(action) {
  const parent = action.parentElement;
  if (!parent || action.children.some((c) => BRANCHES.has(c.name))) return false;
  if (parent.name === 'scene') return true;
  return parent.name === 'actionrandom' && parent.parentElement !== null && parent.parentElement.name === 'scene';
}

// The random groups' lines of a state: what a draw is.
const RANDOM_GROUP = Object.keys(NODE_LAYOUT).find((type) => NODE_LAYOUT[type].node === 'random group');
function drawLines(text) {
  return text.split('\n').filter((line) => line.startsWith('node ') && line.split(' ')[2] === RANDOM_GROUP).join('\n');
}

// The element name each kind of step stands for.
const ELEMENT_OF_KIND = { input: 'input', act: 'act', actionStart: 'action', actionEnd: 'action', end: 'scene' };

// Moves a state can be left by. Answers and no answer are what a learner does at an
// input; the action moves are the application's buttons.
const CONTINUE = { type: 'continue' };
const ACTION_MOVES = [
  { type: 'nextAction', call: 'PlayNextAction' },
  { type: 'previousAction', call: 'PlayPreAction' },
  { type: 'replayAction', call: 'ReplayAction' },
];

class Explorer {
  constructor(lessonPath, options = {}) {
    this.lessonPath = lessonPath;
    this.moves = Boolean(options.moves);
    this.maxStates = options.maxStates === undefined ? DEFAULT_MAX_STATES : options.maxStates;
    // The time the search may take, in milliseconds (none when not given).
    this.maxMs = options.maxSeconds === undefined ? Infinity : options.maxSeconds * 1000;
    this.onProgress = options.onProgress || null;
    this.progressMs = options.progressMs === undefined ? 250 : options.progressMs;
    this.mirelo = addons.mirelo;
    this.fullPath = path.resolve(lessonPath);
    this.plain = false;
    this.model = readModel(this.load(null));
    this.plain = !isProtectedFile(this.fullPath);
    if (!this.model) throw new ExploreError('not a lesson (not XML with a <document> root)', 'LESSON_NOT_LOADED');
    const random = this.model.randomGroups.length > 0;
    this.random = random;
    const seeds = options.seeds === undefined ? (random ? RANDOM_SEEDS : 1) : options.seeds;
    this.seeds = random ? Array.from({ length: seeds }, (_, i) => i) : [null];
    // States are merged by their canonical form; { canonical: false } keeps each text as the
    // engine wrote it (without its check line), to test the canonical form against.
    this.canonical = options.canonical === false ? stateKeys.body : stateKeys.canonicalMaker(this.model);
    this.placement = this.mirelo.Notify('IsPlacementTest', '') === 1;

    // The graph: states and the moves between them.
    this.states = []; // { text, key, kind, element, parent, via, depth, seed, level, expanded }
    this.seen = new Map(); // key -> state index
    this.edges = []; // { from, to, move, covers }
    this.out = []; // state index -> edge indices
    this.inputMoves = new Map(); // input element -> the moves tried there
    this.drawMs = 0; // of the search's time, loading the lesson for each seed's draw
    this.draws = []; // { seeds, actions }
    this.noScene = false;
    this.startCovers = [];
    this.startStates = [];
    this.cut = false; // false, or what stopped the search: 'states' or 'time'
    this.action = null; // the action whose start marker was handed out last, until its end
    this.expected = null; // the acts the branch just chosen hands out, from expectedAt on
    this.expectedAt = 0;
    this.step = { id: null, json: null };
    this.take = (id, json) => {
      this.step.id = id;
      this.step.json = json;
    };
  }

  // The element a step handed out: by its id when that names one element of its kind (or
  // one inside the action being played), else by the saved state's last node.
  elementOf(kind) {
    if (this.expected !== null) {
      const next = this.expected[this.expectedAt];
      if (kind === 'act' && next && next.attributes.id === this.step.id) {
        this.expectedAt += 1;
        return next;
      }
      this.expected = null;
    }
    const name = ELEMENT_OF_KIND[kind];
    const candidates = this.model.candidates(name, this.step.id);
    if (candidates.length === 1) return candidates[0];
    const action = this.action;
    if (action && candidates.length > 1) {
      // The end marker of the action being played, unless an action inside it has its id
      // (an empty one hands out its start marker in the end marker's form).
      if (kind === 'actionEnd') {
        if (action.attributes.id === this.step.id && this.model.candidates(name, this.step.id, action).length === 0) return action;
      } else if (kind !== 'actionStart') {
        const inside = this.model.candidates(name, this.step.id, action);
        if (inside.length === 1) return inside[0];
      }
    }
    const index = stateKeys.lastNode(this.mirelo.SaveState());
    const element = index >= 0 ? this.model.nodes[index] : undefined;
    return element || candidates[0] || null;
  }

  playNext() {
    this.step.json = null;
    this.mirelo.PlayNext(this.take);
    return this.step.json;
  }

  // Plays on from the step just handed out until a place where the learner or the
  // application chooses (an input waiting; with --moves, every step) or the end, adding
  // the parts it reaches to `covers`. Answers { kind, element, covers, level }.
  settle(watch, covers) {
    // watch: an answer whose rewind may lead to an onmaxcount branch, or null
    let watching = watch !== null;
    let seenKeys = null;
    for (let steps = 0; ; steps++) {
      const json = this.step.json;
      const kind = json === null || json === '<null>' ? null : stepKind(json);
      if (kind === null) return { kind: 'nothing', element: null, covers };
      const element = kind === 'end' ? this.model.scene : this.elementOf(kind);
      // The action being played: an act's id needs to be told apart only among its acts.
      // Only an action of the scene (or drawn by a group of the scene) is played through;
      // one inside another hands out its start marker alone.
      if (kind === 'actionStart') {
        this.action = element && playedThrough(element) ? element : null;
      } else if (kind === 'actionEnd' || kind === 'end') {
        this.action = null;
      }
      if (element) {
        covers.push(element.nodeIndex);
        const parent = element.parentElement;
        if (kind === 'act' && parent && BRANCHES.has(parent.name)) covers.push(parent.nodeIndex);
        if (watching && !this.model.within(element, watch.branch)) {
          watching = false;
          if (element !== watch.input && !this.model.within(element, watch.input)) covers.push(watch.onmaxcount.nodeIndex);
        }
      }
      if (kind === 'end') {
        const level = this.placement ? this.mirelo.Notify('GetRecommendLevel', '') : null;
        return { kind: 'end', element, covers, level };
      }
      if (kind === 'input') return { kind: 'input', element, covers };
      // The player's scoring: an act of type "right" or "wrong" reports itself when shown.
      if (kind === 'act' && element) {
        const score = actScore(element.attributes.type);
        if (score !== null) reportScore(this.mirelo, score);
      }
      if (this.moves) return { kind: 'step', element, covers };
      if (steps >= WATCH_AFTER_STEPS) {
        // No question for a long time: the same state coming back is a loop with no way out.
        seenKeys = seenKeys || new Set();
        const key = this.canonical(this.mirelo.SaveState());
        if (seenKeys.has(key) || steps >= GIVE_UP_STEPS) return { kind: 'stuck', element, covers };
        seenKeys.add(key);
      }
      this.playNext();
    }
  }

  // Adds the state the engine is in (or finds it among those seen); answers its index.
  addState(result, parent, via, seed) {
    const form = this.canonical(this.mirelo.SaveState());
    const key = result.kind === 'stuck' ? `stuck ${result.element ? result.element.nodeIndex : -1}` : form;
    const known = this.seen.get(key);
    if (known !== undefined) return known;
    const text = stateKeys.withCheck(form);
    const index = this.states.length;
    this.states.push({
      text, key, kind: result.kind, element: result.element, action: this.action, parent, via,
      depth: parent < 0 ? 0 : this.states[parent].depth + 1, seed, level: result.level, expanded: false,
    });
    this.out.push([]);
    this.seen.set(key, index);
    return index;
  }

  addEdge(from, to, move, covers) {
    this.out[from].push(this.edges.length);
    this.edges.push({ from, to, move, covers });
  }

  // The moves worth trying from a state.
  movesFrom(state) {
    if (state.kind === 'end' || state.kind === 'stuck' || state.kind === 'nothing') return [];
    if (state.kind !== 'input') return this.moves ? [CONTINUE, ...ACTION_MOVES] : [CONTINUE];
    let moves = this.inputMoves.get(state.element);
    if (moves === undefined) {
      moves = [];
      const plan = this.model.inputs.get(state.element);
      if (plan) {
        for (const answer of plan.answers) {
          moves.push({ type: 'answer', text: answer.text, branch: answer.branch, end: answer.end, acts: answer.acts, input: state.element });
        }
        if (plan.noinput) {
          moves.push({ type: 'noanswer', branch: plan.noinput, end: plan.noinputEnd, acts: plan.noinputActs, input: state.element });
        }
      }
      if (this.moves) moves.push(...ACTION_MOVES);
      this.inputMoves.set(state.element, moves);
    }
    return moves;
  }

  // Makes a move from the state the engine is in, and plays on to the next place to choose.
  apply(move) {
    const covers = [];
    let watch = null;
    if (move.type === 'answer' || move.type === 'noanswer') {
      if (move.type === 'answer') this.mirelo.Notify('SetInput', move.text);
      else this.mirelo.Notify('SetNoInput', '');
      covers.push(move.branch.nodeIndex);
      // The chosen branch's acts come next, in order.
      this.expected = move.acts;
      this.expectedAt = 0;
      const plan = this.model.inputs.get(move.input);
      if (move.end === 'rewind' && plan.onmaxcount && plan.maxcount > 0) {
        watch = { branch: move.branch, input: move.input, onmaxcount: plan.onmaxcount };
      }
    } else if (move.call) {
      this.mirelo[move.call]();
      this.action = null; // the scene may have moved to another action
    }
    this.playNext();
    return this.settle(watch, covers);
  }

  // Loads the lesson with each seed and takes the state after Start as a place to begin;
  // a seed that draws as an earlier one begins in the same place.
  begin() {
    const starts = [];
    const draws = new Map(); // the draw's state lines -> { draw, start }
    for (const [tried, seed] of this.seeds.entries()) {
      // The time limit holds while the draws load too (each seed is one load); the report
      // names the seeds tried.
      if (starts.length > 0 && this.maxMs !== Infinity && performance.now() - this.startedAt >= this.maxMs) {
        this.cut = 'time';
        this.seeds = this.seeds.slice(0, tried);
        break;
      }
      if (seed !== null) {
        const loading = performance.now();
        this.load(seed);
        this.drawMs += performance.now() - loading;
        const lines = drawLines(this.mirelo.SaveState());
        const known = draws.get(lines);
        if (known) {
          known.draw.seeds.push(seed);
          continue;
        }
        const draw = { seeds: [seed], actions: this.drawnActions(lines) };
        draws.set(lines, { draw });
        this.draws.push(draw);
      }
      this.step.json = null;
      this.action = null;
      this.mirelo.Start(this.take);
      if (this.step.json === null || this.step.json === '<null>') {
        this.noScene = true;
        return starts;
      }
      if (this.levelCount === undefined) {
        this.levelCount = this.mirelo.Notify('GetPTGrade', 'levelcount');
        this.actionCount = this.mirelo.Notify('GetActionCount', '');
      }
      const result = this.settle(null, []);
      this.startCovers.push(...result.covers);
      const index = this.addState(result, -1, null, seed);
      // What the start alone takes, for the transcripts of each draw.
      if (this.states[index].startCovers === undefined) this.states[index].startCovers = result.covers;
      if (!starts.includes(index)) starts.push(index);
    }
    return starts;
  }

  // Loads the lesson drawing with `seed` (null: as it comes); answers its text the first
  // time. A protected lesson is loaded through a decrypted copy each time.
  load(seed) {
    if (seed !== null) this.mirelo.SetRandomSeed(seed);
    if (this.plain && this.mirelo.Load(this.fullPath) === 0) return null;
    try {
      return loadLessonFile(this.mirelo, this.fullPath, 'lesson-explore-');
    } catch (error) {
      if (error instanceof LessonFileError) throw new ExploreError(error.message, 'LESSON_NOT_LOADED');
      throw error;
    }
  }

  // The ids of the actions a draw plays, in order: the scene's actions, and for each
  // random group the actions its state line names.
  drawnActions(lines) {
    const selections = new Map();
    for (const line of lines.split('\n')) {
      const record = readNodeLine(line);
      if (record !== null) selections.set(record.node, record.drawn);
    }
    const ids = [];
    for (const child of this.model.scene ? this.model.scene.children : []) {
      if (child.name === 'action') ids.push(child.attributes.id || '');
      if (child.name !== 'actionrandom') continue;
      for (const position of selections.get(child.nodeIndex) || []) {
        const drawn = child.children[position];
        if (drawn && drawn.name === 'action') ids.push(drawn.attributes.id || '');
      }
    }
    return ids;
  }

  restore(state) {
    this.action = state.action;
    this.expected = null;
    if (this.mirelo.RestoreState(state.text) !== 0) {
      throw new ExploreError('the engine refused a state it saved itself', 'STATE_REFUSED');
    }
  }

  // The search: breadth first, so that the path kept to each state is a shortest one. The
  // bounds are checked at every move, not only between states: one input can have as many
  // answers worth trying as it has cases.
  run() {
    const started = performance.now();
    this.startedAt = started;
    const queue = this.begin();
    this.startStates = queue.slice();
    let lastProgress = -Infinity;
    let movesTried = 0;
    const bounded = () => {
      if (this.cut !== false) return true;
      if (this.states.length >= this.maxStates) this.cut = 'states';
      else if (this.maxMs !== Infinity && performance.now() - started >= this.maxMs) this.cut = 'time';
      return this.cut !== false;
    };
    const progress = (head) => {
      const now = performance.now();
      if (now - lastProgress < this.progressMs) return;
      lastProgress = now;
      this.onProgress({ states: this.states.length, queued: queue.length - head - 1, ms: now - started });
    };
    search: for (let head = 0; head < queue.length; head++) {
      const from = queue[head];
      const state = this.states[from];
      const moves = this.movesFrom(state);
      if (moves.length === 0) {
        state.expanded = true;
        continue;
      }
      for (const move of moves) {
        if (bounded()) break search;
        this.restore(state);
        const result = this.apply(move);
        const before = this.states.length;
        const to = this.addState(result, from, move, state.seed);
        this.addEdge(from, to, move, result.covers);
        if (this.states.length > before) queue.push(to);
        if (this.onProgress && (++movesTried & 255) === 1) progress(head);
      }
      state.expanded = true;
    }
    this.ms = performance.now() - started;
    this.mirelo.Clear();
    return this;
  }
}

module.exports = { Explorer, ExploreError, DEFAULT_MAX_STATES, RANDOM_SEEDS, canBeTyped };
