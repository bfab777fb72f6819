// One lesson played for the preview page: "Start", "PlayNext" and "Notify" on mirelo,
// sounds through brisola, and what the page shows kept as one view that is sent whole on
// every change (sound positions go separately, they come many times a second).
'use strict';
const { EventEmitter } = require('node:events');
const path = require('node:path');
const addons = require('../../index.js');
const { buildLessonMap } = require('./lesson-map.js');
const { LessonFileError, loadLessonFile } = require('../lib/lesson-file.js');
const { checkMedia } = require('./media.js');

// Steps taken without the learner in between before the lesson is taken to loop for ever.
const MAX_UNATTENDED_STEPS = 2000;
// A sound that never reports its end is given up after its length and this much more.
const SOUND_GRACE_MS = 5000;

class LessonError extends Error {}

// The lesson loaded into mirelo; returns its plain text, for the map and the checker.
function loadLesson(mirelo, lessonPath) {
  try {
    return loadLessonFile(mirelo, lessonPath, 'lesson-preview-');
  } catch (error) {
    throw error instanceof LessonFileError ? new LessonError(error.message) : error;
  }
}

// Sounds through brisola on the default output. Only one plays at a time: brisola sends the
// events of every sound to the function given last, without saying whose they are.
class Sounds {
  constructor(onEvent) {
    this.onEvent = onEvent;
    this.brisola = null;
    this.off = null;
    this.current = null;
  }

  // Starts a sound; onEnd(error) runs once when it ends, fails or is stopped (stopped: no call).
  play(file, onEnd) {
    this.stop();
    if (!this.brisola && !this.off) {
      try {
        const brisola = addons.brisola;
        if (brisola.InitSonolux()) this.brisola = brisola;
        else this.off = 'the audio library did not start';
      } catch (error) {
        this.off = error.message;
      }
    }
    if (this.off) return { error: `sounds are off: ${this.off}` };
    const brisola = this.brisola;
    const sound = { engine: 0, timer: null, failed: false, onEnd };
    sound.engine = brisola.AudioOutFileOpen(file, -1, (code, ms) => {
      if (this.current !== sound) return;
      if (code === 4) this.onEvent({ position: ms });
      else if (code === 5) this.finish(sound.failed ? 'the sound could not be played' : null);
      else if (code === 6) sound.failed = true; // a failed device goes on with the null output
    });
    if (sound.engine === 0) return { error: 'the sound could not be opened' };
    const duration = brisola.AudioOutGetWholeDuration(sound.engine) || 0;
    this.current = sound;
    if (!brisola.AudioOutPlay(sound.engine)) {
      this.current = null;
      brisola.AudioOutClose(sound.engine);
      return { error: 'the sound could not be played' };
    }
    sound.timer = setTimeout(() => this.finish(`no end reported within ${duration + SOUND_GRACE_MS} ms`),
      duration + SOUND_GRACE_MS);
    return { duration };
  }

  finish(error) {
    const sound = this.current;
    if (!sound) return;
    this.release(sound);
    sound.onEnd(error);
  }

  stop() {
    if (this.current) this.release(this.current);
  }

  release(sound) {
    clearTimeout(sound.timer);
    this.current = null;
    this.brisola.AudioOutClose(sound.engine);
  }

  close() {
    this.stop();
    if (this.brisola) this.brisola.UnInitSonolux();
    this.brisola = null;
  }
}

class LessonSession extends EventEmitter {
  constructor(lessonPath) {
    super();
    this.lessonPath = path.resolve(lessonPath);
    this.mirelo = addons.mirelo;
    this.sounds = new Sounds((event) => this.onSoundEvent(event));
    this.timer = null;
    this.asked = 0; // questions put since the start, restarts included: the page tells them apart by it
    this.started = false;
    this.readLesson();
    // A lesson that cannot start is refused at once; the learner's start comes later, from
    // a fresh load, when the first page arrives.
    this.step = null;
    this.mirelo.Start(this.callback());
    if (!this.step || this.step.nodeJson === '<null>') {
      this.close();
      throw new LessonError('the lesson has no scene');
    }
    this.view = null;
  }

  // Loads the lesson into mirelo and reads its map and the media its cast names.
  readLesson() {
    this.text = loadLesson(this.mirelo, this.lessonPath);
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

  // A page connected: the lesson starts with the first one; later ones see it where it is.
  arrive() {
    if (this.started) return;
    this.started = true;
    this.restart();
  }

  // Whether the page may ask for this file: a cast member names it.
  isMedia(name) {
    return this.media.has(name);
  }

  // The lesson from its start ("Start"); a restart loads it again first, so that the
  // scores and a stopped test start afresh.
  begin(viewOnly = false) {
    this.halt();
    const m = this.mirelo;
    this.info = {
      name: path.basename(this.lessonPath),
      actions: m.Notify('GetActionCount', ''),
      inputs: m.Notify('GetInputCount', ''),
      placement: m.Notify('IsPlacementTest', '') === 1,
      mastery: m.Notify('IsMasteryTest', '') === 1,
    };
    this.view = {
      action: null, // { id, index, ended }
      visited: [], // action indexes reached
      node: null, // the id of the node last handed out
      acts: [], // the acts on show in the current action
      input: null,
      sound: null, // { act, duration, position, ended, error }
      waiting: null, // 'busy' (a step follows at once) | 'next' | 'sound' | 'duration' | 'input' | 'end' | 'error'
      message: null,
      score: { right: 0, wrong: 0 },
      result: null,
      error: null,
    };
    this.lastActionEnded = false;
    this.unattended = 0;
    this.answeredWithZero = null;
    if (!viewOnly) this.take(() => this.mirelo.Start(this.callback()), 'the lesson has no scene');
  }

  restart() {
    this.halt();
    const before = this.map;
    try {
      this.readLesson();
    } catch (error) {
      if (!this.view) this.begin(true);
      this.fail(`the lesson cannot be loaded again: ${error.message}`);
      return;
    }
    if (this.map !== before) this.emit('map', this.map);
    this.begin();
  }

  // What the page asks for; answers nothing, the new view follows through 'view'.
  command(name, text) {
    if (!this.view) return true;
    if (this.view.waiting !== 'error') this.view.message = null;
    switch (name) {
      case 'next':
        if (['next', 'sound', 'duration'].includes(this.view.waiting)) this.advance(true);
        break;
      case 'answer':
        if (this.view.waiting === 'input' && typeof text === 'string' && text.trim() !== '') this.answer(text.trim());
        break;
      case 'noanswer':
        if (this.view.waiting === 'input') this.noAnswer(false);
        break;
      case 'nextAction':
        this.move('PlayNextAction', 'this is the last action');
        break;
      case 'previousAction':
        this.move('PlayPreAction', 'there is no action before this one');
        break;
      case 'replayAction':
        this.move('ReplayAction', 'there is no action to replay');
        break;
      case 'restart':
        this.restart();
        break;
      default:
        return false;
    }
    return true;
  }

  // Moves the cursor ("PlayNextAction", "PlayPreAction", "ReplayAction") and receives the
  // node at the new position.
  move(fn, refusal) {
    if (this.view.waiting === 'error' || this.view.waiting === 'end') return;
    // A refused move changes nothing: what was going on goes on. "PlayNextAction" answers 1
    // also when a random group moved on to its next drawn action; only the lesson's last
    // action is really refused then.
    const result = this.mirelo[fn](this.callback());
    const action = this.view.action;
    const movedInGroup = fn === 'PlayNextAction' && result === 1 && action !== null &&
      action.index < this.info.actions - 1 && this.randomActions.has(action.id);
    if (result !== 0 && !movedInGroup) {
      this.view.message = refusal;
      this.publish();
      return;
    }
    this.halt();
    this.view.acts = [];
    this.view.input = null;
    this.view.sound = null;
    this.view.result = null;
    this.advance(true);
  }

  answer(text) {
    clearTimeout(this.timer);
    const result = this.mirelo.Notify('SetInput', text);
    const input = this.view.input;
    this.view.input = null;
    this.clearFeedback();
    this.view.message = null;
    this.answeredWithZero = result === 0 && input ? input.id : null;
    this.advance(true);
  }

  noAnswer(timedOut) {
    clearTimeout(this.timer);
    const input = this.view.input;
    const result = this.mirelo.Notify('SetNoInput', '');
    this.view.input = null;
    this.clearFeedback();
    this.view.message = timedOut ? 'time is up: no answer' : null;
    this.answeredWithZero = result === 0 && input ? input.id : null;
    this.advance(true);
  }

  // The response to an earlier answer goes once a new answer is given.
  clearFeedback() {
    this.view.acts = this.view.acts.filter((act) => !act.feedback);
  }

  callback() {
    return (id, nodeJson, castJson) => {
      this.step = { id, nodeJson, castJson };
    };
  }

  // Calls fn (one of the play functions) and shows the node it handed out.
  take(fn, nothing = 'the engine handed out nothing') {
    this.step = null;
    fn();
    const step = this.step;
    if (!step || step.nodeJson === '<null>') {
      this.fail(nothing);
      return;
    }
    this.show(step);
  }

  // The next step; learner is true when the learner asked for it.
  advance(learner) {
    clearTimeout(this.timer);
    this.timer = null;
    if (learner) {
      this.stopSound();
      this.unattended = 0;
    }
    if (++this.unattended > MAX_UNATTENDED_STEPS) {
      this.fail(`${MAX_UNATTENDED_STEPS} steps without stopping for the learner: the lesson seems to loop`);
      return;
    }
    this.take(() => this.mirelo.PlayNext(this.callback()));
  }

  show({ id, nodeJson, castJson }) {
    let node = null;
    let member = null;
    try {
      node = JSON.parse(nodeJson);
      if (castJson) member = JSON.parse(castJson);
    } catch {
      // shown as a step without a description below
    }
    const view = this.view;
    if (!node) {
      this.fail(`the engine handed out "${id}" without a description`);
      return;
    }
    view.node = id;
    if (node.scene === 'true') {
      view.waiting = 'end';
      view.input = null;
      view.result = this.result();
      this.publish();
      return;
    }
    if (node.action === 'true') {
      view.action = { id, index: node.index, ended: false, hasInput: node.hasInput === 'true' };
      if (!view.visited.includes(node.index)) view.visited.push(node.index);
      view.acts = [];
      view.sound = null;
      view.input = null;
      this.lastActionEnded = false;
      this.continueSoon();
      return;
    }
    if (node.actionend === 'true') {
      view.action = { id, index: node.index, ended: true };
      if (node.index === this.info.actions - 1) this.lastActionEnded = true;
      view.waiting = 'next';
      this.publish();
      return;
    }
    if (node.input === 'true') {
      // "Notify" answered 0 and the input came straight back: no branch took the answer.
      if (this.answeredWithZero === id) view.message = 'no branch takes this answer: the question stays';
      this.answeredWithZero = null;
      this.ask(id, node, member);
      return;
    }
    this.showAct(id, node, member);
  }

  ask(id, node, member) {
    const mapped = findInput(this.map.scene, id);
    const choices = node.type === 'choice' && mapped
      ? mapped.branches.filter((b) => b.branch === 'case').map((b) => b.answer)
      : [];
    const input = {
      id,
      asked: ++this.asked, // each time the question is put, also when it is put again
      type: node.type,
      question: member && member.text ? member.text : '',
      choices: [...new Set(choices)],
      inputtime: node.inputtime > 0 ? node.inputtime : 0,
      maxcount: node.maxcount,
      deadline: null,
    };
    this.view.input = input;
    this.view.waiting = 'input';
    if (input.inputtime > 0) {
      input.deadline = Date.now() + input.inputtime;
      this.startInputTimer(input);
    }
    this.publish();
  }

  startInputTimer(input) {
    clearTimeout(this.timer);
    input.left = Math.max(0, input.deadline - Date.now());
    this.timer = setTimeout(() => this.noAnswer(true), input.left);
  }

  showAct(id, node, member) {
    const view = this.view;
    const file = member ? member.src || member.file : '';
    const act = {
      id,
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
    const at = view.acts.findIndex((a) => a.id === id);
    if (at >= 0) view.acts.splice(at, 1);
    view.acts.push(act);
    if (node.type === 'right' || node.type === 'wrong') {
      this.mirelo.Notify(node.type === 'right' ? 'ActionRight' : 'ActionWrong', '');
      view.score[node.type] += 1;
    }
    if (act.kind === 'wav') {
      this.stopSound(); // a new sound stops the one before
      const started = act.media ? { error: act.media.reason } : this.sounds.play(mediaFile, (error) => this.onSoundEnd(act, error));
      // Each sound keeps its own state: a refused one stays "not played" with its reason.
      act.sound = {
        act: id, duration: started.duration || 0, position: 0,
        state: started.error ? 'failed' : 'playing', error: started.error || null,
      };
      view.sound = act.sound;
      if (!started.error && node.block === 'true') {
        view.waiting = 'sound';
        this.publish();
        return;
      }
    } else if (node.duration > 0) {
      view.waiting = 'duration';
      this.timer = setTimeout(() => this.advance(false), node.duration);
      this.publish();
      return;
    }
    this.continueSoon();
  }

  onSoundEvent({ position }) {
    if (!this.view.sound || this.view.sound.state !== 'playing') return;
    this.view.sound.position = position;
    this.emit('sound', { act: this.view.sound.act, position, duration: this.view.sound.duration });
  }

  onSoundEnd(act, error) {
    const sound = this.view.sound;
    if (!sound || sound.act !== act.id) return;
    sound.state = error ? 'failed' : 'ended';
    sound.error = error;
    if (!error) sound.position = Math.max(sound.position, sound.duration);
    if (this.view.waiting === 'sound') this.advance(false);
    else this.publish();
  }

  // A step that needs no learner: taken in a later turn, so that the page sees each one.
  continueSoon() {
    this.view.waiting = 'busy';
    this.publish();
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.advance(false), 0);
  }

  result() {
    const m = this.mirelo;
    const { right, wrong } = this.view.score;
    if (!this.info.placement) return { placement: false, right, wrong };
    const levelCount = m.Notify('GetPTGrade', 'levelcount');
    const reached = this.view.action ? this.view.action.index + 1 : 0;
    return {
      placement: true,
      right,
      wrong,
      reached,
      actions: this.info.actions,
      level: m.Notify('GetRecommendLevel', ''),
      levels: levelCount > 0 ? Math.ceil(this.info.actions / levelCount) : 1,
      grade: m.Notify('GetPTGrade', 'grade'),
      // The scene came before the last action had ended: the test stopped on a wrong answer.
      stoppedEarly: !this.lastActionEnded,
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

  stopSound() {
    this.sounds.stop();
    if (this.view && this.view.sound && this.view.sound.state === 'playing') this.view.sound.state = 'stopped';
  }

  publish() {
    this.emit('view', this.snapshot());
  }

  snapshot() {
    if (!this.view) return { info: null, waiting: 'ready', acts: [], visited: [] };
    const input = this.view.input
      ? { ...this.view.input, left: this.view.input.deadline ? Math.max(0, this.view.input.deadline - Date.now()) : null }
      : null;
    return { info: this.info, ...this.view, input };
  }

  close() {
    this.halt();
    this.sounds.close();
    this.mirelo.Clear();
  }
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

module.exports = { LessonSession, LessonError };
