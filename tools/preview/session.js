// One lesson played for the preview page through the package's lesson object and sounds,
// with what the page shows kept as one view that is sent whole on every change (sound
// positions go separately, they come many times a second). The learner's play is kept
// beside the lesson, so that a new run goes on from it, and every move is kept too, so
// that an edited lesson is brought back to the same point by playing the moves again.
'use strict';
const crypto = require('node:crypto');
const { EventEmitter } = require('node:events');
const fs = require('node:fs');
const path = require('node:path');
const { playSound } = require('../../index.js');
const { buildLessonMap } = require('./lesson-map.js');
const { LessonFileError, openLessonFile } = require('../lib/lesson-file.js');
const { checkMedia } = require('./media.js');
const { readRegularFile } = require('../lib/safe-read.js');
const { writeFileSafely } = require('../lib/safe-write.js');

// Steps taken without the learner in between before the lesson is taken to loop for ever.
const MAX_UNATTENDED_STEPS = 2000;
// A sound that never reports its end is given up after its length and this much more.
const SOUND_GRACE_MS = 5000;
// An edit is taken once the file has been quiet this long (editors write in pieces).
const EDIT_SETTLE_MS = 150;
const STATE_FORMAT = 'lesson-preview-state';
const STATE_VERSION = 1;
// The learner's moves kept for playing them again; a longer session keeps its last state only.
const MAX_MOVES = 20000;
const WAITS = new Set(['next', 'sound', 'duration', 'input', 'end']);
const VIEW_KEYS = ['action', 'visited', 'node', 'acts', 'input', 'sound', 'waiting', 'score', 'result'];

class LessonError extends Error {}

// Where the play of a lesson is kept: a dot file beside it, never served.
function defaultStatePath(lessonPath) {
  return path.join(path.dirname(lessonPath), `.${path.basename(lessonPath)}.preview-state`);
}

class LessonSession extends EventEmitter {
  // options: statePath (default beside the lesson), resume: 'auto' (go on from a kept play
  // when there is one), 'require' (fail without one) or 'fresh' (start afresh), watch.
  constructor(lessonPath, { statePath, resume = 'auto', watch = true } = {}) {
    super();
    this.lessonPath = path.resolve(lessonPath);
    this.statePath = statePath ? path.resolve(statePath) : defaultStatePath(this.lessonPath);
    this.timer = null;
    this.sound = null; // the sound playing: { handle, act, timer }
    this.asked = 0; // questions put since the start, restarts included: the page tells them apart by it
    this.view = null;
    this.lesson = null;
    this.moves = [];
    this.wanted = null; // the moves an edit cut short, tried again at the next edit
    this.replaying = false;
    this.stateError = null;
    this.savedProblem = null;
    this.started = false;
    this.seed = newSeed();
    // A lesson that cannot start is refused at once; the learner's start comes later, when
    // the first page arrives.
    this.open(this.seed);
    if (this.lesson.next().id === null) {
      this.close();
      throw new LessonError('the lesson has no scene');
    }
    this.saved = resume === 'fresh' ? null : this.readSaved();
    if (resume === 'require' && !this.saved) {
      this.close();
      throw new LessonError(this.savedProblem ? this.savedProblem.replace(/: it starts afresh$/, '') : `no kept play to go on from (${this.statePath})`);
    }
    this.watcher = watch ? this.watchLesson() : null;
  }

  // Opens the lesson (a new one closes the one before) and reads its map and the media its
  // cast names. Throws LessonError when it does not load, and the lesson's own errors
  // (a state that does not fit) as they are.
  open(seed, state) {
    let opened;
    try {
      opened = openLessonFile(this.lessonPath, 'lesson-preview-', { seed, state, scoreActs: true });
    } catch (error) {
      throw error instanceof LessonFileError ? new LessonError(error.message) : error;
    }
    this.lesson = opened.lesson;
    this.text = opened.text;
    this.seed = seed;
    this.map = buildLessonMap(this.text, { dir: path.dirname(this.lessonPath) });
    this.randomActions = randomActionIds(this.map.scene);
    this.media = new Set();
    const told = new Set(this.map.findings.map((finding) => finding.line));
    const problems = [];
    for (const [id, member] of Object.entries(this.map.members)) {
      if (member.kind === 'txt' || !member.file) continue;
      this.media.add(member.file);
      // The preview refuses a little more than the checker (dot files, the lesson itself):
      // the author learns of it at the member's line too.
      const found = checkMedia(this.lessonPath, member.file);
      if (found.file || told.has(member.line)) continue;
      problems.push({ line: member.line, message: `${member.kind} "${id}": its file "${member.file}" ${found.refused}: the preview does not show it` });
    }
    if (problems.length > 0) this.map.findings = [...this.map.findings, ...problems].sort((a, b) => a.line - b.line);
  }

  // A page connected: the lesson starts (or goes on from the kept play) with the first one;
  // later ones see it where it is.
  arrive() {
    if (this.started) return;
    this.started = true;
    const saved = this.saved;
    this.saved = null;
    if (saved && this.resume(saved)) return;
    this.restart();
  }

  // Whether the page may ask for this file: a cast member names it.
  isMedia(name) {
    return this.media.has(name);
  }

  // The lesson afresh from its start, with a new draw for its random groups.
  restart() {
    this.halt();
    this.moves = [];
    this.wanted = null;
    try {
      this.open(newSeed());
    } catch (error) {
      this.newView();
      this.fail(`the lesson cannot be loaded again: ${error.message}`);
      return;
    }
    this.emit('map', this.map);
    this.newView();
    this.advance(true);
  }

  newView() {
    const lesson = this.lesson;
    this.info = {
      name: path.basename(this.lessonPath),
      actions: lesson.actionCount,
      inputs: lesson.inputCount,
      placement: lesson.isPlacementTest,
      mastery: lesson.isMasteryTest,
    };
    this.view = {
      action: null, // { id, index, ended }
      visited: [], // action indexes reached
      node: null, // the id of the node last handed out
      acts: [], // the acts on show in the current action
      input: null,
      sound: null, // the act's sound last started: { act, duration, position, state, error }
      waiting: null, // 'busy' (a step follows at once) | 'next' | 'sound' | 'duration' | 'input' | 'end' | 'error'
      message: null,
      score: { right: 0, wrong: 0 },
      result: null,
      error: null,
    };
    this.unattended = 0;
  }

  // What the page asks for; answers false for a command it does not know. The new view
  // follows through 'view'.
  command(name, text) {
    if (!['next', 'answer', 'noanswer', 'nextAction', 'previousAction', 'replayAction', 'restart'].includes(name)) return false;
    if (!this.view) return true;
    if (name === 'restart') {
      this.restart();
      return true;
    }
    if (this.view.waiting === 'error') return true;
    this.view.message = null;
    const move = { command: name, at: this.view.waiting, node: this.view.node };
    if (name === 'answer') {
      if (typeof text !== 'string' || text.trim() === '') return true;
      move.text = text.trim();
    }
    if (this.perform(move)) this.keep(move);
    else if (this.view.message) this.publish();
    return true;
  }

  // Does what a move asks, when the lesson is where it can; answers whether it did.
  perform(move) {
    const waiting = this.view.waiting;
    switch (move.command) {
      case 'next':
        if (!['next', 'sound', 'duration'].includes(waiting)) return false;
        this.advance(true);
        return true;
      case 'answer':
        if (waiting !== 'input' || typeof move.text !== 'string') return false;
        this.answer(move.text);
        return true;
      case 'noanswer':
        if (waiting !== 'input') return false;
        this.noAnswer(Boolean(move.timedOut));
        return true;
      case 'nextAction':
        return this.moveAction('nextAction', 'this is the last action');
      case 'previousAction':
        return this.moveAction('previousAction', 'there is no action before this one');
      case 'replayAction':
        return this.moveAction('replayAction', 'there is no action to replay');
      default:
        return false;
    }
  }

  keep(move) {
    if (this.replaying) return;
    this.wanted = null; // the learner goes on from here
    if (this.moves !== null) this.moves.push(move);
    if (this.moves !== null && this.moves.length > MAX_MOVES) this.moves = null; // too long to play again: the state alone is kept
    this.persist();
  }

  // Moves the cursor to another action and goes on from its start.
  moveAction(name, refusal) {
    if (this.view.waiting === 'error' || this.view.waiting === 'end') return false;
    // A refused move changes nothing: what was going on goes on. The engine also says
    // "not moved" when a random group moved on to its next drawn action; only the
    // lesson's last action is really refused then.
    const moved = this.lesson[name]();
    const action = this.view.action;
    const movedInGroup = name === 'nextAction' && !moved && action !== null &&
      action.index < this.info.actions - 1 && this.randomActions.has(action.id);
    if (!moved && !movedInGroup) {
      this.view.message = refusal;
      return false;
    }
    this.halt();
    this.view.acts = [];
    this.view.input = null;
    this.view.sound = null;
    this.view.result = null;
    this.advance(true);
    return true;
  }

  answer(text) {
    const entry = this.lesson.answer(text);
    this.answered(entry, null);
  }

  noAnswer(timedOut) {
    const entry = this.lesson.noAnswer();
    this.answered(entry, timedOut ? 'time is up: no answer' : null);
  }

  answered(entry, message) {
    this.halt();
    this.view.input = null;
    // The response to an earlier answer goes once a new answer is given.
    this.view.acts = this.view.acts.filter((act) => !act.feedback);
    this.view.message = entry.outcome === 'no-branch' ? 'no branch takes this answer: the question stays' : message;
    this.advance(true);
  }

  // The steps up to the next one that waits (for the learner, a sound or a display time);
  // while playing moves again, all at once and without sounds or timers.
  advance(learner) {
    clearTimeout(this.timer);
    this.timer = null;
    if (learner) {
      this.stopSound();
      this.unattended = 0;
    }
    for (;;) {
      if (++this.unattended > MAX_UNATTENDED_STEPS) {
        this.fail(`${MAX_UNATTENDED_STEPS} steps without stopping for the learner: the lesson seems to loop`);
        return;
      }
      let step;
      try {
        step = this.lesson.next();
      } catch (error) {
        this.fail(`the lesson stopped: ${error.message}`);
        return;
      }
      const wait = this.show(step);
      if (wait !== null) {
        this.settle(wait);
        return;
      }
      if (!this.replaying) {
        // A step that needs no learner: taken in a later turn, so that the page sees each one.
        this.view.waiting = 'busy';
        this.publish();
        this.timer = setTimeout(() => this.advance(false), 0);
        return;
      }
    }
  }

  // Shows a step; answers what it waits for, or null when the next step follows at once.
  show(step) {
    const view = this.view;
    const d = step.description;
    view.node = step.id;
    switch (step.kind) {
      case 'end':
        view.input = null;
        view.result = this.result();
        return 'end';
      case 'actionStart':
        view.action = { id: step.id, index: d.index, ended: false, hasInput: d.hasInput === true };
        if (!view.visited.includes(d.index)) view.visited.push(d.index);
        view.acts = [];
        view.sound = null;
        view.input = null;
        return null;
      case 'actionEnd':
        view.action = { id: step.id, index: d.index, ended: true };
        return 'next';
      case 'input':
        this.ask(step);
        return 'input';
      default:
        return this.showAct(step);
    }
  }

  ask(step) {
    const d = step.description;
    const mapped = findInput(this.map.scene, step.id);
    const choices = d.type === 'choice' && mapped
      ? mapped.branches.filter((b) => b.branch === 'case').map((b) => b.answer)
      : [];
    this.view.input = {
      id: step.id,
      asked: ++this.asked, // each time the question is put, also when it is put again
      type: d.type,
      question: step.cast && step.cast.text ? step.cast.text : '',
      choices: [...new Set(choices)],
      inputtime: d.inputtime > 0 ? d.inputtime : 0,
      maxcount: d.maxcount,
      deadline: null,
    };
  }

  showAct(step) {
    const view = this.view;
    const node = step.description;
    const member = step.cast;
    const file = member ? member.src || member.file || '' : '';
    const act = {
      id: step.id,
      kind: member ? member.name : null,
      text: member ? member.text : '',
      role: member ? member.role : '',
      file,
      feedback: node.inputact === 1,
      node,
    };
    if (!member) act.problem = 'no cast member with this id';
    let mediaFile = null;
    if (act.kind === 'img' || act.kind === 'wav' || act.kind === 'avi') {
      const media = checkMedia(this.lessonPath, file);
      if (media.file) mediaFile = media.file;
      else act.media = { name: file, reason: media.refused };
    }
    const at = view.acts.findIndex((a) => a.id === step.id);
    if (at >= 0) view.acts.splice(at, 1);
    view.acts.push(act);
    if (step.scored) view.score[step.scored] += 1;
    if (act.kind === 'wav') {
      this.stopSound(); // a new sound stops the one before
      // Each sound keeps its own state: a refused one stays "not played" with its reason.
      act.sound = { act: act.id, duration: 0, position: 0, state: 'failed', error: act.media ? act.media.reason : null };
      view.sound = act.sound;
      if (act.media) return null;
      act.sound.state = 'playing';
      if (!this.replaying) this.playSound(act, mediaFile);
      return act.sound.state === 'playing' && node.block === true ? 'sound' : null;
    }
    return node.duration > 0 ? 'duration' : null;
  }

  // The lesson waits: the page hears of it, the timers start and the play is kept.
  settle(wait) {
    const view = this.view;
    view.waiting = wait;
    if (this.replaying) return;
    if (wait === 'duration') {
      const last = view.acts[view.acts.length - 1];
      this.timer = setTimeout(() => this.advance(false), last.node.duration);
    }
    if (wait === 'input') this.startInputTimer(view.input);
    this.publish();
    this.persist();
  }

  startInputTimer(input) {
    clearTimeout(this.timer);
    if (!input.inputtime) return;
    input.deadline = Date.now() + input.inputtime;
    this.timer = setTimeout(() => {
      const move = { command: 'noanswer', timedOut: true, at: 'input', node: this.view.node };
      if (this.perform(move)) this.keep(move);
    }, input.inputtime);
  }

  // Plays an act's sound (one at a time: a new sound stops the one before).
  playSound(act, file) {
    this.releaseSound();
    const sound = { act: act.id, handle: null, timer: null };
    try {
      sound.handle = playSound(file, {
        onPosition: (ms) => {
          if (this.sound !== sound || act.sound.state !== 'playing') return;
          act.sound.position = ms;
          this.emit('sound', { act: act.id, position: ms, duration: act.sound.duration });
        },
      });
    } catch (error) {
      act.sound.state = 'failed';
      act.sound.error = error.message;
      return;
    }
    this.sound = sound;
    const duration = sound.handle.duration;
    act.sound.duration = duration;
    sound.handle.done.then(() => this.soundEnded(sound, act, null),
      (error) => this.soundEnded(sound, act, error.reason || error.message));
    sound.timer = setTimeout(() => {
      this.soundEnded(sound, act, `no end reported within ${duration + SOUND_GRACE_MS} ms`);
    }, duration + SOUND_GRACE_MS);
  }

  soundEnded(sound, act, error) {
    if (this.sound !== sound) return; // stopped before: its end is no news
    this.releaseSound();
    act.sound.state = error ? 'failed' : 'ended';
    act.sound.error = error;
    if (!error) act.sound.position = Math.max(act.sound.position, act.sound.duration);
    if (this.view.waiting === 'sound' && this.view.node === act.id) this.advance(false);
    else this.publish();
  }

  releaseSound() {
    const sound = this.sound;
    if (!sound) return;
    this.sound = null;
    clearTimeout(sound.timer);
    sound.handle.close();
  }

  stopSound() {
    this.releaseSound();
    if (this.view && this.view.sound && this.view.sound.state === 'playing') this.view.sound.state = 'stopped';
  }

  result() {
    const { right, wrong } = this.view.score;
    const p = this.lesson.placement();
    if (!p) return { placement: false, right, wrong };
    return {
      placement: true,
      right: p.right,
      wrong: p.wrong,
      reached: p.reachedAction,
      actions: this.info.actions,
      level: p.level,
      levels: p.levels,
      grade: p.grade,
      stoppedEarly: p.stoppedEarly,
    };
  }

  fail(message) {
    this.halt();
    this.view.waiting = 'error';
    this.view.error = message;
    this.publish();
  }

  // Stops what runs on its own: the sound, the display and answer timers.
  halt() {
    clearTimeout(this.timer);
    this.timer = null;
    this.stopSound();
  }

  publish() {
    if (!this.replaying) this.emit('view', this.snapshot());
  }

  snapshot() {
    if (!this.view) return { info: null, waiting: 'ready', acts: [], visited: [] };
    const input = this.view.input
      ? { ...this.view.input, left: this.view.input.deadline ? Math.max(0, this.view.input.deadline - Date.now()) : null }
      : null;
    return { info: this.info, ...this.view, input };
  }

  // --- The play kept beside the lesson -------------------------------------------------

  // Writes where the learner is, whole or not at all (the tools' safe writer: never through
  // a link planted beside it). A folder that cannot be written is said once, not fatal.
  persist() {
    if (this.replaying || !this.view || !WAITS.has(this.view.waiting)) return;
    const kept = {
      format: STATE_FORMAT,
      version: STATE_VERSION,
      lesson: digest(this.text),
      seed: this.seed,
      state: this.lesson.save(),
      moves: this.moves,
      view: this.view,
      asked: this.asked,
    };
    try {
      writeFileSafely(this.statePath, JSON.stringify(kept));
      this.stateError = null;
    } catch (error) {
      if (this.stateError === null) this.emit('warning', `the play is not kept (${this.statePath}: ${error.code || error.message})`);
      this.stateError = error;
    }
  }

  // The kept play, when there is one this preview wrote; null otherwise.
  readSaved() {
    let kept;
    try {
      // Only a regular file: a FIFO put there would hold the preview at its start.
      kept = JSON.parse(readRegularFile(this.statePath, 'utf8'));
    } catch (error) {
      if (error.code !== 'ENOENT') this.savedProblem = `${this.statePath} is not a play this preview kept: it starts afresh`;
      return null;
    }
    const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
    const view = kept && kept.view;
    const ok = isObject(kept) && kept.format === STATE_FORMAT && kept.version === STATE_VERSION &&
      Number.isInteger(kept.seed) && typeof kept.state === 'string' &&
      (kept.moves === null || (Array.isArray(kept.moves) && kept.moves.every((move) => isObject(move) &&
        typeof move.command === 'string' && typeof move.at === 'string'))) &&
      isObject(view) && WAITS.has(view.waiting) && Array.isArray(view.visited) && isObject(view.score) &&
      Array.isArray(view.acts) && view.acts.every((act) => isObject(act) && typeof act.id === 'string' && isObject(act.node)) &&
      (view.input === null || isObject(view.input)) && (view.action === null || isObject(view.action));
    if (!ok) {
      this.savedProblem = `${this.statePath} is not a play this preview kept: it starts afresh`;
      return null;
    }
    // Only what a view holds, so that nothing else of the file reaches the page.
    kept.view = Object.fromEntries(VIEW_KEYS.filter((key) => key in view).map((key) => [key, view[key]]));
    return kept;
  }

  // Goes on from a kept play: the lesson's own state when the file is the one it was
  // taken from, else the moves played again on the file as it is now.
  resume(kept) {
    if (kept.lesson === digest(this.text)) {
      try {
        this.open(kept.seed, kept.state);
        this.moves = kept.moves;
        this.emit('map', this.map);
        this.newView();
        Object.assign(this.view, kept.view, { message: 'going on where the learner was' });
        // The current sound is one of the acts' sounds again, as in play.
        const current = this.view.sound;
        const owner = current ? this.view.acts.find((a) => a.sound && a.id === current.act) : null;
        this.view.sound = owner ? owner.sound : null;
        this.asked = Math.max(this.asked, Number(kept.asked) || 0);
        this.rearm();
        return true;
      } catch {
        // the state does not fit after all: play the moves again below
      }
    }
    if (!kept.moves) return false;
    return this.replay(kept.seed, kept.moves, 'going on where the learner was (the lesson changed since)');
  }

  // After a resume, what was running starts again: the sound from its start, the display
  // time and the time to answer in full.
  rearm() {
    const view = this.view;
    // Sounds that were playing then have played by now (a blocking one starts again below).
    for (const act of view.acts) {
      if (act.sound && act.sound.state === 'playing') {
        act.sound.state = 'ended';
        act.sound.position = act.sound.duration;
      }
    }
    if (view.input) view.input.asked = ++this.asked;
    if (view.waiting === 'sound' || view.waiting === 'duration') {
      const act = view.acts.find((a) => a.id === view.node);
      if (!act) {
        this.advance(false);
        return;
      }
      if (view.waiting === 'sound') {
        const media = checkMedia(this.lessonPath, act.file);
        if (media.file) {
          act.sound.state = 'playing';
          act.sound.position = 0;
          view.sound = act.sound;
          this.playSound(act, media.file);
        }
        if (!media.file || act.sound.state !== 'playing') {
          this.advance(false);
          return;
        }
      }
    }
    this.settle(view.waiting);
  }

  // Opens the lesson anew and plays the moves again, up to the point they reached or the
  // last step they still can; answers false when the lesson does not load.
  replay(seed, moves, message) {
    this.halt();
    try {
      this.open(seed);
    } catch (error) {
      this.newView();
      this.fail(`the lesson does not load: ${error.message}; the preview goes on once it does`);
      this.wanted = moves;
      return true;
    }
    this.emit('map', this.map);
    this.newView();
    this.replaying = true;
    let done = 0;
    try {
      this.advance(true);
      while (done < moves.length) {
        const move = moves[done];
        const waiting = this.view.waiting;
        // A sound or display time that ran out by itself: the lesson went on without a move.
        if ((waiting === 'sound' || waiting === 'duration') && !(move.at === waiting && move.node === this.view.node)) {
          this.advance(false);
          continue;
        }
        if (move.at !== waiting || move.node !== this.view.node || !this.perform(move)) break;
        done += 1;
      }
    } finally {
      this.replaying = false;
    }
    this.moves = moves.slice(0, done);
    // Until the learner moves on from here, a later edit (one that undoes this one) may
    // bring back the whole way.
    this.wanted = done === moves.length ? null : moves;
    this.view.message = done === moves.length ? message
      : `the lesson changed: the learner's point is no longer in it; stopped at the last step reached (${done} of ${moves.length} moves played again)`;
    if (this.view.waiting === 'error') this.publish();
    else this.rearm();
    return true;
  }

  // --- Edits of the lesson file ---------------------------------------------------------

  // Follows the lesson's folder (editors often write a new file and rename it over the
  // old), and takes an edit once the file has been quiet a moment.
  watchLesson() {
    let settle = null;
    try {
      const watcher = fs.watch(path.dirname(this.lessonPath), (event, name) => {
        if (name !== null && name !== path.basename(this.lessonPath)) return;
        clearTimeout(settle);
        settle = setTimeout(() => this.edited(), EDIT_SETTLE_MS);
      });
      watcher.on('error', () => watcher.close());
      watcher.unref();
      return watcher;
    } catch {
      return null; // nothing to follow with: edits wait for Restart
    }
  }

  edited() {
    if (!this.started || !this.view) return;
    let text;
    try {
      // Read only a regular file: a FIFO put in the lesson's place would hold the loop.
      text = readRegularFile(this.lessonPath, 'utf8');
    } catch {
      return; // gone for the moment (a rename on the way): the next change brings it
    }
    if (text === this.text && this.view.waiting !== 'error') return;
    if (this.moves === null) {
      this.restart();
      return;
    }
    this.replay(this.seed, this.wanted || this.moves, 'the lesson changed: back at the same point');
    this.persist();
  }

  close() {
    this.halt();
    if (this.watcher) this.watcher.close();
    if (this.lesson) this.lesson.close();
  }
}

function newSeed() {
  return crypto.randomInt(0, 2 ** 32);
}

function digest(text) {
  return crypto.createHash('sha256').update(text).digest('hex');
}

// The ids of the actions of the scene's random groups.
function randomActionIds(scene) {
  const ids = new Set();
  for (const child of scene ? scene.children : []) {
    if (child.kind === 'random') for (const action of child.children) ids.add(action.id);
  }
  return ids;
}

function findInput(node, id) {
  if (!node) return null;
  if (node.kind === 'input' && node.id === id) return node;
  for (const child of node.children || []) {
    const found = findInput(child, id);
    if (found) return found;
  }
  return null;
}

module.exports = { LessonSession, LessonError, defaultStatePath };
